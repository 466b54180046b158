smsrouter_folder_tests(modem LIBS modemio_core fakemodem_lib common)
# The worker's system tests start the built program.
if(TARGET modem_system_tests)
  add_dependencies(modem_system_tests modemio)
endif()

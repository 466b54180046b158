smsrouter_folder_tests(modem
  LIBS modemio_core dialrelay_core sigwatch_core dialout_lib fakemodem_lib common util)
# The system tests start the built programs.
if(TARGET modem_system_tests)
  add_dependencies(modem_system_tests modemio dialrelay sigwatch)
endif()

smsrouter_folder_tests(smshubd LIBS smshubd_core smsclient_lib smsstandin_lib fakemodem_lib common)
# The system tests run the server with the modem worker's stand-in in place of the built worker.
if(TARGET smshubd_system_tests)
  target_compile_definitions(smshubd_system_tests PRIVATE SMSHUBD_TEST_WORKER="$<TARGET_FILE:standin_modemio>")
  add_dependencies(smshubd_system_tests standin_modemio)
endif()

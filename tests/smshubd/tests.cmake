# The system tests run the server with the stand-ins of the modem worker and the forwarder in
# place of the built programs: the stand-ins record what the server sends them.
smsrouter_folder_tests(smshubd LIBS smshubd_core smsclient_lib smsstandin_lib fakemodem_lib common
  SANDBOX_ARGS --standin modemio --standin smsforward)
if(TARGET smshubd_system_tests)
  add_dependencies(smshubd_system_tests standin_modemio standin_smsforward)
endif()

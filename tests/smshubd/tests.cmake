# The forwarder's stand-in records the notices the SMS server sends it and its starts.
smsrouter_folder_tests(smshubd LIBS smshubd_core smsclient_lib smsstandin_lib fakemodem_lib common
  SANDBOX_ARGS --standin smsforward)

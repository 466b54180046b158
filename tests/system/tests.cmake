# Tests of the whole appliance: its boot sequence in a sandbox with the fake modem on ttyS0,
# reached as a browser reaches it, through the web server; and the SMS daemons under kill -9.
smsrouter_folder_tests(system LIBS common smsclient_lib SANDBOX_ARGS --modem ttyS0)
if(TARGET system_system_tests)
  target_compile_definitions(system_system_tests PRIVATE SMSROUTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
if(TARGET system_system_tests)
  # The request and queue file formats of the SMS server's tests.
  target_sources(system_system_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/smshubd/support/send_requests.cpp)
endif()

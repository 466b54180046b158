smsrouter_folder_tests(delivery LIBS jobspread_core smsforward_core notifymail_core common)

# The load balancer's sandbox tests start the SMS server with its test helpers.
if(TARGET delivery_system_tests)
  target_sources(delivery_system_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/smshubd/support/hub_support.cpp)
  target_link_libraries(delivery_system_tests PRIVATE smshubd_core smsclient_lib smsstandin_lib)
endif()

# The SMS server's modem worker is the acting stand-in: it reports ready at once.
smsrouter_folder_tests(web LIBS webform_core pagefill_core webglue_core cgi_common_api common
  SANDBOX_ARGS --standin modemio)

# The sandbox tests start the configuration manager and the SMS server with those folders'
# test helpers.
if(TARGET web_system_tests)
  target_sources(web_system_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/cfgmgrd/support/cfgmgrd_daemon.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/smshubd/support/hub_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/smshubd/support/send_requests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/smshubd/support/trigger_fixtures.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/smshubd/msgstore/support/msgstore_support.cpp)
  target_link_libraries(web_system_tests PRIVATE smshubd_core msgstore_lib smsclient_lib smsstandin_lib)
endif()

# The page renderer's sandbox tests copy their templates from platform/pages.
if(TARGET web_system_tests)
  target_compile_definitions(web_system_tests PRIVATE SMSROUTER_PAGES_DIR="${PROJECT_SOURCE_DIR}/platform/pages")
endif()

# The receive-API forwarder: the posting and notice handling in a library the tests link,
# and the daemon's loop in its main unit.
add_library(smsforward_core STATIC smsforward/recv_api.cpp smsforward/forwarder.cpp)
target_include_directories(smsforward_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(smsforward_core PUBLIC common)
smsrouter_target(smsforward_core)

add_executable(smsforward smsforward/main.cpp)
target_link_libraries(smsforward PRIVATE smsforward_core)
smsrouter_target(smsforward)

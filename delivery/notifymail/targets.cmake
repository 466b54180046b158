# The notification mailer: message building and the SMTP dialogue in a library the tests link.
add_library(notifymail_core STATIC notifymail/mailer.cpp)
target_include_directories(notifymail_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(notifymail_core PUBLIC common)
smsrouter_target(notifymail_core)

add_executable(notifymail notifymail/main.cpp)
target_link_libraries(notifymail PRIVATE notifymail_core)
smsrouter_target(notifymail)

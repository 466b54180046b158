// The outbox: sent-message records handed to the outbox database program, and the SMS users.
#pragma once

#include <string>
#include <sys/types.h>

// The unix socket the outbox database program reads.
inline constexpr const char* msgstore_socket_path = "/var/run/SQL_SMS";

// Hands an outbox record file to the outbox database: sends "add <path>" with its NUL from the
// server's msgstore socket. The bytes sent, or -1 (also for a path over 100 characters, or when
// the database's queue stays full for 1 s). Callers remove the file when the result is below 1.
ssize_t add_to_outbox(const std::string& path);

// Loads the SMS user table at start.
void load_sms_users();

// The requests of the outbox database's two unix datagram sockets.
//
// "/var/run/SQL_SMS" takes "add <path>" from the SMS server: the path of an outbox record file,
// which the database stores and removes. "/var/run/SQL_HTML_CM" takes "display <user> <first>"
// from the page renderer, answered to its sender with "<total> <path>" naming a file of the
// page's sent-items records (each int32 length in host order, then the record), which the
// renderer reads and removes; and "clear <user>" from the configuration manager. Texts end at
// their first NUL or at the end of the datagram.
#pragma once

#include "smshubd/msgstore/outbox_db.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* add_socket_path = "/var/run/SQL_SMS";
inline constexpr const char* view_socket_path = "/var/run/SQL_HTML_CM";

// Where the SMS server writes its outbox records, and the load balancer's waiting record.
inline constexpr const char* record_directory = "/var/tmp";
inline constexpr const char* slave_record_path = "/var/Outbox/outbox_slave_tmp";

// The directory the page files are written to.
inline constexpr const char* page_directory = "/var/tmp";

// Handles one datagram of the add socket. The path is taken only when it names a regular file
// directly in the record directory, or the load balancer's record, opened without following a
// link; anything else is ignored and nothing is deleted. A file that holds a record is removed
// after it was stored, or refused by the database; one that does not is left alone.
void handle_add_request(outbox_db& db, std::string_view datagram);

// The answer to "display": "<total> <page file>" with its NUL, and the page file's path.
struct view_answer {
    std::string text;
    std::string page_path;
};

// Handles one datagram of the view socket: the answer for "display"; nothing for "clear" and
// for anything else.
std::optional<view_answer> handle_view_request(outbox_db& db, std::string_view datagram);

// Binds both sockets and serves them for ever. Returns 1, with a line on stderr, when a socket
// cannot be bound.
int run_outbox_service();

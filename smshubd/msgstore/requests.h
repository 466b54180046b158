// The requests of the outbox database's two unix datagram sockets.
//
// "/var/run/SQL_SMS" takes "add <path>" from the SMS server: the path of an outbox record file,
// which the database stores and removes. "/var/run/SQL_HTML_CM" takes "display <user> <first>"
// from the page renderer, answered to its sender with "<total> <path>" naming a file of the
// page's sent-items records (each int32 length in host order, then the record), which the
// renderer reads and removes; and "clear <user>" from the configuration manager. Texts end at
// their first NUL or at the end of the datagram. Each request is served only from its caller's
// own socket path.
#pragma once

#include "smshubd/msgstore/outbox_db.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* add_socket_path = "/var/run/SQL_SMS";
inline constexpr const char* view_socket_path = "/var/run/SQL_HTML_CM";

// Where each caller binds its socket.
inline constexpr const char* server_client_path = "/var/run/SQL_SMSTEMP";
inline constexpr const char* renderer_client_path = "/var/run/SQL_HTML_CMTEMP";
inline constexpr const char* manager_client_path = "/var/run/SQL_CMTEMP";

// Held around every request's reading and rewriting of the outbox files, so the configuration
// manager's user deletion and the database never rewrite them at once.
inline constexpr const char* outbox_lock_path = "/var/run/outbox.lock";

// Where the SMS server hands its outbox records over (the load balancer's waiting record too,
// renamed there first).
inline constexpr const char* record_directory = "/var/tmp";

// The directory the page files are written to.
inline constexpr const char* page_directory = "/var/tmp";

// Handles one datagram of the add socket. The path is taken only when it names a regular file
// directly in the record directory, opened without following a link; anything else is ignored and nothing is deleted. A file that holds a record is removed
// once it is stored; one that does not is removed with a log line. A record that could not be
// stored stays for the next sweep.
void handle_add_request(outbox_db& db, std::string_view datagram);

// Stores and removes every complete record the SMS server left in the record directory (files
// named "file" and six characters, unchanged for a second): those it handed over while the
// database was not running, or whose request died in the queue of a stopped database. Other
// files are left alone.
void take_left_records(outbox_db& db);

// Completes the adds that a stopped database left half done, as their markers name them: run at
// start, before the sweep and any request.
void finish_interrupted_adds(outbox_db& db);

// The answer to "display": "<total> <page file>" with its NUL, and the page file's path.
struct view_answer {
    std::string text;
    std::string page_path;
};

// Handles one datagram of the view socket: the answer for "display"; nothing for "clear" and
// for anything else.
std::optional<view_answer> handle_view_request(outbox_db& db, std::string_view datagram);

// Binds both sockets (mode 0600) and serves them for ever. Returns 1, with a line on stderr,
// when a socket cannot be bound or another instance already serves them.
int run_outbox_service();

// The configuration command channel: UDP 127.0.0.1:32000, one request at a time.
//
// A request is one datagram whose text ends at its first NUL, its first '\n' or after 1024
// bytes; it is split into at most 12 words. Every reply is exactly 1024 bytes: a text of at most
// 1023 characters, zero bytes after it. A reply that is a prefix of "SUCCESS" (the empty one
// included) to a request whose node has a key length of 2 or more is journaled after it is sent.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::uint16_t config_port = 32000;
inline constexpr int config_request_size = 1024;
inline constexpr int config_reply_size = 1024;
inline constexpr int config_request_words_max = 12;

// The receive buffer of a request: one byte more than a datagram holds, for its terminating NUL.
using config_command_request = std::array<char, config_request_size + 1>;
// A reply datagram: the text, NUL-terminated, zero bytes after it.
using config_command_reply = std::array<char, config_reply_size>;

// A close-on-exec UDP socket bound to 127.0.0.1:port (0: an ephemeral port), or -1.
int open_config_socket(std::uint16_t port);

// Receives one request on fd, serves it through the command tree and answers the sender.
// journal_path is where successful settings are journaled.
void serve_one_config_request(int fd, const char* journal_path);

// The program's loop on 127.0.0.1:32000 with the journal /var/config/buildrun. Never returns;
// when the port cannot be bound it writes one line to standard error and exits with status 1.
// once_bound, when given, runs after the bind (this program is then the one configuration
// manager) and before the first request.
[[noreturn]] void serve_config_requests(void (*once_bound)() = nullptr);

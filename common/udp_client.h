// Client of the daemons' loopback UDP channels (the configuration manager on port 32000, the
// SMS server's channels, ...).
//
// One peer per program: udp_client_open remembers 127.0.0.1:port, and the requests go there
// until the next udp_client_open. The client socket is bound to 127.0.0.1 on an ephemeral port,
// so nothing from another host can reach it, and connected to the peer, so a port nobody
// listens on fails the request at once. A request waits for its reply without a time-out unless
// udp_client_set_timeout gave the socket one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The reply a request gives when nothing was received.
inline constexpr char error_reply[7] = "ERROR";

// Replies are at most this many bytes on the wire; the text is at most one byte less.
inline constexpr std::size_t udp_reply_size = 1024;

// The configuration channel, and the size of its requests and replies.
inline constexpr int config_channel_port = 32000;
inline constexpr std::size_t config_request_size = 1024;

// Remembers 127.0.0.1:port as the peer and opens the client socket (close-on-exec). Returns
// the socket, or -1 after logging "Cannot open socket \n" or "Cannot bind port\n" (LOG_ERR).
int udp_client_open(int port);

// Sends the text to the peer and waits for one datagram: its text up to the first NUL, at most
// 1023 bytes. "ERROR" when sending or receiving fails.
std::string udp_client_request(std::string_view text, int socket);

// The same exchange, with nothing when no reply came (refused, failed or timed out), so a caller
// can tell a silent peer from a peer that answered "ERROR".
std::optional<std::string> udp_client_exchange(std::string_view text, int socket);

// Bounds each later wait for a reply on the socket; false when the socket refuses it.
bool udp_client_set_timeout(int socket, double seconds);

// Sends the text to the peer and answers "ERROR" without waiting for a reply.
std::string udp_client_send(std::string_view text, int socket);

// Sends the whole buffer (a request text padded with NULs) to the configuration manager from
// a socket of its own and receives the reply into the same buffer, which then always ends in a
// NUL at its last byte; "ERROR" in the buffer when the exchange fails. Returns the buffer.
char* send_config_request(std::span<char, config_request_size> buffer);

// The same exchange with the channel on another loopback port, waiting at most wait_seconds
// (already scaled; negative: without a bound) for the reply.
char* send_config_request_to(std::span<char, config_request_size> buffer, int port, double wait_seconds = -1);

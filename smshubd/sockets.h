// UDP sockets of the server on 127.0.0.1. Every socket is close-on-exec, so no worker or command
// the server starts keeps one of them.
#pragma once

#include "common/loopback_socket.h"

#include <netinet/in.h>
#include <string>
#include <string_view>

// Adds O_NONBLOCK to the descriptor.
void set_nonblocking(int fd);

// A UDP socket bound to an ephemeral loopback port for one datagram to 127.0.0.1:port, which is
// stored in peer; -1 when the socket or the bind fails. The reply address is left alone.
int open_peer_socket(int port, sockaddr_in& peer);

// Sends one datagram of these bytes from a fresh socket to 127.0.0.1:port, then closes the
// socket. 1 when sent, 0 when the send failed, -1 when no socket could be made.
int send_loopback_datagram(int port, std::string_view bytes);

// Sends a command for the modem worker: one 100-byte datagram holding the text (at most 99
// characters, the rest zero) to 127.0.0.1:20202. "SUCCESS", or "ERROR" when no socket could be
// made.
std::string send_modem_command(std::string_view text);

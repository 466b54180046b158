// UDP sockets on 127.0.0.1: the daemons' channels and the stand-ins that play their peers.
// Every socket is close-on-exec, so no program started from its owner keeps it.
#pragma once

#include <netinet/in.h>

// The address 127.0.0.1:port.
sockaddr_in loopback_address(int port);

// A UDP socket bound to 127.0.0.1:port (0: an ephemeral port), or -1 when the socket or the
// bind fails.
int bind_loopback_udp(int port);

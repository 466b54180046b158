// The baseline peer of the channel benchmarks: an echo server process on an ephemeral loopback
// port, answering every datagram as it came, except a datagram of digits only (the length
// datagram of an SMS command, which the SMS channel answers together with its command): two
// datagrams in, one out, as on the real channel.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

// The server's pid, its port in port; -1 when it cannot be started.
inline pid_t start_echo_server(int& port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof own;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0)
        return -1;
    port = ntohs(own.sin_port);
    pid_t pid = fork();
    if (pid == 0) {
        char buffer[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got <= 0) continue;
            const bool length_only = std::all_of(buffer, buffer + got, [](char c) { return c >= '0' && c <= '9'; });
            if (!length_only)
                sendto(fd, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), from_size);
        }
    }
    close(fd);
    return pid;
}

}  // namespace bench

/*
 * Sends single datagrams over loopback, using a short-lived socket for each so that no send state
 * is shared between calls.
 */
#include "smshubd/sockets.h"

#include "smshubd/state.h"

#include <arpa/inet.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

void set_nonblocking(int fd) {
    // The current flags are read first because F_SETFL replaces the whole set; if they cannot be
    // read, nothing is changed.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int open_peer_socket(int port, sockaddr_in& peer) {
    peer = loopback_address(port);
    return bind_loopback_udp(0);
}

int send_loopback_datagram(int port, std::string_view bytes) {
    sockaddr_in peer{};
    int fd = open_peer_socket(port, peer);
    if (fd < 0) return -1;
    ssize_t sent;
    do {
        sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                      sizeof peer);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(bytes.size()) ? 1 : 0;
}

std::string send_modem_command(std::string_view text) {
    std::array<char, 100> datagram{};
    // Copying at most 99 bytes into the zeroed array keeps a terminating NUL even when the text is
    // cut.
    std::memcpy(datagram.data(), text.data(), std::min(text.size(), datagram.size() - 1));
    if (send_loopback_datagram(worker_port, {datagram.data(), datagram.size()}) < 0) return "ERROR";
    return "SUCCESS";
}

/*
 * Gives tests a bound datagram socket, either on a loopback port or on a Unix path, to exchange
 * whole messages. If binding fails, fd_ is -1. receive polls before it reads, drain repeats that
 * without waiting, and both forms of send_to count a message as sent only when all its bytes went
 * out.
 */
#include "tests/support/datagram_socket.h"

#include "tests/support/loopback.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace test_net {

namespace {

sockaddr_un unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so a path cut to fit still
    // ends in a null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// The socket, or -1 (closed) when it could not be bound.
template <typename Address>
int bound(int fd, const Address& address) {
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

template <typename Address>
bool send_whole(int fd, const Address& peer, std::string_view bytes) {
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) ==
           static_cast<ssize_t>(bytes.size());
}

}  // namespace

datagram_socket::datagram_socket(int port)
    : fd_(bound(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), loopback(port))) {}

datagram_socket::datagram_socket(std::string path) : path_(std::move(path)) {
    // bind fails on a path that already exists, even when its socket is long closed.
    unlink(path_.c_str());
    fd_ = bound(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), unix_address(path_));
}

datagram_socket::~datagram_socket() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
}

int datagram_socket::port() const { return bound_port(fd_); }

std::optional<std::string> datagram_socket::receive(double timeout_seconds, sockaddr_in* from) {
    pollfd ready{fd_, POLLIN, 0};
    int got;
    do {
        // Rounding up keeps a short wait from becoming none: 0.0004 seconds gives 1 ms, not 0.
        got = poll(&ready, 1, static_cast<int>(std::ceil(timeout_seconds * 1000)));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    // This holds the largest UDP payload over IPv4, 65507 bytes.
    std::array<char, 65536> buffer{};
    sockaddr_in source{};
    socklen_t size = sizeof source;
    ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &size);
    // An empty datagram has n = 0 and gives an empty string, not nothing, so drain goes on past
    // it.
    if (n < 0) return std::nullopt;
    if (from != nullptr) *from = source;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::vector<std::string> datagram_socket::drain() {
    std::vector<std::string> all;
    while (auto d = receive(0)) all.push_back(*d);
    return all;
}

bool datagram_socket::send_to(int port, std::string_view bytes) { return send_whole(fd_, loopback(port), bytes); }

bool datagram_socket::send_to(const std::string& path, std::string_view bytes) {
    return send_whole(fd_, unix_address(path), bytes);
}

}  // namespace test_net

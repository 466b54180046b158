/*
 * Carries one command over loopback UDP and waits for the answer. The length goes out as decimal
 * text, then the command bytes, and the next datagram to arrive is taken as the reply. Both sends
 * use one bound socket, so they carry the same source port.
 */
#include "sms_client.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

sms_client::sms_client(int port) {
    peer_.sin_family = AF_INET;
    peer_.sin_port = htons(static_cast<uint16_t>(port));
    peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in own = peer_;
    // Port 0 lets the kernel pick a free port, which local_port() reads back.
    own.sin_port = 0;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        close(fd_);
        // Makes ok() false and keeps the destructor from closing the descriptor again.
        fd_ = -1;
    }
}

sms_client::~sms_client() {
    if (fd_ >= 0) close(fd_);
}

int sms_client::local_port() const {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size) != 0) return -1;
    return ntohs(own.sin_port);
}

bool sms_client::send_raw(std::string_view bytes) {
    ssize_t sent;
    do {
        sent = sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer_),
                      sizeof peer_);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

bool sms_client::send_length(std::size_t length, bool nul_padded) {
    std::array<char, 32> digits{};
    int size = std::snprintf(digits.data(), digits.size(), "%zu", length);
    std::string field(digits.data(), static_cast<std::size_t>(size));
    // Length 12 becomes "12" and four NULs; six digits or more stay as they are.
    if (nul_padded && field.size() < 6) field.resize(6, '\0');
    return send_raw(field);
}

std::optional<std::string> sms_client::receive(double timeout_seconds) {
    pollfd ready{fd_, POLLIN, 0};
    // Rounded up: 0.0004 s becomes 1 ms, where 0 would make poll return at once.
    int timeout_ms = timeout_seconds < 0 ? -1 : static_cast<int>(std::ceil(timeout_seconds * 1000));
    int got;
    do {
        got = poll(&ready, 1, timeout_ms);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    std::array<char, 1024> reply{};
    ssize_t size = recv(fd_, reply.data(), reply.size(), 0);
    if (size < 0) return std::nullopt;
    // An empty datagram gives an empty string, distinct from the nullopt of a time-out or error.
    return std::string(reply.data(), static_cast<std::size_t>(size));
}

std::optional<std::string> sms_client::request(std::string_view command, double timeout_seconds,
                                               bool nul_padded) {
    if (!send_length(command.size(), nul_padded) || !send_raw(command)) return std::nullopt;
    return receive(timeout_seconds);
}

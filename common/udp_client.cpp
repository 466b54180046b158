#include "common/udp_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// The peer of this program's requests.
sockaddr_in peer_address{};

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A UDP socket bound to 127.0.0.1 on an ephemeral port; -1 (errno kept) when the socket cannot
// be made, -2 when it cannot be bound.
int open_loopback_socket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local = loopback(0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -2;
    }
    return fd;
}

bool send_to(int fd, const void* data, std::size_t size, const sockaddr_in& to) {
    ssize_t sent;
    do {
        sent = sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    // A short send counts as a failure too.
    return sent == static_cast<ssize_t>(size);
}

ssize_t receive(int fd, void* data, std::size_t size) {
    ssize_t got;
    do {
        got = recvfrom(fd, data, size, 0, nullptr, nullptr);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

int udp_client_open(int port) {
    peer_address = loopback(port);
    int fd = open_loopback_socket();
    if (fd == -1) syslog(LOG_ERR, "Cannot open socket \n");
    if (fd == -2) syslog(LOG_ERR, "Cannot bind port\n");
    // Connected, the socket hears the port-unreachable answer of a missing peer.
    if (fd >= 0) connect(fd, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address);
    return fd < 0 ? -1 : fd;
}

std::optional<std::string> udp_client_exchange(std::string_view text, int socket) {
    if (!send_to(socket, text.data(), text.size(), peer_address)) return std::nullopt;
    char reply[udp_reply_size];
    ssize_t got = receive(socket, reply, sizeof reply);
    if (got < 0) return std::nullopt;
    std::size_t size = std::min(static_cast<std::size_t>(got), udp_reply_size - 1);
    return std::string(reply, strnlen(reply, size));
}

std::string udp_client_request(std::string_view text, int socket) {
    return udp_client_exchange(text, socket).value_or(error_reply);
}

bool udp_client_set_timeout(int socket, double seconds) {
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(wait.tv_sec)) * 1e6);
    if (wait.tv_sec == 0 && wait.tv_usec == 0) wait.tv_usec = 1;
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
}

std::string udp_client_send(std::string_view text, int socket) {
    // The result of the send is ignored, since the caller gets the same text either way.
    send_to(socket, text.data(), text.size(), peer_address);
    return error_reply;
}

char* send_config_request(std::span<char, config_request_size> buffer) {
    return send_config_request_to(buffer, config_channel_port);
}

char* send_config_request_to(std::span<char, config_request_size> buffer, int port, double wait_seconds) {
    int fd = open_loopback_socket();
    bool ok = fd >= 0 && (wait_seconds < 0 || udp_client_set_timeout(fd, wait_seconds)) &&
              send_to(fd, buffer.data(), buffer.size(), loopback(port)) &&
              receive(fd, buffer.data(), buffer.size()) >= 0;
    if (fd >= 0) close(fd);
    if (!ok) std::memcpy(buffer.data(), error_reply, sizeof error_reply);
    buffer[buffer.size() - 1] = '\0';
    return buffer.data();
}

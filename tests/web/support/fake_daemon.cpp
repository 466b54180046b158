/*
 * Plays the far end of a UDP exchange on loopback. The constructor binds a socket and learns its
 * port, serve() receives and answers on a thread, and finish() joins that thread before returning
 * the datagrams. received_ has no lock: the join is what orders the thread's writes before the
 * read.
 */
#include "fake_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

fake_daemon::fake_daemon(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    // With port 0 the kernel picks the port at bind, so it has to be read back.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
}

fake_daemon::~fake_daemon() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
}

void fake_daemon::serve(int count, std::optional<std::string> reply) {
    thread_ = std::thread([this, count, reply] {
        sockaddr_in from{};
        for (int i = 0; i < count; ++i) {
            pollfd ready{fd_, POLLIN, 0};
            // A timeout or error ends the thread without the reply; datagrams received so far stay
            // in received_.
            if (poll(&ready, 1, 5000) <= 0) return;
            char buffer[4096];
            socklen_t size = sizeof from;
            ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) return;
            received_.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        if (reply) sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    });
}

std::vector<std::string> fake_daemon::finish() {
    if (thread_.joinable()) thread_.join();
    return received_;
}

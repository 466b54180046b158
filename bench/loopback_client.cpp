// A loopback client request (udp_client_request) beside a bare sendto/recvfrom exchange.
//
// Two echo servers, each on its own ephemeral loopback port and in a thread of its own, send
// every datagram back as it came. The client runs in the main thread: once through
// udp_client_open/udp_client_request, once over a plain socket bound to 127.0.0.1, with the
// same text, so both sides make the same system calls; what differs beyond that is the wake-up
// of the server threads, which is why the target leaves room.
#include "bench_support.h"

#include "common/udp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <span>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int bound_loopback_socket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback_address(0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind a loopback socket");
    }
    return fd;
}

// Echoes datagrams until it receives an empty one.
class echo_server {
public:
    echo_server() : fd_(bound_loopback_socket()) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~echo_server() {
        int waker = bound_loopback_socket();
        sockaddr_in address = loopback_address(port_);
        sendto(waker, "", 0, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        thread_.join();
        close(waker);
        close(fd_);
    }
    int port() const { return port_; }

private:
    void serve() {
        char buffer[2048];
        for (;;) {
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
            if (n == 0) return;
            if (n > 0) sendto(fd_, buffer, std::size_t(n), 0, reinterpret_cast<sockaddr*>(&sender), length);
        }
    }

    int fd_;
    int port_ = 0;
    std::thread thread_;
};

// The baseline exchange: the text out with sendto, the echo in with recvfrom.
void bare_exchange(int fd, const sockaddr_in& peer, const std::string& text, char* reply) {
    if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) !=
            ssize_t(text.size()) ||
        recvfrom(fd, reply, udp_reply_size, 0, nullptr, nullptr) != ssize_t(text.size())) {
        throw std::runtime_error("bare exchange failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::options options = bench::parse_options(argc, argv);
    // A short command and the longest text a reply can carry.
    const std::string texts[] = {"get wan1 connection status", std::string(udp_reply_size - 1, 'x')};
    std::span<const std::string> runs(texts, options.smoke ? 1 : 2);

    echo_server library_peer;
    echo_server bare_peer;
    int client = udp_client_open(library_peer.port());
    int bare_client = bound_loopback_socket();
    sockaddr_in bare_address = loopback_address(bare_peer.port());
    if (client < 0) return 1;
    char reply[udp_reply_size];

    for (const std::string& text : runs) {
        if (udp_client_request(text, client) != text) {
            std::fprintf(stderr, "bench_loopback_client: the echo did not come back\n");
            return 1;
        }
        bare_exchange(bare_client, bare_address, text, reply);
        bench::pair_result r = bench::best_of_batches(
            options.smoke ? 1 : 11, options.smoke ? 50 : 5000,
            [&] { udp_client_request(text, client); },
            [&] { bare_exchange(bare_client, bare_address, text, reply); });
        std::string size = std::to_string(text.size()) + " bytes";
        bench::report("udp_client_request round trip, " + size, "sendto/recvfrom echo, " + size, r, 1.5,
                      options.smoke);
    }
    close(client);
    close(bare_client);
    return 0;
}

#include "cfgmgrd_daemon.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace cfgtest {

// Twenty quiet seconds end a read of the daemon's output: programs it started may hold the
// pipes open after its end.
constexpr double quiet_seconds = 20;

daemon_process::daemon_process() {
    if (!child_.start(test_child::launch("/bin/cfgmgrd")
                          .named("cfgmgrd")
                          .stdout_to(test_child::stream::captured())
                          .stderr_to(test_child::stream::captured()))) {
        throw std::runtime_error("fork");
    }
}

std::string daemon_process::stdout_until(std::string_view text) { return child_.stdout_until(text, quiet_seconds); }

std::string daemon_process::stderr_at_exit() { return child_.stderr_to_end(quiet_seconds); }

int daemon_process::wait_exit() {
    std::optional<int> status;
    while (!(status = child_.wait_exit(60))) {
    }
    return *status;
}

namespace {

// Sends the request `attempts` times at most, each time waiting `wait` for the reply datagram.
std::string ask(std::string_view request, int attempts, timeval wait) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(32000);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string reply(2048, '\0');
    ssize_t n = -1;
    for (int attempt = 0; attempt < attempts && n < 0; ++attempt) {
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
        n = recv(fd, reply.data(), reply.size(), 0);
    }
    close(fd);
    reply.resize(n < 0 ? 0 : std::size_t(n));
    return reply;
}

}  // namespace

// True once a socket of this network namespace is bound to UDP port 32000 (20 s at most).
bool config_port_bound() {
    for (int i = 0; i < 2000; ++i) {
        std::ifstream table("/proc/net/udp");
        std::string line;
        while (std::getline(table, line)) {
            if (line.find(":7D00 ") != std::string::npos) return true;
        }
        usleep(10000);
    }
    return false;
}

// Waits for the daemon to listen, then sends the request once: a request that took long
// must never be sent again, or its handler would run twice.
std::string ask_daemon(std::string_view request) {
    if (!config_port_bound()) return "";
    return ask(request, 1, timeval{60, 0});
}

std::string ask_daemon_once(std::string_view request) { return ask(request, 1, timeval{60, 0}); }

}  // namespace cfgtest

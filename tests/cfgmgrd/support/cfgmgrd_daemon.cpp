#include "cfgmgrd_daemon.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cfgtest {

namespace {

// Appends what the pipe holds; false at its end or after 20 quiet seconds.
bool read_some(int fd, std::string& text) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, std::size_t(n));
    return true;
}

}  // namespace

daemon_process::daemon_process() {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execl("/bin/cfgmgrd", "cfgmgrd", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

daemon_process::~daemon_process() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
}

std::string daemon_process::stdout_until(std::string_view text) {
    while (out_text_.find(text) == std::string::npos && read_some(out_, out_text_)) {
    }
    return out_text_;
}

std::string daemon_process::stderr_at_exit() {
    std::string all;
    while (read_some(err_, all)) {
    }
    return all;
}

int daemon_process::wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

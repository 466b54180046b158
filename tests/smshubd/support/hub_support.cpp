#include "tests/smshubd/support/hub_support.h"

#include "sms_client.h"
#include "smshubd/sockets.h"
#include "standin_record.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace hub {

std::vector<std::string> standin_lines(const std::string& name, const std::string& kind) {
    std::vector<std::string> lines;
    std::ifstream in("/var/standin/" + name + "." + kind);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> standin_datagrams(const std::string& name) {
    std::vector<std::string> datagrams;
    for (const std::string& line : standin_lines(name, "datagrams")) {
        datagrams.push_back(standin::unescape_bytes(line));
    }
    return datagrams;
}

std::string worker_datagram(std::string_view text) {
    std::string datagram(text);
    datagram.resize(100, '\0');
    return datagram;
}

namespace {

std::optional<std::string> receive_from(int fd, double timeout_seconds) {
    pollfd ready{fd, POLLIN, 0};
    int got;
    do {
        got = poll(&ready, 1, static_cast<int>(std::ceil(timeout_seconds * 1000)));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    std::array<char, 65536> buffer{};
    ssize_t size = recv(fd, buffer.data(), buffer.size(), 0);
    if (size < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

}  // namespace

udp_listener::udp_listener(int port) : fd_(bind_loopback_udp(port)) {}

udp_listener::~udp_listener() {
    if (fd_ >= 0) close(fd_);
}

int udp_listener::port() const {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size);
    return ntohs(own.sin_port);
}

std::optional<std::string> udp_listener::receive(double timeout_seconds) {
    return receive_from(fd_, timeout_seconds);
}

std::vector<std::string> udp_listener::drain() {
    std::vector<std::string> all;
    while (auto d = receive_from(fd_, 0)) all.push_back(*d);
    return all;
}

bool udp_listener::send_to(int port, std::string_view bytes) {
    sockaddr_in peer = loopback_address(port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) ==
           static_cast<ssize_t>(bytes.size());
}

unix_listener::unix_listener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un own{};
    own.sun_family = AF_UNIX;
    std::strncpy(own.sun_path, path.c_str(), sizeof own.sun_path - 1);
    unlink(path.c_str());
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

unix_listener::~unix_listener() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
}

std::optional<std::string> unix_listener::receive(double timeout_seconds) {
    return receive_from(fd_, timeout_seconds);
}

void daemon_process::launch() {
    child_.start(test_child::launch("/bin/smshubd").stderr_to(test_child::stream::file("/var/tmp/smshubd.stderr")));
}

bool daemon_process::start() {
    launch();
    return wait_until([] { return command("get-sms trigger sms^|^", 0.2).has_value(); }, 20);
}

std::string daemon_process::stderr_text() const { return read_file("/var/tmp/smshubd.stderr"); }

std::optional<std::string> command(std::string_view text, double timeout_seconds) {
    sms_client client;
    return client.request(text, timeout_seconds);
}

bool running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) return line.find("zombie") == std::string::npos;
    }
    return false;
}

pid_t worker_pid_from_file() {
    std::string text = read_file("/var/run/modemio_pid_file");
    return text.empty() ? -1 : static_cast<pid_t>(std::atoi(text.c_str()));
}

}  // namespace hub

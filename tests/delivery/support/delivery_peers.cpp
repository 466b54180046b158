#include "delivery_peers.h"

#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace delivery_test {

// The socket is listening and port_ is filled in before the thread starts, so a client may connect
// as soon as the constructor returns.
tcp_peer::tcp_peer(handler h) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = test_net::loopback(0);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    port_ = test_net::bound_port(listen_fd_);
    listen(listen_fd_, 8);
    thread_ = std::thread([this, h] {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // A plain accept would block without a client and miss stop_; the time-out lets the
            // loop look at it every 50 ms.
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            h(fd, *this);
            close(fd);
        }
    });
}

// Joins before closing, so the thread cannot poll a descriptor number that was already reused. A
// handler still at work delays this until it returns.
tcp_peer::~tcp_peer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
}

std::vector<std::string> tcp_peer::records() {
    std::lock_guard lock(mutex_);
    return records_;
}

void tcp_peer::record(std::string text) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(text));
}

bool tcp_peer::wait_records(std::size_t count, double seconds) {
    return wait_until([&] { return records().size() >= count; }, seconds);
}

namespace {
// One byte within the time, or nothing.
std::optional<char> read_byte(int fd, int millis = 5000) {
    // A closed connection polls as readable and then gives 0 from recv, so it ends in nothing just
    // like a time-out.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, millis) <= 0) return std::nullopt;
    char c;
    if (recv(fd, &c, 1, 0) != 1) return std::nullopt;
    return c;
}

// The line keeps its "\r\n", which the comparisons in smtp_server count on. A line cut off by a
// time-out or a close is dropped.
std::optional<std::string> read_line(int fd) {
    std::string line;
    while (auto c = read_byte(fd)) {
        line += *c;
        if (*c == '\n') return line;
    }
    return std::nullopt;
}
}  // namespace

std::string read_request(int fd, const std::function<std::size_t(std::string_view)>& body_length) {
    std::string text;
    while (!text.ends_with("\r\n\r\n")) {
        auto c = read_byte(fd);
        if (!c) return text;
        text += *c;
    }
    // The length is asked once, with the empty line already in text. If the client stops early,
    // the part that came is returned.
    for (std::size_t n = body_length(text); n > 0; --n) {
        auto c = read_byte(fd);
        if (!c) break;
        text += *c;
    }
    return text;
}

std::size_t header_number(std::string_view headers, std::string_view name) {
    // The leading "\r\n" ties the name to the start of a line, so "X-Data-Length: 9" does not
    // answer for "Data-Length". The match is case-sensitive.
    std::string key = "\r\n" + std::string(name) + ": ";
    auto at = headers.find(key);
    if (at == std::string_view::npos) return 0;
    return std::stoul(std::string(headers.substr(at + key.size())));
}

void send_text(int fd, std::string_view text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

namespace {
void pause(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Whatever the client sends until it pauses.
std::string read_until_quiet(int fd) {
    std::string request;
    while (auto c = read_byte(fd, 300)) request += *c;
    return request;
}
}  // namespace

tcp_peer::handler http_server(std::string status_line, double delay) {
    return [status_line, delay](int fd, tcp_peer& peer) {
        peer.record(read_request(fd, [](std::string_view h) { return header_number(h, "Content-Length"); }));
        pause(delay);
        send_text(fd, status_line + "Content-Length: 0\r\n\r\n");
    };
}

tcp_peer::handler tcp_server(std::string answer, double delay) {
    return [answer, delay](int fd, tcp_peer& peer) {
        // The announced length counts two bytes more than are sent.
        peer.record(read_request(fd, [](std::string_view h) {
            std::size_t n = header_number(h, "Data-Length");
            return n >= 2 ? n - 2 : 0;
        }));
        pause(delay);
        send_text(fd, answer);
    };
}

tcp_peer::handler silent_server() {
    return [](int fd, tcp_peer& peer) {
        peer.record(read_until_quiet(fd));
        // Hold the connection until the client gives up and closes it.
        char c;
        while (recv(fd, &c, 1, 0) > 0) {
        }
    };
}

tcp_peer::handler closing_server() {
    return [](int fd, tcp_peer& peer) { peer.record(read_until_quiet(fd)); };
}

tcp_peer::handler smtp_server(smtp_script script) {
    return [script](int fd, tcp_peer& peer) {
        if (script.greeting.empty()) {
            // Holds the connection, silent, until the client gives up and closes it.
            char c;
            while (recv(fd, &c, 1, 0) > 0) {
            }
            return;
        }
        send_text(fd, script.greeting);
        if (!script.greeting.starts_with("220")) {
            while (auto line = read_line(fd)) peer.record(*line);
            return;
        }
        auto answer = [&](std::string_view text) {
            pause(script.answer_delay);
            send_text(fd, text);
        };
        int auth_step = 0;
        while (auto line = read_line(fd)) {
            peer.record(*line);
            if (!script.close_at.empty() && line->starts_with(script.close_at)) return;
            if (*line == "data\r\n") {
                answer("354 go ahead\r\n");
                std::string message;
                while (!message.ends_with("\r\n.\r\n")) {
                    auto c = read_byte(fd);
                    if (!c) return;
                    message += *c;
                }
                peer.record(message);
                answer("250 queued\r\n");
            } else if (line->starts_with("auth login")) {
                auth_step = 1;
                answer("334 VXNlcm5hbWU6\r\n");
            } else if (auth_step == 1) {
                auth_step = 2;
                answer("334 UGFzc3dvcmQ6\r\n");
            } else if (auth_step == 2) {
                auth_step = 0;
                answer("235 ok\r\n");
            } else if (*line == "quit\r\n") {
                answer("221 bye\r\n");
                return;
            } else {
                answer("250 ok\r\n");
            }
        }
    };
}

program::program(const std::string& path, const std::vector<std::string>& args) {
    char pattern[] = "/tmp/program_stderr.XXXXXX";
    // mkstemp creates the file and writes its real name into pattern; only the name is needed,
    // since the child's stream is given by path.
    close(mkstemp(pattern));
    stderr_path_ = pattern;
    child_.start(test_child::launch(path, args)
                     .stdout_to(test_child::stream::null())
                     .stderr_to(test_child::stream::file(stderr_path_)));
}

program::~program() {
    child_.kill_now();
    unlink(stderr_path_.c_str());
}

std::string program::stderr_text() const { return read_file(stderr_path_); }

int unanswered_port() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = test_net::loopback(0);
    bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(listener, 0);
    int port = test_net::bound_port(listener);
    // Connections that fill the accept queue; later attempts get no answer to their SYN.
    sockaddr_in target = test_net::loopback(port);
    for (int i = 0; i < 3; ++i) {
        int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    usleep(100000);
    return port;
}

}  // namespace delivery_test

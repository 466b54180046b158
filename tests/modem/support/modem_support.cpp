#include "tests/modem/support/modem_support.h"

#include "common/runner.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace modem_test {

// The /32 adds this single host address. The command's outcome is not looked at, so repeating an
// address does no harm to the caller.
void add_local_address(const std::string& address) {
    run_options quiet;
    quiet.discard_output = true;
    run_command({"ip", "addr", "add", address + "/32", "dev", "lo"}, quiet);
}

namespace {

sockaddr_in address_of(const std::string& text, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, text.c_str(), &a.sin_addr);
    return a;
}

// Whether the descriptor becomes readable within the time-out (seconds).
bool readable(int fd, double timeout_seconds) {
    // A closed peer or a socket error also makes poll return above 0, so true means "recv will not
    // block", not "bytes are there". After EINTR the wait starts again with the full time-out.
    pollfd ready{fd, POLLIN, 0};
    int got;
    do {
        got = poll(&ready, 1, static_cast<int>(timeout_seconds * 1000));
    } while (got < 0 && errno == EINTR);
    return got > 0;
}

}  // namespace

// One thread can be both ends because the kernel completes the handshake from the listen backlog:
// connect returns before accept4 is called.
relay_connection::relay_connection(int port, const std::string& source) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a later connection bind the same port while an earlier one is still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any = address_of("0.0.0.0", port);
    if (bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(listener, 4) != 0) {
        close(listener);
        return;
    }
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick the client's port; the address is what the relay sees as its
    // peer.
    sockaddr_in from = address_of(source, 0);
    sockaddr_in to = address_of(source, port);
    if (bind(client_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(client_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(listener);
        return;
    }
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (accepted < 0) return;
    relay_.start(test_child::launch("/bin/dialrelay")
                     .stdin_from(test_child::stream::descriptor(accepted))
                     .stdout_to(test_child::stream::descriptor(accepted))
                     .stderr_to(test_child::stream::file("/var/tmp/dialrelay.stderr")));
    // The test must drop its own copy, or the client would not see end of stream when the relay
    // exits.
    close(accepted);
}

// Closing the client first gives the relay the end of its input; it then has two seconds to finish
// by itself before it is killed.
relay_connection::~relay_connection() {
    if (client_ >= 0) close(client_);
    if (!relay_.wait_exit(2)) relay_.kill_now();
}

// MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that would
// end the test program.
bool relay_connection::send(std::string_view bytes) {
    return ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string relay_connection::read_until(std::string_view text, double timeout_seconds) {
    // The search covers everything received since the connection began, so text that came with an
    // earlier read returns at once.
    read_while([&] { return received_.find(text) == std::string::npos; }, timeout_seconds);
    return received_;
}

std::string relay_connection::read_to_end(double timeout_seconds) {
    read_while([] { return true; }, timeout_seconds);
    return received_;
}

// The deadline is fixed at the start, so a peer that sends in small pieces cannot stretch the
// time-out. A recv of 0 is the peer's close.
void relay_connection::read_while(const std::function<bool()>& more, double timeout_seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (more()) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readable(client_, left)) return;
        std::array<char, 4096> buffer{};
        ssize_t got = recv(client_, buffer.data(), buffer.size(), 0);
        if (got <= 0) return;
        received_.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

void relay_connection::hang_up() {
    if (client_ >= 0) close(client_);
    // Keeps the destructor from closing the same descriptor number again.
    client_ = -1;
}

std::optional<int> relay_connection::wait_exit(double timeout_seconds) {
    return relay_.wait_exit(timeout_seconds);
}

sms_server_standin::sms_server_standin() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = address_of("127.0.0.1", 20205);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    // Started last, because run() polls both the socket and the stop pipe.
    thread_ = std::thread([this] { run(); });
}

// The byte wakes the thread out of its endless poll. The join must come before the closes, since
// the thread uses these descriptors until it ends.
sms_server_standin::~sms_server_standin() {
    if (thread_.joinable()) {
        char byte = 0;
        (void)!write(stop_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {fd_, stop_[0], stop_[1]}) {
        if (fd >= 0) close(fd);
    }
}

void sms_server_standin::run() {
    for (;;) {
        pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready[1].revents != 0) return;
        std::array<char, 2048> buffer{};
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) continue;
        std::size_t count;
        {
            // The lock covers just the shared vector; the count is copied out so that the reply is
            // sent without holding it.
            std::lock_guard lock(mutex_);
            datagrams_.emplace_back(buffer.data(), static_cast<std::size_t>(got));
            count = datagrams_.size();
        }
        // Datagrams 2, 4, 6 and so on are answered, to the address each came from.
        if (count % 2 == 0) sendto(fd_, "", 0, 0, reinterpret_cast<sockaddr*>(&from), size);
    }
}

std::vector<std::string> sms_server_standin::datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
}

std::vector<std::string> syslog_listener::lines() {
    for (std::string& line : socket_.drain()) lines_.push_back(std::move(line));
    return lines_;
}

namespace {

// A signal handler gets no context argument, so the pipe end is kept here. It is set in the forked
// child alone.
int notice_pipe = -1;

// write is async-signal-safe, which counting through a stream or a lock would not be.
void count_notice(int) {
    char byte = 1;
    (void)!write(notice_pipe, &byte, 1);
}

}  // namespace

pppd_standin::pppd_standin() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        notice_pipe = fds[1];
        // Sets the kernel's name for the process, which a search by process name finds.
        prctl(PR_SET_NAME, "pppd", 0, 0, 0);
        struct sigaction action {};
        action.sa_handler = count_notice;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        for (;;) pause();
    }
    close(fds[1]);
    pipe_ = fds[0];
    // Without this, notices() would block on an empty pipe instead of returning the count.
    fcntl(pipe_, F_SETFL, O_NONBLOCK);
}

pppd_standin::~pppd_standin() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
}

// Each byte is one run of the handler. Standard signals do not queue, so several sent in quick
// succession may count as one.
int pppd_standin::notices() {
    char buffer[64];
    ssize_t got;
    while ((got = read(pipe_, buffer, sizeof buffer)) > 0) count_ += static_cast<int>(got);
    return count_;
}

void start_sigwatch(test_child::child_process& sigwatch, double time_scale) {
    sigwatch.start(test_child::launch("/bin/sigwatch")
                       .with_env("SMSROUTER_TIME_SCALE=" + std::to_string(time_scale))
                       .stderr_to(test_child::stream::file("/var/tmp/sigwatch.stderr", false)));
}

bool catches_signal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // Bit n-1 of the hexadecimal mask stands for signal n: for SIGUSR1, which is 10 on
            // common Linux platforms, it is 0x200. Waiting for it matters because an uncaught
            // SIGUSR1 ends the process.
            unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

}  // namespace modem_test

/*
 * Plays the user of the modem's line: opens the device raw and non-blocking, writes bytes, and
 * collects input until a condition holds or the time is up. command() joins both halves, with
 * ends_with_final_result() as the condition. A time-out raises no error; the caller gets what has
 * arrived and has to check it.
 */
#include "line_user.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

// Runs during static initialisation, ahead of the tests. The last argument 0 keeps a value already
// set in the environment.
const bool fake_modem_tests_scaled = [] {
    setenv("SMSROUTER_TIME_SCALE", "0.01", 0);
    return true;
}();

line_user::line_user(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    // Set after cfmakeraw, which may change these two itself.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSAFLUSH, &t);
}

line_user::~line_user() { close(); }

void line_user::close() {
    if (fd_ >= 0) ::close(fd_);
    // Lets the destructor run after an explicit close() without closing the descriptor twice.
    fd_ = -1;
}

void line_user::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // The output buffer is full: wait up to a second for room, then try the same bytes again.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) throw std::runtime_error("write to the line failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string line_user::read_until(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    while (!done(got)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // Nothing came or the wait was interrupted; the loop goes back to check the deadline.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string line_user::read_until(std::string_view piece) {
    return read_until([piece](const std::string& got) { return got.find(piece) != std::string::npos; });
}

std::string line_user::command(std::string_view line) {
    write(std::string(line) + "\r\n");
    return read_until(ends_with_final_result);
}

bool ends_with_final_result(const std::string& text) {
    // Tied to the end of the text, so a +CSQ line alone does not match and reading goes on to its
    // OK.
    static const std::regex final_result(R"((\r\nOK\r\n|\r\nERROR\r\n|\r\n\+CM[SE] ERROR: \d+\r\n|\r\n> )$)");
    return std::regex_search(text, final_result);
}

scratch_dir::scratch_dir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/fakemodem_test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

scratch_dir::~scratch_dir() {
    // With an error code passed in, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> writes_of(const fake_modem& modem, std::size_t from) {
    std::vector<std::string> out;
    auto events = modem.transcript();
    for (std::size_t i = from; i < events.size(); ++i)
        if (events[i].what == modem_event::kind::tx) out.push_back(events[i].bytes);
    return out;
}

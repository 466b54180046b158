// A program of the system started by a test as a child process: its arguments, environment
// additions and standard streams set at the start, its end waited for with a time-out, and
// stopped (SIGTERM, then SIGKILL) and reaped when the test is done with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test_child {

// Where one standard stream of the child goes.
struct stream {
    enum class kind { null, inherited, file, captured, descriptor };
    kind how = kind::null;
    std::string path;
    bool append = true;
    int fd = -1;

    static stream null() { return stream{}; }
    static stream inherited() { return of(kind::inherited); }
    // A file created when missing; appended to, or truncated first.
    static stream file(std::string path, bool append = true) {
        stream s = of(kind::file);
        s.path = std::move(path);
        s.append = append;
        return s;
    }
    // A pipe the test reads (standard output and error only).
    static stream captured() { return of(kind::captured); }
    // A descriptor of the test, such as an accepted socket.
    static stream descriptor(int fd) {
        stream s = of(kind::descriptor);
        s.fd = fd;
        return s;
    }

private:
    static stream of(kind how) {
        stream s;
        s.how = how;
        return s;
    }
};

// What to start: the program, its arguments after argv[0], and the settings below.
struct launch {
    explicit launch(std::string program, std::vector<std::string> args = {})
        : program(std::move(program)), args(std::move(args)) {}

    // argv[0] (by default the program path).
    launch& named(std::string name) { this->name = std::move(name); return *this; }
    // "NAME=value", added to the test's environment or replacing a setting of that name.
    launch& with_env(std::string setting) { env.push_back(std::move(setting)); return *this; }
    // Bytes on standard input, which then ends (by default it reads /dev/null).
    launch& with_input(std::string bytes) { input = std::move(bytes); return *this; }
    launch& stdin_from(stream s) { in = std::move(s); return *this; }
    // Standard output and error are the test's own unless set.
    launch& stdout_to(stream s) { out = std::move(s); return *this; }
    launch& stderr_to(stream s) { err = std::move(s); return *this; }

    std::string program;  // a path, or a name looked up in PATH
    std::vector<std::string> args;
    std::string name;
    std::vector<std::string> env;
    std::optional<std::string> input;
    stream in = stream::null();
    stream out = stream::inherited();
    stream err = stream::inherited();
};

class child_process {
public:
    child_process() = default;
    explicit child_process(const launch& how) { start(how); }
    // Stops the child unless it has ended.
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Starts the child (everything it needs is made before the fork, so the child only
    // redirects and executes: another thread of the test may hold a lock at that moment).
    bool start(const launch& how);
    // The child's pid, kept once it has ended; -1 before a start.
    pid_t pid() const { return pid_; }
    // True while it has not ended.
    bool running();
    // Waits for its end: the exit status (128 + signal), or nothing after the time-out.
    std::optional<int> wait_exit(double timeout_seconds);
    void signal(int sig) const;
    // SIGTERM, up to grace_seconds for the end, then SIGKILL; reaped.
    void stop(double grace_seconds = 10);
    // SIGKILL and reaped.
    void kill_now();

    // Captured standard output read until it holds the text, its end, or quiet_seconds
    // without a byte; everything read so far.
    std::string stdout_until(std::string_view text, double quiet_seconds = 60);
    // Captured standard output or error read to its end (or quiet_seconds without a byte).
    std::string stdout_to_end(double quiet_seconds = 60);
    std::string stderr_to_end(double quiet_seconds = 60);

private:
    // Started and not yet reaped.
    bool live() const { return pid_ > 0 && !status_; }
    void close_pipes();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

}  // namespace test_child

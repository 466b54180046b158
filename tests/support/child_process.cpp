/*
 * Starts a program with redirected streams, feeds its input, collects its output and reaps it.
 * start ends any earlier child, prepares arguments, environment and streams, and forks. From then
 * on the child counts as live until wait_exit records its status, and running, stop and kill_now
 * all rely on that call. The read methods append to texts that last until the next start.
 */
#include "tests/support/child_process.h"

#include "tests/support/child_exit.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace test_child {

namespace {

// The test's environment with the additions, each replacing a setting of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& additions) {
    std::vector<std::string> settings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view setting(*e);
        std::string_view name = setting.substr(0, setting.find('='));
        bool replaced = false;
        // The "=" makes whole names compare: an addition PATH2=x does not replace PATH.
        for (const std::string& a : additions) replaced = replaced || a.starts_with(std::string(name) + "=");
        if (!replaced) settings.emplace_back(setting);
    }
    settings.insert(settings.end(), additions.begin(), additions.end());
    return settings;
}

// The list points into the strings, so they must outlive it unchanged. The closing null marks the
// end for execvpe.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& t : texts) list.push_back(t.data());
    list.push_back(nullptr);
    return list;
}

// The descriptors one stream needs: the child's end (-1: left as the test's) and the test's
// end of a pipe (-1: none).
struct ends {
    int child = -1;
    int parent = -1;
    bool owned = false;  // the child's end is closed in the test after the fork
};

// The opened descriptors are close-on-exec; the copies dup2 makes on 0, 1 and 2 are not, so the
// program gets just those.
ends open_stream(const stream& s, bool for_input) {
    ends e;
    switch (s.how) {
    case stream::kind::inherited:
        break;
    case stream::kind::null:
        e.child = open("/dev/null", (for_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        e.owned = true;
        break;
    case stream::kind::file:
        e.child = open(s.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (s.append ? O_APPEND : O_TRUNC), 0644);
        e.owned = true;
        break;
    case stream::kind::captured: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) break;
        // A pipe is read at fds[0] and written at fds[1], so the child's end depends on the
        // direction.
        e.child = for_input ? fds[0] : fds[1];
        e.parent = for_input ? fds[1] : fds[0];
        e.owned = true;
        break;
    }
    case stream::kind::descriptor:
        // The descriptor is the caller's: it is not marked owned and stays open in the test.
        e.child = s.fd;
        break;
    }
    return e;
}

// Appends what the pipe holds; false at its end or after quiet_seconds without a byte.
bool read_some(int fd, std::string& text, double quiet_seconds) {
    // A stream that was not captured has -1 here, which ends the read loops at once.
    if (fd < 0) return false;
    pollfd ready{fd, POLLIN, 0};
    int got;
    do {
        got = poll(&ready, 1, static_cast<int>(quiet_seconds * 1000));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

child_process::~child_process() {
    stop();
    close_pipes();
}

bool child_process::start(const launch& how) {
    stop();
    close_pipes();
    out_text_.clear();
    err_text_.clear();
    std::vector<std::string> argv_texts{how.name.empty() ? how.program : how.name};
    argv_texts.insert(argv_texts.end(), how.args.begin(), how.args.end());
    std::vector<std::string> env_texts = environment_with(how.env);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> env = pointers(env_texts);

    // Given input bytes win over a stream set with stdin_from.
    stream in_stream = how.input ? stream::captured() : how.in;
    ends in = open_stream(in_stream, true);
    ends out = open_stream(how.out, false);
    ends err = open_stream(how.err, false);

    pid_ = fork();
    if (pid_ == 0) {
        if (in.child >= 0) dup2(in.child, STDIN_FILENO);
        if (out.child >= 0) dup2(out.child, STDOUT_FILENO);
        if (err.child >= 0) dup2(err.child, STDERR_FILENO);
        execvpe(how.program.c_str(), argv.data(), env.data());
        // _exit skips the test's exit handlers and buffered output, which the forked copy must not
        // run or write a second time.
        _exit(127);
    }
    for (const ends& e : {in, out, err}) {
        // While the test held a write end, reading the child's output would never reach its end.
        if (e.owned && e.child >= 0) close(e.child);
    }
    status_.reset();
    out_ = out.parent;
    err_ = err.parent;
    if (in.parent >= 0) {
        if (pid_ > 0 && how.input) {
            std::string_view left = *how.input;
            while (!left.empty()) {
                // A write may take only part of the bytes; the loop sends the rest.
                ssize_t n = write(in.parent, left.data(), left.size());
                if (n <= 0) break;
                left.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        // Closing the pipe is what ends the child's standard input.
        close(in.parent);
    }
    return pid_ > 0;
}

// Asking also reaps a child that has ended. An exit status of 0 counts as ended, since the test is
// for a value and not for the number.
bool child_process::running() { return live() && !wait_exit(0); }

std::optional<int> child_process::wait_exit(double timeout_seconds) {
    if (live()) {
        // reap sets its argument to -1; the copy lets pid() keep the real one.
        pid_t reaped = pid_;
        status_ = polling::reap(reaped, timeout_seconds);
    }
    return status_;
}

void child_process::signal(int sig) const {
    if (live()) kill(pid_, sig);
}

void child_process::stop(double grace_seconds) {
    if (!live()) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(grace_seconds)) kill_now();
}

void child_process::kill_now() {
    if (!live()) return;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so the wait repeats until the child is reaped.
    while (!wait_exit(60)) {
    }
}

std::string child_process::stdout_until(std::string_view text, double quiet_seconds) {
    // The search covers everything read so far, so text from an earlier call returns without
    // waiting.
    while (out_text_.find(text) == std::string::npos && read_some(out_, out_text_, quiet_seconds)) {
    }
    return out_text_;
}

std::string child_process::stdout_to_end(double quiet_seconds) {
    while (read_some(out_, out_text_, quiet_seconds)) {
    }
    return out_text_;
}

std::string child_process::stderr_to_end(double quiet_seconds) {
    while (read_some(err_, err_text_, quiet_seconds)) {
    }
    return err_text_;
}

void child_process::close_pipes() {
    for (int* fd : {&out_, &err_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace test_child

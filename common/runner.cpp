#include "common/runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* default_search_path = "/bin:/usr/bin:/sbin:/usr/sbin";

command_hook& current_hook() {
    static command_hook hook;
    return hook;
}

// In the child: tell the parent why the command did not start, then end.
[[noreturn]] void report_errno_and_exit(int report_fd) {
    int err = errno;
    if (report_fd >= 0) {
        ssize_t ignored = write(report_fd, &err, sizeof err);
        (void)ignored;
    }
    _exit(127);
}

// In the child: set up descriptors and exec. Never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const run_options& options,
                             int report_fd) {
    // Signals the parent may ignore or block must not leak into the command.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);

    auto fail = [report_fd]() { report_errno_and_exit(report_fd); };

    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) fail();
    if (options.discard_output || options.background) {
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0) fail();
        if (options.background) dup2(null_fd, STDIN_FILENO);
        if (options.discard_output) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        if (null_fd > STDERR_FILENO) close(null_fd);
    }
    if (!options.stdout_path.empty()) {
        int flags = O_WRONLY | O_CREAT | (options.append_stdout ? O_APPEND : O_TRUNC);
        int out = open(options.stdout_path.c_str(), flags, 0600);
        if (out < 0) fail();
        dup2(out, STDOUT_FILENO);
        if (out > STDERR_FILENO) close(out);
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    if (std::getenv("PATH") == nullptr) setenv("PATH", default_search_path, 1);
    execvp(args[0], args.data());
    report_errno_and_exit(report_fd);
}

// Waits for a child, restarting after signals.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

void set_command_hook(command_hook hook) { current_hook() = std::move(hook); }

int run_command(const std::vector<std::string>& argv, const run_options& options) {
    if (argv.empty() || argv[0].empty()) return -1;
    if (current_hook()) return current_hook()(argv, options);

    // A close-on-exec pipe tells the parent whether exec succeeded.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        if (!options.background) exec_child(argv, options, report[1]);
        // Background: a second fork; the middle process exits at once so the command is
        // re-parented to init and never left as a zombie of the caller.
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) report_errno_and_exit(report[1]);
        if (grandchild == 0) exec_child(argv, options, report[1]);
        _exit(0);
    }

    close(report[1]);
    int child_errno = 0;
    ssize_t got;
    do {
        got = read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = wait_for(pid);
    if (got == static_cast<ssize_t>(sizeof child_errno)) return -1;
    if (options.background) return status == 0 ? 0 : -1;
    return status;
}

int run_shell(const std::string& script, const std::vector<std::string>& params,
              const run_options& options) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), params.begin(), params.end());
    return run_command(argv, options);
}

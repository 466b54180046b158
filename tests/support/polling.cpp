#include "tests/support/polling.h"

#include <sys/wait.h>
#include <thread>

namespace polling {

bool wait_until(const std::function<bool()>& condition, double timeout_seconds,
                std::chrono::milliseconds interval) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

std::optional<int> wait_exit(pid_t pid, double timeout_seconds, std::chrono::milliseconds interval) {
    int status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_seconds,
                            interval);
    if (!ended) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace polling

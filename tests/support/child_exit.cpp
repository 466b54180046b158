/*
 * Polls for a child's end without blocking in waitpid, so a child that never ends cannot hang the
 * test.
 */
#include "tests/support/child_exit.h"

#include "tests/support/polling.h"

#include <sys/wait.h>

namespace polling {

std::optional<int> reap(pid_t& pid, double timeout_seconds, std::chrono::milliseconds interval) {
    std::optional<int> status;
    wait_until(
        [&] {
            int raw = 0;
            // Given 0 or -1, waitpid could reap some other child.
            if (pid > 0 && waitpid(pid, &raw, WNOHANG) == pid) {
                // Death by SIGKILL (9) gives 137.
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                pid = -1;
            }
            return status.has_value();
        },
        timeout_seconds, interval);
    return status;
}

}  // namespace polling

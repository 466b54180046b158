/*
 * Checks the condition before the deadline in each round, so it is tested at least once, even with
 * a time-out of zero.
 */
#include "tests/support/polling.h"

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

}  // namespace polling

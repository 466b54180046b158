// Waiting in the tests: polling a condition, and waiting for a child's end.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace polling {

// Polls the condition every interval until it holds or the time-out (real seconds) passes.
bool wait_until(const std::function<bool()>& condition, double timeout_seconds,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10));

// Waits for the child's end: its exit status (128 + signal), or nothing after the time-out.
std::optional<int> wait_exit(pid_t pid, double timeout_seconds,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace polling

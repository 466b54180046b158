// Reaping a child the test started and keeps by its pid.
#pragma once

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace polling {

// Waits for the child's end: its exit status (128 + signal), and the pid becomes -1. Nothing
// after the time-out; with no child (pid <= 0) it waits the time-out out and gives nothing.
std::optional<int> reap(pid_t& pid, double timeout_seconds,
                        std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace polling

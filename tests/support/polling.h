// Waiting in the tests: polling a condition until it holds.
#pragma once

#include <chrono>
#include <functional>

namespace polling {

// Polls the condition every interval until it holds or the time-out (real seconds) passes.
bool wait_until(const std::function<bool()>& condition, double timeout_seconds,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace polling

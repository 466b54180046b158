// The server's monotonic clock, for its time-outs and spacings.
#pragma once

#include <ctime>

// Seconds of CLOCK_MONOTONIC.
inline double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

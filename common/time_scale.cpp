/*
 * Stretches or shrinks waits by one factor taken from the environment. The function-local static
 * reads the variable on the first call, so later changes to it have no effect.
 */
#include "common/time_scale.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

double time_scale() {
    static const double factor = [] {
        const char* text = std::getenv("SMSROUTER_TIME_SCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        double value = std::strtod(text, &end);
        // Trailing text, as in "0.5x", rejects the value, and the negated comparison also catches
        // NaN.
        if (end == text || *end != '\0' || !(value > 0.0) || !std::isfinite(value)) return 1.0;
        return value;
    }();
    return factor;
}

double scaled_seconds(double seconds) { return seconds * time_scale(); }

void scaled_sleep(double seconds) {
    double scaled = scaled_seconds(seconds);
    if (!(scaled > 0.0)) return;
    timespec left{};
    left.tv_sec = static_cast<time_t>(scaled);
    left.tv_nsec = static_cast<long>((scaled - static_cast<double>(left.tv_sec)) * 1e9);
    // nanosleep stores the unslept time back into left, so a signal does not lengthen the sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

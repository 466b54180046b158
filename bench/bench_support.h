// Small helpers shared by the benchmarks: timing in batches and the report line.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

struct options {
    bool smoke = false;
};

inline options parse_options(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) o.smoke = true;
    }
    return o;
}

// Mean microseconds per call of fn over `iterations` calls.
template <typename F>
double mean_us(int iterations, F&& fn) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) fn();
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / iterations;
}

// Times the measured piece and its baseline in alternating batches and keeps the best batch of
// each, so both see the same machine state.
struct pair_result {
    double measured_us;
    double baseline_us;
};

template <typename M, typename B>
pair_result best_of_batches(int batches, int iterations, M&& measured, B&& baseline) {
    pair_result r{1e300, 1e300};
    for (int b = 0; b < batches; ++b) {
        r.baseline_us = std::min(r.baseline_us, mean_us(iterations, baseline));
        r.measured_us = std::min(r.measured_us, mean_us(iterations, measured));
    }
    return r;
}

// Prints the figure, its baseline and the ratio; a smoke run only shows that the code works.
inline void report(const std::string& what, const std::string& baseline, pair_result r,
                   double target, bool smoke) {
    double ratio = r.measured_us / r.baseline_us;
    std::printf("%-44s %10.2f us\n", what.c_str(), r.measured_us);
    std::printf("%-44s %10.2f us\n", ("baseline: " + baseline).c_str(), r.baseline_us);
    const char* note = smoke ? "  (smoke run, one pass)" : ratio <= target ? "" : "  ABOVE TARGET";
    std::printf("%-44s %10.2f   (target <= %.1f)%s\n", "ratio", ratio, target, note);
}

}  // namespace bench

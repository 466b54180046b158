#include "common/time_scale.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(TimeScale, ScaledSleepFollowsTheFactor) {
    // The factor is read once per process from the environment; ctest gives none here.
    double factor = time_scale();
    EXPECT_GT(factor, 0.0);
    EXPECT_DOUBLE_EQ(scaled_seconds(2.0), 2.0 * factor);
    auto start = std::chrono::steady_clock::now();
    scaled_sleep(0.02 / factor);
    double slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(slept, 0.019);
}

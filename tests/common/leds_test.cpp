/*
 * Checks which of three LEDs a signal level lights, and what happens without a device or with an
 * unknown command. The choice of command sets thresholds that later calls to toggle_gpio_pins
 * read, so a choice has to come before the level it applies to. The decisions are read back from
 * the error text.
 */
#include "common/leds.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

namespace {

// On a plain file every ioctl fails, so the messages show each on/off decision.
std::string decisions(const std::string& device, int level) {
    stderr_capture errors;
    EXPECT_EQ(toggle_gpio_pins(device, level), 1);
    return errors.text();
}

std::string lit(bool seven, bool eight, bool nine) {
    auto line = [](const char* name, bool on) {
        return std::string("GPIO ") + name + " set to " + (on ? "ON" : "OFF") + " Failed\n";
    };
    return line("SEVEN", seven) + line("EIGHT", eight) + line("NINE", nine);
}

// Both ends are exclusive. Under AT+CSQ, 23 leaves NINE off and 24 lights it, while 50 is past the
// upper bound and turns all three off. Under AT+CCED, -36 lights all three and -35 none.
TEST(LedsTest, LevelsLightTheLedsStrictlyBetweenThresholdAndUpperBound) {
    scratch_dir dir;
    std::string device = dir.write("ledman", "");
    struct row {
        const char* command;
        int level;
        std::string expected;
    };
    const row rows[] = {
        {"AT+CSQ", 6, lit(false, false, false)},   {"AT+CSQ", 7, lit(true, false, false)},
        {"at+csq", 15, lit(true, true, false)},    {"AT+CSQ", 23, lit(true, true, false)},
        {"AT+CSQ", 24, lit(true, true, true)},     {"AT+CSQ", 50, lit(false, false, false)},
        {"AT+CSQ", 99, lit(false, false, false)},  {"AT+CCED", -101, lit(false, false, false)},
        {"at+cced", -70, lit(true, true, false)},  {"AT+CCED", -36, lit(true, true, true)},
        {"AT+CCED", -35, lit(false, false, false)},
    };
    for (const row& r : rows) {
        EXPECT_EQ(choose_signal_thresholds(r.command), 1);
        EXPECT_EQ(decisions(device, r.level), r.expected) << r.command << " " << r.level;
    }
    // These reflect the last row's command, as the choice outlives the loop.
    EXPECT_EQ(signal_command_kind(), 2);
    EXPECT_EQ(signal_query_command(), "AT+CCED");

    // Thresholds set from outside take effect.
    set_signal_thresholds({0, 1, 0, 2, 0, 3, 10});
    // Level 3 is above 1 and 2 but not above 3, so NINE stays off.
    EXPECT_EQ(decisions(device, 3), lit(true, true, false));
    // Puts the shared thresholds back for tests that run later in this process.
    choose_signal_thresholds("AT+CSQ");
}

TEST(LedsTest, MissingDeviceReturnsZero) {
    scratch_dir dir;
    stderr_capture errors;
    // 0 means that the open failed; failing ioctls on an opened device still give 1.
    EXPECT_EQ(toggle_gpio_pins(dir.path("ledman"), 15), 0);
    EXPECT_EQ(errors.text(), "Unable to open LED device\n");
}

TEST(LedsDeathTest, AnUnknownSignalCommandEndsTheProcess) {
    EXPECT_EXIT(choose_signal_thresholds("AT+CESQ"), ::testing::ExitedWithCode(0), "");
}

}  // namespace

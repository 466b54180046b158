// The three signal-strength LEDs (GPIO 7, 8 and 9) and the thresholds that light them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* led_device_path = "/dev/ledman";

// A low bound and a threshold per LED, and one upper bound: an LED is lit when
// threshold < level < upper.
struct signal_thresholds {
    std::int32_t low7, threshold7;
    std::int32_t low8, threshold8;
    std::int32_t low9, threshold9;
    std::int32_t upper;
};

// "AT+CSQ" levels 0..31 (99: not known), and "AT+CCED" levels in dBm.
inline constexpr signal_thresholds csq_thresholds{0, 6, 0, 14, 0, 23, 50};
inline constexpr signal_thresholds cced_thresholds{-113, -101, -113, -85, -113, -67, -35};

// The process-wide signal query command, its kind (1 "AT+CSQ", 2 "AT+CCED") and thresholds;
// at start "AT+CSQ" with its thresholds.
const std::string& signal_query_command();
int signal_command_kind();
const signal_thresholds& current_signal_thresholds();

// Sets the thresholds of toggle_gpio_pins.
void set_signal_thresholds(const signal_thresholds& thresholds);

// Takes the command ("AT+CSQ"/"at+csq" or "AT+CCED"/"at+cced") and sets its kind and
// thresholds; returns 1. Any other command ends the process with exit status 0.
int choose_signal_thresholds(std::string_view command);

// Shows the level on the LEDs through "/dev/ledman": for GPIO 7, 8, 9 in order, on (ioctl 2)
// when threshold < level < upper, else off (ioctl 3); a failing ioctl writes "GPIO SEVEN set to
// ON Failed\n" and the like to standard error. 1, or 0 with "Unable to open LED device\n" when
// the device cannot be opened.
int toggle_gpio_pins(int level);

// The same through another device path.
int toggle_gpio_pins(const std::string& device, int level);

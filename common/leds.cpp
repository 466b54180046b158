/*
 * Lights three LEDs according to a signal level, comparing it with thresholds held in one
 * process-wide state. choose_signal_thresholds switches command, kind and thresholds together,
 * set_signal_thresholds replaces the thresholds alone, and toggle_gpio_pins uses whatever is set
 * when it is called.
 */
#include "common/leds.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr unsigned long led_on = 2;
constexpr unsigned long led_off = 3;

struct signal_state {
    std::string command = "AT+CSQ";
    int kind = 1;
    signal_thresholds thresholds = csq_thresholds;
};

signal_state& state() {
    // Built on first use, so the defaults are in place whichever function is called first.
    static signal_state s;
    return s;
}

}  // namespace

const std::string& signal_query_command() { return state().command; }
int signal_command_kind() { return state().kind; }
const signal_thresholds& current_signal_thresholds() { return state().thresholds; }

void set_signal_thresholds(const signal_thresholds& thresholds) { state().thresholds = thresholds; }

int choose_signal_thresholds(std::string_view command) {
    signal_state& s = state();
    if (command == "AT+CSQ" || command == "at+csq") {
        s.kind = 1;
        s.thresholds = csq_thresholds;
    } else if (command == "AT+CCED" || command == "at+cced") {
        s.kind = 2;
        s.thresholds = cced_thresholds;
    } else {
        std::exit(0);
    }
    // Reached only for a recognised command; the caller's spelling, upper or lower case, is kept.
    s.command = command;
    return 1;
}

int toggle_gpio_pins(int level) { return toggle_gpio_pins(led_device_path, level); }

int toggle_gpio_pins(const std::string& device, int level) {
    int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Unable to open LED device\n");
        return 0;
    }
    const signal_thresholds& t = state().thresholds;
    const struct {
        int gpio;
        std::int32_t threshold;
        const char* name;
    } leds[] = {{7, t.threshold7, "SEVEN"}, {8, t.threshold8, "EIGHT"}, {9, t.threshold9, "NINE"}};
    for (const auto& led : leds) {
        // Both bounds are exclusive: with csq_thresholds, level 14 lights only GPIO 7, 15 adds
        // GPIO 8, and 99 turns all three off.
        bool on = led.threshold < level && level < t.upper;
        // A failure is only reported; the remaining LEDs are still set and the result stays 1.
        if (ioctl(fd, on ? led_on : led_off, led.gpio) < 0)
            std::fprintf(stderr, "GPIO %s set to %s Failed\n", led.name, on ? "ON" : "OFF");
    }
    close(fd);
    return 1;
}

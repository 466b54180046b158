/*
 * Turns a device path and a speed into a raw serial descriptor, and reads the decimal numbers that
 * settings files hold. open_dialout_line works in stages: check the path, open, go back to
 * blocking mode, flush, set the attributes. A stage that fails after the open closes the
 * descriptor before it returns. baudrate_setting reads its number through take_leading_int, and
 * the relay hands the result in as the speed.
 */
#include "modem/dialout/dialout_line.h"

#include "common/config_file.h"
#include "common/serial_line.h"
#include "common/time_scale.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

void say(std::FILE* messages, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(std::FILE* messages, const char* format, ...) {
    if (messages == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(messages, format, args);
    va_end(args);
}

}  // namespace

int open_dialout_line(const std::string& device, std::int32_t speed, bool rts_cts, std::FILE* messages) {
    if (device.empty()) {
        say(messages, "ttyM: Serial device name not specified \n");
        return -1;
    }
    struct stat st {};
    if (stat(device.c_str(), &st) != 0) {
        say(messages, "ttyM: Serial device does not exists \n");
        say(messages, " Error Opening \n");
        return -1;
    }
    if (!S_ISCHR(st.st_mode)) {
        say(messages, "ttyM: Serial device type 0x%x, is wrong\n", static_cast<unsigned>(st.st_mode));
        say(messages, " Error Opening \n");
        return -1;
    }
    int fd;
    for (;;) {
        // O_NONBLOCK keeps the open from waiting for a carrier while the line's modem control
        // settings are still unknown.
        fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) break;
        if (errno != EAGAIN) {
            say(messages, "ttyM: Error opening Device!, %d\n", errno);
            say(messages, " Error Opening \n");
            return -1;
        }
        say(messages, "ttyM: Error \n");
        scaled_sleep(1);
    }
    // Reads the flags first, so that clearing O_NONBLOCK leaves the other status flags as they
    // are.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        say(messages, "ttyM: Error Resetting O_NDELAY \n");
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    say(messages, "Initalising %s \n", device.c_str());

    termios t{};
    tcgetattr(fd, &t);
    serial_settings line;
    line.speed = speed;
    line.flow = rts_cts ? "" : "NONE";
    t.c_cflag = serial_control_flags(line);
    cfsetispeed(&t, baud_code(speed));
    cfsetospeed(&t, baud_code(speed));
    // Control and input flags are replaced whole; output and local flags lose just the named bits
    // and otherwise keep the driver's present state.
    t.c_iflag = 0;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | IEXTEN);
    // With both at 0 a read on an idle line returns 0, which relay_direction::read_from takes as
    // the end, so readers must wait for readiness first.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        say(messages, "Unable to set serial attributes\n");
        close(fd);
        return dialout_line_unusable;
    }
    return fd;
}

bool take_leading_int(std::string_view& text, long long& value) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == text.npos) return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::size_t digits = i;
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Stops at INT_MAX + 1, or 2147483648, so a long digit string cannot overflow and
        // -2147483648 is still reached exactly; 99999999999 ends as 2147483647 after the clamp.
        v = std::min<long long>(v * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
        ++i;
    }
    if (i == digits) return false;
    value = std::clamp<long long>(negative ? -v : v, INT_MIN, INT_MAX);
    text.remove_prefix(i);
    return true;
}

std::int32_t baudrate_setting(const std::string& path) {
    std::string baud;
    get_config_value(path, "baudrate", baud);
    std::string_view text = baud;
    long long speed = 0;
    return take_leading_int(text, speed) ? static_cast<std::int32_t>(speed) : 0;
}

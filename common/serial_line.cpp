/*
 * Turns a serial_settings record into an open, configured terminal line. getserialfd stores the
 * settings process-wide, checks that the path is a character device, opens it, moves the
 * descriptor above the standard ones and then applies the attributes. Each failing step that gives
 * up after the open closes the descriptor, so a result of -1 leaves nothing for the caller to
 * release.
 */
#include "common/serial_line.h"

#include "common/time_scale.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

serial_settings serial_config;

speed_t baud_code(std::int32_t speed) {
    // Zero is handled before the search because the table maps it to B0, which on a terminal means
    // hang up rather than a default speed.
    if (speed == 0) return B115200;
    for (const baud_pair& pair : baud_table) {
        if (pair.speed == -1) break;
        if (pair.speed == speed) return pair.code;
    }
    return B115200;
}

namespace {

// Opens the line, retrying while the device answers EAGAIN; -1 after the message.
int open_line(const std::string& device) {
    for (;;) {
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == EAGAIN) {
            std::fprintf(stderr, "Sigwatch: Error \n");
            scaled_sleep(1);
            continue;
        }
        std::fprintf(stderr, "Sigwatch: Error opening Device!, %d\n", errno);
        std::fprintf(stderr, " Error Opening \n");
        return -1;
    }
}

// Moves a descriptor below 3 above the standard ones, where callers expect it.
int above_standard_descriptors(int fd) {
    // A daemon started with standard descriptors closed could get 0, 1 or 2 here, and its ordinary
    // output would then go to the modem.
    if (fd > STDERR_FILENO) return fd;
    // The duplicate takes the lowest free number from 3 up. The old descriptor is closed even if
    // this fails, and -1 is passed on.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

}  // namespace

tcflag_t serial_control_flags(const serial_settings& settings) {
    // For example, 9600, 7 data bits, flow "NONE" and parity "EVEN" give CREAD, CLOCAL, B9600, CS7
    // and PARENB. An empty flow text turns RTS/CTS on.
    tcflag_t flags = CREAD | CLOCAL | baud_code(settings.speed);
    switch (settings.data_bits) {
        case 5: flags |= CS5; break;
        case 6: flags |= CS6; break;
        case 7: flags |= CS7; break;
        default: flags |= CS8; break;
    }
    if (settings.stop_bits == 2) flags |= CSTOPB;
    if (settings.flow != "NONE") flags |= CRTSCTS;
    if (settings.parity == "ODD") flags |= PARENB | PARODD;
    if (settings.parity == "EVEN") flags |= PARENB;
    return flags;
}

int getserialfd() { return getserialfd(serial_config); }

int getserialfd(const serial_settings& settings) {
    // Callers may pass serial_config itself, which needs no copy. From here on only the stored
    // record is used.
    if (&settings != &serial_config) serial_config = settings;
    const serial_settings& s = serial_config;
    if (s.device.empty()) {
        std::fprintf(stderr, "Sigwatch: Serial device name not specified \n");
        return -1;
    }
    struct stat st {};
    if (stat(s.device.c_str(), &st) != 0) {
        std::fprintf(stderr, "Sigwatch: Serial device does not exists \n");
        std::fprintf(stderr, " Error Opening \n");
        return -1;
    }
    if (!S_ISCHR(st.st_mode)) {
        std::fprintf(stderr, "Sigwatch: Serial device type 0x%x, is wrong\n", static_cast<unsigned>(st.st_mode));
        std::fprintf(stderr, " Error Opening \n");
        return -1;
    }
    int fd = open_line(s.device);
    if (fd < 0) return -1;
    fd = above_standard_descriptors(fd);
    if (fd < 0) return -1;

    int flags = fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK leaves the timing of reads to VMIN and VTIME below.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        std::fprintf(stderr, " Error in fcntl on serial port\n");
        close(fd);
        return -1;
    }
    tcflush(fd, TCIFLUSH);
    tcflush(fd, TCOFLUSH);

    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) {
        std::fprintf(stderr, "Sigwatch: tcgetattr error, errno=%d\n", errno);
        // Failing to read the old attributes is not fatal: setup goes on from an all-zero
        // structure.
        attributes = termios{};
    }
    attributes.c_cflag = serial_control_flags(s);
    speed_t speed = baud_code(s.speed);
    cfsetispeed(&attributes, speed);
    cfsetospeed(&attributes, speed);
    attributes.c_iflag = 0;
    attributes.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    attributes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN);
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    // TCSAFLUSH waits for pending output and discards unread input, so no bytes received under the
    // old settings reach the caller.
    if (tcsetattr(fd, TCSAFLUSH, &attributes) != 0) {
        std::fprintf(stderr, "Unable to set serial attributes\n");
        close(fd);
        return -1;
    }
    // This failure is only reported; the descriptor is still returned.
    if (tcgetattr(fd, &attributes) != 0) std::fprintf(stderr, "Sigwatch: tcgetattr error, errno=%d\n", errno);
    return fd;
}

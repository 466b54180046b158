/*
 * Checks how serial settings become terminal flags and how a device is opened and prepared. The
 * flag table tests the pure calculation, and the pseudo-terminal test reads the attributes back
 * from an opened line. getserialfd takes its settings as an argument or from the shared
 * serial_config, which the argument form also fills. The remaining tests cover devices that must
 * be refused and a process that could gain a controlling terminal.
 */
#include "common/serial_line.h"

#include "tests/support/pty_line.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The lowest free descriptor: unchanged across a call that leaks none.
int lowest_free_descriptor() {
    // dup returns the lowest free number, which is released again at once.
    int fd = dup(0);
    close(fd);
    return fd;
}

// Unsupported values fall back: speeds 0 and 14400 give 115200, 4 data bits give 8, and 3 stop
// bits give one. The words are matched in upper case, so "none" keeps CRTSCTS while "NONE" drops
// it, and "odd" sets no parity.
TEST(SerialLineTest, ControlFlagsFollowTheSettings) {
    struct row {
        serial_settings settings;
        tcflag_t expected;
    };
    const tcflag_t base = CREAD | CLOCAL;
    const row rows[] = {
        {{"", 0, 0, 0, "", ""}, base | B115200 | CS8 | CRTSCTS},
        {{"", 14400, 8, 1, "RTS_CTS", "NONE"}, base | B115200 | CS8 | CRTSCTS},
        {{"", 9600, 4, 0, "", ""}, base | B9600 | CS8 | CRTSCTS},
        {{"", 921600, 7, 2, "NONE", "ODD"}, base | B921600 | CS7 | CSTOPB | PARENB | PARODD},
        {{"", 1200, 5, 0, "none", "EVEN"}, base | B1200 | CS5 | CRTSCTS | PARENB},
        {{"", 57600, 6, 3, "NONE", "odd"}, base | B57600 | CS6},
        {{"", 50, 0, 0, "", ""}, base | B50 | CS8 | CRTSCTS},
    };
    for (const row& r : rows)
        EXPECT_EQ(serial_control_flags(r.settings), r.expected) << "speed " << r.settings.speed;
}

TEST(SerialLineTest, ThePseudoTerminalIsSetUpRawAndLosesItsOldFlags) {
    struct row {
        serial_settings settings;
        speed_t speed;
        bool two_stop_bits, rts_cts;
    };
    // A pseudo-terminal keeps speed, stop bits, flow control and PARODD; it always forces CS8
    // and clears PARENB, which the flag table above covers.
    const row rows[] = {
        {{"", 0, 0, 0, "", ""}, B115200, false, true},
        {{"", 14400, 0, 0, "", ""}, B115200, false, true},
        {{"", 9600, 0, 0, "", ""}, B9600, false, true},
        {{"", 230400, 7, 2, "NONE", "ODD"}, B230400, true, false},
    };
    for (const row& r : rows) {
        pty_line line;
        // Flags set before the open must not survive: the control flags are assigned.
        termios before{};
        tcgetattr(line.slave(), &before);
        before.c_cflag |= HUPCL | PARODD | CSTOPB;
        before.c_iflag |= ICRNL | IXON;
        // With a minimum of 5, a read would wait for five bytes, so the value must be reset.
        before.c_cc[VMIN] = 5;
        tcsetattr(line.slave(), TCSANOW, &before);

        serial_settings settings = r.settings;
        settings.device = line.path();
        stderr_capture errors;
        int fd = getserialfd(settings);
        EXPECT_EQ(errors.text(), "");
        // Numbers 0 to 2 belong to the standard streams and must not be taken by the line.
        ASSERT_GE(fd, 3);
        // The settings passed in are kept in the shared serial_config.
        EXPECT_EQ(serial_config.device, line.path());

        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        SCOPED_TRACE("speed " + std::to_string(r.settings.speed));
        EXPECT_EQ(cfgetospeed(&t), r.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.two_stop_bits);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, r.rts_cts);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_cflag & HUPCL, 0u);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, r.settings.parity == "ODD");
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), 0u);
        EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN), 0u);
        // With VMIN and VTIME both 0, a read returns at once with whatever has arrived.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        close(fd);
    }
}

TEST(SerialLineTest, UnusableDevicesGiveMinusOneWithTheirMessages) {
    scratch_dir dir;
    std::string regular = dir.write("ttyS0", "");
    // Fixes the mode whatever the umask is, since the message prints it: 0x8000 for a regular file
    // plus 0x1a4, which is octal 644, makes 0x81a4.
    chmod(regular.c_str(), 0644);
    const std::pair<std::string, std::string> rows[] = {
        {"", "Sigwatch: Serial device name not specified \n"},
        {dir.path("ttyS9"), "Sigwatch: Serial device does not exists \n Error Opening \n"},
        {regular, "Sigwatch: Serial device type 0x81a4, is wrong\n Error Opening \n"},
        // A character device that is no terminal: the set-up fails and the line is closed.
        {"/dev/null", "Sigwatch: tcgetattr error, errno=25\nUnable to set serial attributes\n"},
    };
    for (const auto& [device, message] : rows) {
        stderr_capture errors;
        // Taken after the capture has started, so descriptors held by the capture count equally
        // before and after the call.
        int free_before = lowest_free_descriptor();
        // The form without arguments reads the shared settings, which earlier tests have changed.
        serial_config = serial_settings{};
        serial_config.device = device;
        EXPECT_EQ(getserialfd(), -1) << device;
        EXPECT_EQ(lowest_free_descriptor(), free_before) << device;
        EXPECT_EQ(errors.text(), message) << device;
    }
}

TEST(SerialLineTest, TheLineNeverBecomesTheControllingTerminal) {
    pty_line line;
    // setsid fails in a process group leader, and a forked child is not one. The child also keeps
    // the new session and the closed input away from the test process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session leader without a terminal would take the first terminal it opens, and
        // with standard input closed a plain open would return descriptor 0.
        setsid();
        close(STDIN_FILENO);
        serial_settings settings;
        settings.device = line.path();
        int fd = getserialfd(settings);
        // The exit status tells the cases apart: 1 for a failed open or a standard stream number,
        // 2 for a controlling terminal. _exit skips the cleanup and buffers inherited from the
        // test process.
        if (fd < 3) _exit(1);
        // /dev/tty opens only in a process that has a controlling terminal, so success here is the
        // failure.
        if (open("/dev/tty", O_RDWR | O_CLOEXEC) >= 0) _exit(2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

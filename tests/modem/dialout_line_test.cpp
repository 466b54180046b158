/*
 * Tests the opening of a dial-out line and the relay that runs on it, with a pseudo-terminal in
 * place of the modem. The code under test opens the line by its path while the test holds the
 * master end, from which it can prepare the terminal settings and exchange bytes. Messages are
 * caught in a memory stream and compared as whole texts. In the relay test one thread does all
 * reading and writing at both outer ends while relay_loop runs in a second.
 */
#include "modem/dialout/dialout_line.h"
#include "modem/dialrelay/dialrelay.h"

#include "tests/support/pty_line.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Messages written to a stream, collected.
class message_stream {
public:
    // open_memstream keeps both addresses and fills them later. The two members are declared
    // before stream_, so their own initial values cannot overwrite what it stores.
    message_stream() : stream_(open_memstream(&text_, &size_)) {}
    ~message_stream() {
        // The close comes first, because it still writes to the buffer that is freed next.
        if (stream_) std::fclose(stream_);
        std::free(text_);
    }
    std::FILE* get() { return stream_; }
    std::string text() {
        // The pointer and size are only valid after a flush, and later writes may move the buffer.
        std::fflush(stream_);
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

TEST(DialoutLineTest, TheLineIsSetUpRawWithItsSpeedAndFlowControl) {
    struct row {
        std::int32_t speed;
        bool rts_cts;
        speed_t expected;
    };
    // Speeds 0 and 14400 both expect 115200, while 9600 and 57600 expect their own rate.
    const row rows[] = {{0, true, B115200}, {9600, false, B9600}, {57600, true, B57600}, {14400, true, B115200}};
    for (const row& r : rows) {
        pty_line line;
        termios before{};
        tcgetattr(line.master(), &before);
        // Turns on flags that the opening must clear, so that the checks below cannot pass just
        // because they were off from the start.
        before.c_cflag |= HUPCL | CSTOPB | PARENB;
        before.c_iflag |= ICRNL | IXON;
        tcsetattr(line.master(), TCSANOW, &before);

        message_stream messages;
        int fd = open_dialout_line(line.path(), r.speed, r.rts_cts, messages.get());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(messages.text(), "Initalising " + line.path() + " \n");
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        SCOPED_TRACE("speed " + std::to_string(r.speed));
        EXPECT_EQ(cfgetospeed(&t), r.expected);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, r.rts_cts);
        // One comparison covers both ways: CREAD and CLOCAL must be set, CSTOPB and HUPCL must be
        // clear.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | CSTOPB | HUPCL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        close(fd);
    }
}

TEST(DialoutLineTest, AnUnusableDeviceFailsWithItsMessages) {
    scratch_dir dir;
    std::string regular = dir.write("ttyS0", "");
    // The message prints the mode, so the permissions are fixed whatever the umask: 0x8000 for a
    // regular file plus octal 0644, which is 0x1a4, makes 0x81a4.
    chmod(regular.c_str(), 0644);
    const std::pair<std::string, std::string> rows[] = {
        {"", "ttyM: Serial device name not specified \n"},
        {dir.path("ttyMU1d"), "ttyM: Serial device does not exists \n Error Opening \n"},
        {regular, "ttyM: Serial device type 0x81a4, is wrong\n Error Opening \n"},
        {"/dev/null", "Initalising /dev/null \nUnable to set serial attributes\n"},
    };
    for (const auto& [device, text] : rows) {
        message_stream messages;
        // The null device is a character device and gets past the type check, but it has no
        // terminal attributes. That later failure has its own result, apart from -1.
        int expected = device == "/dev/null" ? dialout_line_unusable : -1;
        EXPECT_EQ(open_dialout_line(device, 0, true, messages.get()), expected) << device;
        EXPECT_EQ(messages.text(), text) << device;
        // The same without a stream prints nothing and fails the same way.
        EXPECT_EQ(open_dialout_line(device, 0, true, nullptr), expected) << device;
    }
}

// Moves bytes both ways through the relay at once, more than its buffers hold, then hangs up.
TEST(DialoutLineTest, TheRelayCarriesBothDirectionsByteForByte) {
    pty_line modem;
    int line = open_dialout_line(modem.path(), 0, false, nullptr);
    ASSERT_GE(line, 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int client = pair[0];
    int relay_side = pair[1];
    fcntl(relay_side, F_SETFL, O_NONBLOCK);
    std::thread relay([&] { relay_loop(relay_side, line); });

    // The fixed seed gives the same bytes in each run. Random bytes include control characters,
    // which a line not fully raw would change or swallow.
    std::mt19937 random(7);
    auto bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random());
        return s;
    };
    const std::string up = bytes(100000);    // client to modem
    const std::string down = bytes(70000);   // modem to client
    std::string got_up, got_down;
    std::size_t sent_up = 0, sent_down = 0;
    // Both outer ends must not block: a write stuck on a full buffer would keep this thread from
    // the reads that let the relay empty it.
    fcntl(client, F_SETFL, O_NONBLOCK);
    fcntl(modem.master(), F_SETFL, O_NONBLOCK);
    // Lost bytes then end in a failed comparison instead of an endless loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((got_up.size() < up.size() || got_down.size() < down.size()) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{client, POLLIN, 0}, {modem.master(), POLLIN, 0}};
        // Asks for POLLOUT only while bytes are left; a writable descriptor with nothing to send
        // would make poll return at once and the loop spin.
        if (sent_up < up.size()) fds[0].events |= POLLOUT;
        if (sent_down < down.size()) fds[1].events |= POLLOUT;
        poll(fds, 2, 100);
        char buffer[8192];
        ssize_t n;
        // Reads are tried whatever poll reported; with nothing there they return -1 and are passed
        // over.
        if ((n = read(client, buffer, sizeof buffer)) > 0) got_down.append(buffer, n);
        if ((n = read(modem.master(), buffer, sizeof buffer)) > 0) got_up.append(buffer, n);
        // Small pieces, so that writes and reads interleave with the relay's own.
        if (sent_up < up.size() && (n = write(client, up.data() + sent_up, std::min<std::size_t>(3000, up.size() - sent_up))) > 0)
            sent_up += n;
        if (sent_down < down.size() &&
            (n = write(modem.master(), down.data() + sent_down, std::min<std::size_t>(1500, down.size() - sent_down))) > 0)
            sent_down += n;
    }
    // Compares inside EXPECT_TRUE so that a failure prints the counts and not the random bytes.
    EXPECT_TRUE(got_up == up) << got_up.size() << " of " << up.size() << " bytes to the modem";
    EXPECT_TRUE(got_down == down) << got_down.size() << " of " << down.size() << " bytes to the client";

    // Closing the client is what ends relay_loop, so it must come before the join. The relay's own
    // two descriptors stay open until its thread is done.
    close(client);
    relay.join();
    close(relay_side);
    close(line);
}

}  // namespace

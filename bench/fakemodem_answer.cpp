// The fake modem's answer time for one AT command on its pty, beside a bare pty echo that
// writes the same answer for every read, measured in the same run.
#include "platform/fakemodem/fake_modem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string command = "AT+CSQ\r\n";
// The answer is 21 bytes long. Only this length is used to decide that a round is over, so it has
// to match what the modem sends with echo off: a longer reply would leave bytes for the next round
// to count, a shorter one would run into the poll timeout.
const std::string answer = "\r\n+CSQ: 15,99\r\n\r\nOK\r\n";

int open_user(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode stops the terminal layer from echoing input, holding it back until a line ends and
    // translating CR and LF, any of which would change the bytes being counted.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Round trips of the command, each waited for; the times in microseconds.
std::vector<double> round_trips(int fd, int rounds) {
    std::vector<double> times;
    char buffer[256];
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
            throw std::runtime_error("write failed");
        std::size_t got = 0;
        // A pty may deliver the answer in pieces, so the reads are added up until all 21 bytes are
        // in; the clock covers the write and all of these waits.
        while (got < answer.size()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("no answer");
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) got += static_cast<std::size_t>(n);
        }
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

struct figures {
    double median, p99;
};

// Sorts its own copy and picks by index, so the list must not be empty. With 50 rounds the median
// is element 25 and p99 is element 49, the slowest; with 5000 they are 2500 and 4950.
figures summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

// A pty whose master answers every read with the same bytes, from its own thread.
struct bare_echo {
    bare_echo() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("posix_openpt");
        char name[128];
        ptsname_r(master, name, sizeof name);
        path = name;
        // The user end is opened before the thread starts and closed after it has ended, because a
        // Linux pty master reports a hang-up once no user end is open.
        user = open_user(path);
        worker = std::thread([this] {
            char buffer[256];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                // The 100 ms limit makes the thread look at the stop flag again even when no input
                // comes.
                if (poll(&p, 1, 100) <= 0) continue;
                if (read(master, buffer, sizeof buffer) > 0) {
                    [[maybe_unused]] ssize_t n = write(master, answer.data(), answer.size());
                }
            }
        });
    }
    ~bare_echo() {
        // The flag must be set before the join, or the worker would never leave its loop; the
        // descriptors are closed last because the worker still uses the master until then.
        stop = true;
        worker.join();
        close(user);
        close(master);
    }
    int master = -1, user = -1;
    std::string path;
    std::atomic<bool> stop{false};
    std::thread worker;
};

}  // namespace

int main(int argc, char** argv) {
    bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    int rounds = smoke ? 50 : 5000;

    fake_modem_options options;
    options.keep_transcript = false;
    fake_modem modem(options);
    int user = open_user(modem.slave_path());
    // Echo off first, so that the answers are the same bytes as the baseline's.
    const std::string quiet = "ATE0\r\n";
    std::string got;
    if (write(user, quiet.data(), quiet.size()) != static_cast<ssize_t>(quiet.size())) return 1;
    // The reply may still contain the echoed command and may be split anywhere, so the text is
    // collected and searched for its final OK instead of being counted.
    while (got.find("OK\r\n") == std::string::npos) {
        pollfd p{user, POLLIN, 0};
        char buffer[64];
        if (poll(&p, 1, 5000) <= 0) return 1;
        ssize_t n = read(user, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    // These rounds are a warm-up whose times are dropped: 6 in a smoke run, 501 in a full one.
    round_trips(user, rounds / 10 + 1);
    figures fake = summarise(round_trips(user, rounds));
    close(user);

    bare_echo echo;
    round_trips(echo.user, rounds / 10 + 1);
    figures bare = summarise(round_trips(echo.user, rounds));

    std::printf("fake modem AT+CSQ round trip: median %.1f us, p99 %.1f us (%d rounds)\n", fake.median, fake.p99,
                rounds);
    std::printf("bare pty echo (baseline):     median %.1f us, p99 %.1f us\n", bare.median, bare.p99);
    std::printf("ratio (median): %.2f\n", fake.median / bare.median);
    return 0;
}

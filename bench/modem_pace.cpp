// The modem worker's pace against the fake modem, at a small time scale.
//
// Runs itself inside the appliance sandbox with the fake modem on /dev/ttyS0 and /bin/modemio
// on it. Two figures:
// - the worker's time per message of a job (between the fake modem's acceptance of two
//   consecutive messages), beside the fixed waits of one number (1 s after AT+CMGS, 1 s
//   after the text, 1 s before the result is read, and the main loop's 1-s pass), slept by
//   this process at the same scale; the difference is what the worker adds to the waits;
// - the time from a send request on UDP 20202 to the first "AT+CMGS" on the line, beside the
//   time from writing that line straight to the pty to the fake modem taking it.
//
//   bench_modem_pace [--smoke]
#include "sandboxed_bench.h"
#include "common/time_scale.h"
#include "platform/fakemodem/fake_modem.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr const char* scale_text = "0.02";
constexpr double fixed_waits_per_number = 4;   // seconds at scale 1

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int udp_socket(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(static_cast<std::uint16_t>(port));
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && port != 0 && bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_job(const std::string& path) {
    std::string datagram = path;
    datagram.resize(100, '\0');
    int fd = udp_socket(0);
    sockaddr_in worker{};
    worker.sin_family = AF_INET;
    worker.sin_port = htons(20202);
    worker.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&worker), sizeof worker);
    close(fd);
}

// Waits for a "P_JB" record from the worker on the record port.
bool wait_ready(int records, double seconds) {
    auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    char record[256];
    while (clock_type::now() < deadline) {
        timeval tv{0, 100000};
        setsockopt(records, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ssize_t got = recv(records, record, sizeof record, 0);
        if (got >= 4 && std::memcmp(record, "P_JB", 4) == 0) return true;
    }
    return false;
}

void write_job(const std::string& path, int numbers) {
    std::string content("pace");
    content.resize(160, '\0');
    for (int i = 0; i < numbers; ++i) {
        std::string number = "+49170" + std::to_string(1000 + i);
        number.resize(50, '\0');
        content += number;
    }
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return;
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

int run_inside(bool smoke) {
    setenv("SMSROUTER_TIME_SCALE", scale_text, 1);
    fake_modem_options options;
    options.link_path = "/dev/ttyS0";
    options.keep_transcript = true;
    fake_modem modem(options);
    int records = udp_socket(20206);
    if (records < 0) return 1;

    pid_t worker = fork();
    if (worker == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl("/bin/modemio", "/bin/modemio", "/dev/ttyS0", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!wait_ready(records, 60)) {
        std::fprintf(stderr, "bench_modem_pace: the worker did not get ready\n");
        kill(worker, SIGKILL);
        return 1;
    }

    // Time per message of one job.
    const int numbers = smoke ? 3 : 25;
    write_job("/tmp/pacejob", numbers);
    send_job("/tmp/pacejob");
    bool done = wait_ready(records, 60);
    std::vector<submission> sent = modem.sent();
    std::vector<double> gaps;
    for (std::size_t i = 1; i < sent.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(sent[i].time - sent[i - 1].time).count());
    std::vector<double> waits;
    for (int i = 0; i < (smoke ? 2 : 10); ++i) {
        auto start = clock_type::now();
        for (int w = 0; w < static_cast<int>(fixed_waits_per_number); ++w) scaled_sleep(1);
        waits.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    if (!done || gaps.empty()) {
        std::fprintf(stderr, "bench_modem_pace: the job was not sent (%zu messages)\n", sent.size());
        kill(worker, SIGKILL);
        return 1;
    }

    // From a send request to the first AT+CMGS, one-number jobs in a row.
    std::vector<double> to_command, bare;
    const int requests = smoke ? 2 : 15;
    int line = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    for (int i = 0; i < requests; ++i) {
        std::string path = "/tmp/pacereq" + std::to_string(i);
        write_job(path, 1);
        std::size_t from = modem.transcript().size();
        auto start = clock_type::now();
        send_job(path);
        if (!modem.wait_for("RX AT+CMGS=", std::chrono::seconds(10), from)) break;
        to_command.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        wait_ready(records, 10);
        // The baseline: the same line written straight to the pty while the worker is idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        from = modem.transcript().size();
        start = clock_type::now();
        if (write(line, "AT\r", 3) != 3) break;
        if (!modem.wait_for("RX AT", std::chrono::seconds(10), from)) break;
        bare.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (line >= 0) close(line);

    double per_message = median(gaps), fixed = median(waits);
    std::printf("modem worker pace at time scale %s, %d numbers%s\n", scale_text, numbers,
                smoke ? " (smoke run)" : "");
    std::printf("%-52s %9.2f ms\n", "time per message (median gap between acceptances)", per_message);
    std::printf("%-52s %9.2f ms\n", "baseline: the fixed waits of one number, slept", fixed);
    std::printf("%-52s %9.2f ms   ratio %.3f (target <= 1.1)\n", "added by the worker", per_message - fixed,
                per_message / fixed);
    if (to_command.empty() || bare.empty()) {
        std::fprintf(stderr, "bench_modem_pace: no send request reached the line\n");
    } else {
        std::printf("%-52s %9.3f ms\n", "send request to the first AT+CMGS (median)", median(to_command));
        std::printf("%-52s %9.3f ms   ratio %.1f\n", "baseline: a line written straight to the pty", median(bare),
                    median(to_command) / median(bare));
    }
    kill(worker, SIGTERM);
    waitpid(worker, nullptr, 0);
    return to_command.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::sandboxed_main(argc, argv, "bench_modem_pace", {}, run_inside); }

// The daemons under load: four SMS clients (UDP 20205) and four configuration clients (UDP
// 32000) at work together for a bounded time, each sending its next request as soon as the
// last is answered. Per channel: requests a second, median and p99 latency, beside bare UDP echo
// servers (one per channel) answering the same eight clients; and the daemons' resident size before and
// after the run.
//
// Runs itself inside the appliance sandbox with cfgmgrd and smshubd (the modem worker's
// stand-in behind it).
//
//   bench_load [--smoke]
#include "echo_server.h"
#include "sandboxed_bench.h"
#include "sms_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int clients_per_channel = 4;

// A configuration client: one 1024-byte request, one 1024-byte reply.
class config_client {
public:
    explicit config_client(int port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~config_client() { close(fd_); }
    bool request(const char* text) {
        char out[1024] = {};
        std::strncpy(out, text, sizeof out - 1);
        char in[1025];
        return send(fd_, out, sizeof out, 0) == 1024 && recv(fd_, in, sizeof in, 0) > 0;
    }

private:
    int fd_ = -1;
};

struct channel_result {
    long requests = 0;
    double per_second = 0, median_us = 0, p99_us = 0;
    bool failed = false;
};

// Runs every client function in a thread of its own until the time is up; each function is
// one request and answers whether it was answered. Results per group of clients.
std::vector<channel_result> run_load(double seconds,
                                     const std::vector<std::vector<std::function<bool()>>>& groups) {
    std::atomic<bool> stop{false};
    std::vector<std::vector<std::vector<double>>> samples(groups.size());
    std::vector<std::vector<char>> failures(groups.size());
    std::vector<std::thread> threads;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        samples[g].resize(groups[g].size());
        failures[g].assign(groups[g].size(), 0);
        for (std::size_t c = 0; c < groups[g].size(); ++c) {
            threads.emplace_back([&, g, c] {
                while (!stop.load(std::memory_order_relaxed)) {
                    auto start = clock_type::now();
                    if (!groups[g][c]()) {
                        failures[g][c] = 1;
                        return;
                    }
                    std::chrono::duration<double, std::micro> took = clock_type::now() - start;
                    samples[g][c].push_back(took.count());
                }
            });
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();

    std::vector<channel_result> results;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<double> all;
        channel_result r;
        for (std::size_t c = 0; c < groups[g].size(); ++c) {
            all.insert(all.end(), samples[g][c].begin(), samples[g][c].end());
            r.failed = r.failed || failures[g][c] != 0;
        }
        std::sort(all.begin(), all.end());
        r.requests = static_cast<long>(all.size());
        r.per_second = static_cast<double>(all.size()) / seconds;
        if (!all.empty()) {
            auto at = [&](double q) { return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))]; };
            r.median_us = at(0.5);
            r.p99_us = at(0.99);
        }
        results.push_back(r);
    }
    return results;
}

pid_t start_daemon(const char* path) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void print_channel(const char* what, const channel_result& r) {
    std::printf("%-34s %9.0f req/s   median %8.2f us   p99 %9.2f us\n", what, r.per_second, r.median_us,
                r.p99_us);
}

int run_inside(bool smoke) {
    pid_t cfgmgrd = start_daemon("/bin/cfgmgrd");
    pid_t smshubd = start_daemon("/bin/smshubd");
    sms_client probe;
    config_client config_probe(32000);
    bool ready = false;
    for (int i = 0; i < 500 && !ready; ++i)
        ready = probe.request("get-sms total-entries phone_book^|^", 0.05).has_value() &&
                config_probe.request("get user-id");
    if (!ready) {
        std::fprintf(stderr, "bench_load: the daemons did not answer\n");
        kill(cfgmgrd, SIGKILL);
        kill(smshubd, SIGKILL);
        return 1;
    }
    // One echo server per channel, as each channel has a daemon of its own.
    int sms_echo_port = 0, cfg_echo_port = 0;
    pid_t sms_echo_server = bench::start_echo_server(sms_echo_port);
    pid_t cfg_echo_server = bench::start_echo_server(cfg_echo_port);
    const long cfg_rss_before = rss_kib(cfgmgrd), sms_rss_before = rss_kib(smshubd);

    std::vector<std::unique_ptr<sms_client>> sms, sms_echo;
    std::vector<std::unique_ptr<config_client>> cfg, cfg_echo;
    std::vector<std::function<bool()>> sms_load, cfg_load, sms_echo_load, cfg_echo_load;
    const std::string sms_command = "get-sms total-entries phone_book^|^";
    for (int i = 0; i < clients_per_channel; ++i) {
        sms.push_back(std::make_unique<sms_client>());
        cfg.push_back(std::make_unique<config_client>(32000));
        sms_echo.push_back(std::make_unique<sms_client>(sms_echo_port));
        cfg_echo.push_back(std::make_unique<config_client>(cfg_echo_port));
        sms_client* s = sms.back().get();
        config_client* c = cfg.back().get();
        sms_client* se = sms_echo.back().get();
        config_client* ce = cfg_echo.back().get();
        sms_load.push_back([s, &sms_command] { return s->request(sms_command, 5).has_value(); });
        cfg_load.push_back([c] { return c->request("get user-id"); });
        // The echo clients send what the real ones send: two datagrams for an SMS command.
        sms_echo_load.push_back([se, &sms_command] { return se->request(sms_command, 5).has_value(); });
        cfg_echo_load.push_back([ce] { return ce->request("get user-id"); });
    }
    const double seconds = smoke ? 0.5 : 10.0;
    std::vector<channel_result> real = run_load(seconds, {sms_load, cfg_load});
    std::vector<channel_result> bare = run_load(seconds, {sms_echo_load, cfg_echo_load});
    const long cfg_rss_after = rss_kib(cfgmgrd), sms_rss_after = rss_kib(smshubd);

    std::printf("load: %d SMS and %d configuration clients for %.1f s%s\n", clients_per_channel,
                clients_per_channel, seconds, smoke ? " (smoke run)" : "");
    print_channel("SMS channel (20205)", real[0]);
    print_channel("configuration channel (32000)", real[1]);
    print_channel("baseline: echo, SMS-shaped", bare[0]);
    print_channel("baseline: echo, config-shaped", bare[1]);
    std::printf("%-34s SMS %.2f   configuration %.2f\n", "median ratio to the echo", real[0].median_us / bare[0].median_us,
                real[1].median_us / bare[1].median_us);
    std::printf("%-34s cfgmgrd %ld -> %ld KiB   smshubd %ld -> %ld KiB\n", "resident size before -> after",
                cfg_rss_before, cfg_rss_after, sms_rss_before, sms_rss_after);

    kill(sms_echo_server, SIGKILL);
    kill(cfg_echo_server, SIGKILL);
    kill(cfgmgrd, SIGTERM);
    kill(smshubd, SIGTERM);
    waitpid(sms_echo_server, nullptr, 0);
    waitpid(cfg_echo_server, nullptr, 0);
    waitpid(cfgmgrd, nullptr, 0);
    waitpid(smshubd, nullptr, 0);
    const bool failed = real[0].failed || real[1].failed || bare[0].failed || bare[1].failed;
    if (failed) std::fprintf(stderr, "bench_load: a request went unanswered\n");
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::sandboxed_main(argc, argv, "bench_load", {"--standin", "modemio"}, run_inside); }

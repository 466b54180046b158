// The SMS command channel's round trip beside a bare UDP echo on loopback.
//
// Runs itself inside the appliance sandbox with smshubd on its stubs. The figure is the round
// trip of "get-sms total-entries phone_book^|^" (an answer from memory after the reply file is
// emptied), sent as its two datagrams by this process, which waits for each reply. The baseline
// is an echo server in a process of its own (recvfrom, sendto) answering one datagram of the
// command's size. A second line shows an unknown verb ("ERROR"): the framing's own cost.
// The client, smshubd and the echo server share one CPU, so that both figures are the cost of
// the work and its context switches; wake-ups across CPUs, which the scheduler places
// differently for each server, would otherwise decide the ratio.
//
//   bench_sms_round_trip [--smoke]
#include "echo_server.h"
#include "sandboxed_bench.h"
#include "sms_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct timing {
    double median_us;
    double p99_us;
};

// Runs the round trips alternately, so that each sees the same machine state, and times each.
std::vector<timing> measure(int rounds, const std::vector<std::function<bool()>>& round_trips) {
    std::vector<std::vector<double>> samples(round_trips.size());
    for (auto& s : samples) s.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        for (std::size_t k = 0; k < round_trips.size(); ++k) {
            auto start = std::chrono::steady_clock::now();
            if (!round_trips[k]()) {
                std::fprintf(stderr, "bench_sms_round_trip: a round trip failed\n");
                std::exit(1);
            }
            std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            samples[k].push_back(took.count());
        }
    }
    std::vector<timing> results;
    for (auto& s : samples) {
        std::sort(s.begin(), s.end());
        auto at = [&](double q) { return s[static_cast<std::size_t>(q * static_cast<double>(s.size() - 1))]; };
        results.push_back({at(0.5), at(0.99)});
    }
    return results;
}

void print_line(const char* what, timing t) {
    std::printf("%-46s median %8.2f us   p99 %8.2f us\n", what, t.median_us, t.p99_us);
}

// Keeps this process and its children on the first CPU it may use.
void stay_on_one_cpu() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

int run_inside(bool smoke) {
    stay_on_one_cpu();
    pid_t daemon = fork();
    if (daemon == 0) {
        execl("/bin/smshubd", "/bin/smshubd", static_cast<char*>(nullptr));
        _exit(127);
    }
    sms_client client;
    bool ready = false;
    for (int i = 0; i < 500 && !ready; ++i) ready = client.request("get-sms trigger sms^|^", 0.05).has_value();
    if (!ready) {
        std::fprintf(stderr, "bench_sms_round_trip: smshubd did not answer\n");
        kill(daemon, SIGKILL);
        return 1;
    }
    int echo_port = 0;
    pid_t echo = bench::start_echo_server(echo_port);
    if (echo < 0) {
        kill(daemon, SIGKILL);
        return 1;
    }
    sms_client echo_client(echo_port);

    const std::string command = "get-sms total-entries phone_book^|^";
    const std::string unknown = "bogus-verb x^|^";
    const std::string same_size(command.size(), 'x');
    const int rounds = smoke ? 300 : 20000;
    const int warm_up = smoke ? 20 : 1000;
    auto sms = [&] { return client.request(command, 5) == "0"; };
    auto framing = [&] { return client.request(unknown, 5) == "ERROR"; };
    auto bare = [&] { return echo_client.send_raw(same_size) && echo_client.receive(5) == same_size; };

    measure(warm_up, {bare, sms, framing});
    std::vector<timing> t = measure(rounds, {bare, sms, framing});
    timing echo_time = t[0], sms_time = t[1], framing_time = t[2];

    std::printf("SMS command round trip, %d rounds%s\n", rounds, smoke ? " (smoke run)" : "");
    print_line("get-sms total-entries phone_book^|^", sms_time);
    print_line("baseline: bare UDP echo, same size", echo_time);
    std::printf("%-46s %.2f (target: within 2x)\n", "ratio of the medians", sms_time.median_us / echo_time.median_us);
    print_line("unknown verb (framing only)", framing_time);
    std::printf("%-46s %.2f\n", "ratio of the medians", framing_time.median_us / echo_time.median_us);

    kill(echo, SIGKILL);
    kill(daemon, SIGTERM);
    waitpid(echo, nullptr, 0);
    waitpid(daemon, nullptr, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::sandboxed_main(argc, argv, "bench_sms_round_trip", {}, run_inside); }

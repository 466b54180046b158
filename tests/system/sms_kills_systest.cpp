// The SMS server, its modem worker and the outbox database under kill -9 while messages are
// sent: the real programs on the fake modem, the test as their watchdog. Every message the
// server accepted reaches the modem; only a worker killed between the modem's acceptance and its
// own bookkeeping may send one again, and every API job's status says it was done.
#include "tests/smshubd/support/send_requests.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using file_text::read_file;

constexpr int command_port = 20205;
constexpr double kill_phase = 20;   // seconds of sends under kills
constexpr double drain_time = 60;   // seconds for the accepted messages to go out afterwards
constexpr int first_api_id = 1;
constexpr int api_ids = 400;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A program of the system started as the watchdog starts it, its output in /var/tmp.
pid_t start_program(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string log = "/var/tmp/" + path.substr(path.rfind('/') + 1) + ".out";
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// One command on the SMS channel: its length, then the text, from one socket; the reply, or
// nothing when none came in time.
std::optional<std::string> command(const std::string& text, double timeout = 2) {
    test_net::datagram_socket client(0);
    if (!client.send_to(command_port, std::to_string(text.size())) || !client.send_to(command_port, text)) {
        return std::nullopt;
    }
    return client.receive(timeout);
}

// The messages the fake modem sent: "<number> <text>" and how often.
std::map<std::string, int> modem_sent() {
    std::map<std::string, int> sent;
    std::string log = read_file("/var/run/fakemodem/ttyS0.log");
    for (std::size_t at = 0; (at = log.find("\nSMS ", at)) != std::string::npos;) {
        at += 5;
        std::size_t end = log.find('\n', at);
        ++sent[log.substr(at, end - at)];
    }
    return sent;
}

std::vector<std::string> job_files_left() {
    std::vector<std::string> left;
    if (DIR* dir = opendir("/tmp")) {
        while (dirent* entry = readdir(dir)) {
            // Requests that were never answered may stay: their sender was told nothing.
            std::string name = entry->d_name;
            if (name.starts_with("file") && !name.starts_with("fileKs")) left.push_back(name);
        }
        closedir(dir);
    }
    return left;
}

TEST(SmsKills, EveryAcceptedMessageReachesTheModem) {
    hub::write_status_file(first_api_id, api_ids, 3);
    pid_t database = start_program("/bin/msgstore");
    pid_t server = start_program("/bin/smshubd");
    ASSERT_TRUE(polling::wait_until([] { return command("get-sms trigger sms^|^", 0.2).has_value(); }, 20));

    std::mt19937 random(20205);
    std::uniform_real_distribution<double> kill_gap(0.5, 3.0);
    std::vector<std::string> accepted;  // "<number> <text>"
    std::vector<int> accepted_api;      // their message ids
    int worker_kills = 0;
    int server_kills = 0;
    int kills = 0;
    double end = now() + kill_phase;
    double next_kill = now() + kill_gap(random);
    for (int serial = 1; now() < end; ++serial) {
        // Reap whatever ended: killed programs and the workers they left.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (now() >= next_kill) {
            next_kill = now() + kill_gap(random);
            ++kills;
            switch (random() % 3) {
            case 0:
                kill(server, SIGKILL);
                ++server_kills;
                ++worker_kills;  // the next server kills the worker it finds
                sleep_seconds(0.1);
                server = start_program("/bin/smshubd");
                break;
            case 1: {
                pid_t worker = static_cast<pid_t>(std::atoi(read_file("/var/run/modemio_pid_file").c_str()));
                if (worker > 0 && kill(worker, SIGKILL) == 0) ++worker_kills;
                break;
            }
            default:
                kill(database, SIGKILL);
                sleep_seconds(0.1);
                database = start_program("/bin/msgstore");
            }
        }
        std::string number = "+4915550" + std::to_string(10000 + serial);
        std::string text = "message " + std::to_string(serial);
        bool api = serial % 3 == 0 && serial / 3 <= api_ids;
        std::string path = "/tmp/fileKs" + std::to_string(100000 + serial);
        if (api) path += "-" + std::to_string(serial / 3);
        hub::write_request(path, {.text = text, .numbers = std::vector<std::string>{number}});
        std::optional<std::string> reply = command(std::string("send-sms ") + (api ? "api " : "") + path);
        if (reply && (reply->empty() || *reply == "OK")) {
            accepted.push_back(number + " " + text);
            if (api) accepted_api.push_back(serial / 3);
        }
        sleep_seconds(0.15);
    }

    // The watchdog's last word: both daemons run, and the accepted messages go out.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (kill(server, 0) != 0) server = start_program("/bin/smshubd");
    if (kill(database, 0) != 0) database = start_program("/bin/msgstore");
    ASSERT_GT(accepted.size(), 30u);
    bool all_sent = polling::wait_until(
        [&] {
            std::map<std::string, int> sent = modem_sent();
            return std::all_of(accepted.begin(), accepted.end(), [&](const std::string& m) { return sent.contains(m); });
        },
        drain_time);

    std::map<std::string, int> sent = modem_sent();
    int lost = 0;
    int twice = 0;
    for (const std::string& m : accepted) {
        lost += sent.contains(m) ? 0 : 1;
        twice += sent.contains(m) && sent[m] > 1 ? sent[m] - 1 : 0;
    }
    std::printf("kills %d (workers %d), accepted %zu, lost %d, sent again %d, drained in %.1f s\n", kills,
                worker_kills, accepted.size(), lost, twice, now() - end);
    for (const auto& [m, n] : sent) {
        if (n > 1) std::printf("  sent %d times: %s\n", n, m.c_str());
    }
    // Every API job's status says it was done, also when the worker's report went to a killed
    // server (the worker keeps its last report for the server's next start).
    sleep_seconds(1);
    int not_done = 0;
    for (int id : accepted_api) not_done += hub::recorded_status(id, first_api_id) == 0 ? 0 : 1;
    std::printf("API jobs accepted %zu, not reported done %d\n", accepted_api.size(), not_done);
    EXPECT_EQ(not_done, 0);
    EXPECT_TRUE(all_sent);
    EXPECT_EQ(lost, 0);
    EXPECT_LE(twice, worker_kills);
    EXPECT_TRUE(polling::wait_until([] { return job_files_left().empty(); }, 10)) << job_files_left().size();
    for (int i = 1; i <= 9; ++i) {
        for (const hub::queued_record& r : hub::queued_records("/var/Jobs/Pending_Jobs_" + std::to_string(i))) {
            EXPECT_EQ(r.tag, "<JB/SRT>");
        }
    }
    kill(server, SIGKILL);
    kill(database, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

}  // namespace

// The whole system under faults. Two senders and a configuration client work while one of
// cfgmgrd, smshubd, modemio and msgstore, chosen at random, is killed with kill -9 every 0.5 to
// 4 s and comes back as the system brings it back: the watchdog (svcwatch, one pass a second)
// restarts smshubd and msgstore, the server respawns its worker, and the run restarts cfgmgrd.
// Then /var is full for a while, and has room again, as sends and settings go on arriving.
//
// At the end no accepted message is lost or missing from the sent items; a message goes out
// twice only where a worker died between the modem's acceptance and its own note of it (at most
// once per worker death); the journal and every settings file are whole and name the value last
// answered "SUCCESS" (or one sent after it that got no answer). A message whose job may have been
// built while /var was full is excused from the sent items: the server logs that record's loss.
//
// Every run prints its seed; SMSROUTER_FAULT_SEED repeats that run's kill schedule.
#include "sms_client.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/support/child_process.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"
#include "tests/support/full_tmpfs.h"
#include "tests/support/polling.h"
#include "tests/support/process_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using file_text::exists;
using file_text::read_file;
using polling::wait_until;

const std::string transcript_path = "/var/run/fakemodem/ttyS0.log";
const std::string outbox_path = "/var/Outbox/admin_outbox.dat";
const std::string journal_path = "/var/config/buildrun";
constexpr int config_port = 32000;
constexpr int worker_port = 20202;  // bound once the worker runs
constexpr int api_ids = 2000;
constexpr auto kill_phase = std::chrono::seconds(35);
constexpr auto full_phase = std::chrono::seconds(8);
constexpr auto room_phase = std::chrono::seconds(4);
const char* const daemons[] = {"cfgmgrd", "smshubd", "modemio", "msgstore"};
constexpr double drain_bound = 30;  // seconds for the accepted messages to go out at the end

// Where the run is; the clients note it with each request.
enum class stage { kills, full, room };

void pause_ms(int low, int high, std::mt19937& random) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(random)));
}

// ---- the senders ----

struct message {
    std::string text;                  // unique over the run
    std::vector<std::string> numbers;  // typed numbers, each must get it
    bool accepted = false;             // answered "" (handed to the worker) or "OK" (queued)
    bool after_room = false;           // asked for once /var had room again
};

// Sender 1 sends plain jobs, sender 2 send-API jobs, every third with two numbers, until told
// to stop. Every request has a socket of its own, so a late answer is never taken for the
// next request's.
void send_messages(int sender, const std::atomic<stage>& now, const std::atomic<bool>& stop, std::vector<message>& out) {
    std::mt19937 random(static_cast<unsigned>(sender));
    for (int serial = 1; !stop; ++serial) {
        message m;
        m.text = "sender " + std::to_string(sender) + " message " + std::to_string(serial);
        for (int i = 0, n = serial % 3 == 0 ? 2 : 1; i < n; ++i) {
            m.numbers.push_back("+49" + std::to_string(sender) + std::to_string(100000 + 2 * serial + i));
        }
        bool api = sender == 2 && serial <= api_ids;
        std::string path = "/tmp/req" + std::to_string(sender) + "_" + std::to_string(serial);
        if (api) path += "-" + std::to_string(serial);
        hub::write_request(path, {.text = m.text, .numbers = m.numbers});
        m.after_room = now == stage::room;
        sms_client client;
        std::optional<std::string> reply = client.request((api ? "send-sms api " : "send-sms ") + path, 1);
        m.accepted = reply && (reply->empty() || *reply == "OK");
        out.push_back(std::move(m));
        // Together the two ask for about as many messages as the modem sends.
        pause_ms(500, 1500, random);
    }
}

// ---- the configuration client ----

// A value a setting keeps: the first line of a one-value file (no key) or a key of a key=value file.
struct field {
    std::string path;
    std::string key;
};

struct setting {
    std::string head;  // the request's words before its values, which key its journal line
    std::vector<field> fields;
};

const std::vector<setting> settings = {
    {"set admin http-timeout", {{"/var/config/httptimeout", ""}}},
    {"set admin from-email", {{"/var/config/admin_from_emailid", ""}}},
    {"set wan-lb ping", {{"/var/config/lb_config", "ping-count"}, {"/var/config/lb_config", "ping-timeout"}}},
    {"set admin smtp-server", {{"/var/config/admin_email.conf", "host"}, {"/var/config/admin_email.conf", "port"}}},
};

std::string value_for(int serial, std::size_t field) { return std::to_string(serial * 10 + static_cast<int>(field) + 1); }

std::string request_line(std::size_t which, int serial) {
    std::string line = settings[which].head;
    for (std::size_t f = 0; f < settings[which].fields.size(); ++f) line += " " + value_for(serial, f);
    return line;
}

enum class answer { success, error, none };

struct config_request {
    std::size_t setting;
    int serial;
    answer got;
};

void set_values(const std::atomic<bool>& stop, std::vector<config_request>& out) {
    std::mt19937 random(3);
    for (int serial = 1; !stop; ++serial) {
        std::size_t which = random() % settings.size();
        test_net::datagram_socket client(0);
        std::optional<std::string> reply;
        if (client.send_to(config_port, request_line(which, serial))) reply = client.receive(1);
        answer got = answer::none;
        if (reply) got = std::string(reply->c_str()) == "SUCCESS" ? answer::success : answer::error;
        out.push_back({which, serial, got});
        pause_ms(50, 200, random);
    }
}

std::optional<std::string> stored_value(const field& f) {
    if (!exists(f.path)) return std::nullopt;
    std::string text = read_file(f.path);
    if (f.key.empty()) return text.substr(0, text.find('\n'));
    std::string head = f.key + "=";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.starts_with(head)) return line.substr(head.size());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return std::nullopt;
}

// What is wrong with the form of a settings file: a one-value file is one line, a key=value
// file whole lines of a key and '=', each key once.
std::string file_fault(const field& f) {
    if (!exists(f.path)) return "";
    std::string text = read_file(f.path);
    if (f.key.empty()) {
        std::size_t end = text.find('\n');
        return end == std::string::npos || end + 1 == text.size() ? "" : f.path + " holds more than its one line";
    }
    if (!text.empty() && text.back() != '\n') return f.path + " ends in a torn line";
    std::set<std::string> keys;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) return f.path + " holds the line \"" + line + "\"";
        if (!keys.insert(line.substr(0, equals)).second) return f.path + " holds " + line.substr(0, equals) + " twice";
        at = end + 1;
    }
    return "";
}

// ---- the modem's side ----

// Each "SMS <number> <text>" line of the fake modem's transcript: its line index, number, text.
struct modem_send {
    std::size_t line;
    std::string number, text;
};

std::size_t transcript_length() {
    std::string text = read_file(transcript_path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<modem_send> modem_sends() {
    std::vector<modem_send> sends;
    std::string text = read_file(transcript_path);
    std::size_t index = 0;
    for (std::size_t at = 0; at < text.size(); ++index) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = text.substr(at, end - at);
        std::size_t blank = line.find(' ', 4);
        if (line.starts_with("SMS ") && blank != std::string::npos) {
            sends.push_back({index, line.substr(4, blank - 4), line.substr(blank + 1)});
        }
        at = end + 1;
    }
    return sends;
}

// Job files of the server ("/tmp/file" and six characters, an API job's id after them) left in /tmp.
int job_files_left() {
    int left = 0;
    if (DIR* dir = opendir("/tmp")) {
        while (dirent* entry = readdir(dir)) left += std::string_view(entry->d_name).starts_with("file") ? 1 : 0;
        closedir(dir);
    }
    return left;
}

bool server_answers() {
    sms_client client;
    return client.request("get-sms total-entries groups^|^", 0.3).has_value();
}

// The clients' threads, told to stop and joined however the test body ends.
class client_threads {
public:
    ~client_threads() { stop(); }
    template <class... Args>
    void start(Args&&... args) {
        threads_.emplace_back(std::forward<Args>(args)...);
    }
    void stop() {
        stop_ = true;
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }
    const std::atomic<bool>& stopping() const { return stop_; }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class SystemFaults : public ::testing::Test {
protected:
    void SetUp() override {
        seed_ = process_view::fault_seed();
        random_.seed(seed_);
        hub::write_status_file(1, api_ids, 1);
        for (const setting& s : settings) {
            for (const field& f : s.fields) initial_.push_back(stored_value(f));
        }
        initial_journal_ = read_file(journal_path);
        start_cfgmgrd();
        watchdog_pass();
        ASSERT_TRUE(wait_until([this] { return everything_up(); }, 20));
    }

    void TearDown() override {
        for (const char* name : {"smshubd", "modemio", "msgstore", "smsforward"}) {
            if (pid_t pid = process_view::pid_of(name); pid > 0) kill(pid, SIGKILL);
        }
    }

    void start_cfgmgrd() {
        cfgmgrd_.start(test_child::launch("/bin/cfgmgrd")
                           .stdout_to(test_child::stream::file("/var/log/cfgmgrd.out"))
                           .stderr_to(test_child::stream::file("/var/log/cfgmgrd.out")));
    }

    // One pass of the service watchdog, as the appliance runs it.
    void watchdog_pass() {
        test_child::child_process pass(test_child::launch("/bin/svcwatch")
                                           .stdout_to(test_child::stream::file("/var/log/svcwatch.out"))
                                           .stderr_to(test_child::stream::file("/var/log/svcwatch.out")));
        pass.wait_exit(20);
    }

    bool everything_up() {
        note_worker();
        return cfgmgrd_.running() && process_view::udp_port_bound(config_port) && server_answers() &&
               process_view::udp_port_bound(worker_port) && process_view::pid_of("msgstore") > 0;
    }

    // Notes the worker that runs now: every worker that ends is one that died.
    void note_worker() {
        if (pid_t worker = process_view::pid_of("modemio"); worker > 0) workers_.insert(worker);
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    void kill_one() {
        const char* victim = daemons[pick(0, 3)];
        if (std::string_view(victim) == "cfgmgrd") {
            if (!cfgmgrd_.running()) return;
            cfgmgrd_.kill_now();
            cfgmgrd_back_ = clock_type::now() + std::chrono::milliseconds(pick(200, 1000));
        } else if (pid_t pid = process_view::pid_of(victim); pid <= 0 || kill(pid, SIGKILL) != 0) {
            return;
        }
        ++kills_[victim];
    }

    // The kills, each daemon brought back as the system brings it back.
    void run_kills() {
        auto end = clock_type::now() + kill_phase;
        auto next_kill = clock_type::now() + std::chrono::milliseconds(pick(500, 4000));
        auto next_pass = clock_type::now() + std::chrono::seconds(1);
        while (clock_type::now() < end) {
            note_worker();
            if (clock_type::now() >= next_kill) {
                kill_one();
                next_kill = clock_type::now() + std::chrono::milliseconds(pick(500, 4000));
            }
            if (!cfgmgrd_back_ && !cfgmgrd_.running()) {
                faults_.push_back("cfgmgrd ended by itself");
                cfgmgrd_back_ = clock_type::now();
            }
            if (cfgmgrd_back_ && clock_type::now() >= *cfgmgrd_back_) {
                start_cfgmgrd();
                cfgmgrd_back_.reset();
            }
            if (clock_type::now() >= next_pass) {
                watchdog_pass();
                next_pass = clock_type::now() + std::chrono::seconds(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (cfgmgrd_back_ || !cfgmgrd_.running()) start_cfgmgrd();
        cfgmgrd_back_.reset();
        everyone_back_ = wait_until(
            [this] {
                watchdog_pass();
                return everything_up();
            },
            20, std::chrono::milliseconds(200));
    }

    // /var full while the clients go on, then room again.
    void run_full_var() {
        {
            full_tmpfs::reserve_growth(transcript_path, 4 << 20);
            full_tmpfs var("/var");
            ASSERT_TRUE(var.shrunk());
            sent_before_full_ = transcript_length();
            var.fill();
            now_ = stage::full;
            watch_for(full_phase);
            var.make_room();
        }
        now_ = stage::room;
        watch_for(room_phase);
    }

    void watch_for(std::chrono::seconds length) {
        for (auto end = clock_type::now() + length; clock_type::now() < end;) {
            note_worker();
            watchdog_pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    // Whether every accepted message reached each of its numbers at the modem.
    bool all_sent() const {
        std::set<std::pair<std::string, std::string>> sent;
        for (const modem_send& s : modem_sends()) sent.emplace(s.number, s.text);
        for (const std::vector<message>* from : {&sender1_, &sender2_}) {
            for (const message& m : *from) {
                for (const std::string& n : m.numbers) {
                    if (m.accepted && !sent.contains({n, m.text})) return false;
                }
            }
        }
        return true;
    }

    // The accepted messages that went out, owed a sent-items record or excused from it: a job that
    // may have been built while /var was full (asked for before it had room again and first sent
    // after it filled) has none, and the server logs that.
    struct sent_items_duty {
        std::vector<const message*> owed, excused;
    };
    sent_items_duty sent_items_due() const {
        std::map<std::string, std::size_t> first_line;
        for (const modem_send& s : modem_sends()) first_line.emplace(s.text, s.line);
        sent_items_duty duty;
        for (const std::vector<message>* from : {&sender1_, &sender2_}) {
            for (const message& m : *from) {
                auto sent = first_line.find(m.text);
                if (!m.accepted || sent == first_line.end()) continue;
                (!m.after_room && sent->second >= sent_before_full_ ? duty.excused : duty.owed).push_back(&m);
            }
        }
        return duty;
    }

    std::vector<std::string> missing_sent_items(const std::vector<const message*>& owed) const {
        std::vector<std::string> missing;
        std::optional<std::vector<hub::sent_item>> items = hub::sent_items(outbox_path);
        if (!items) return {outbox_path + " does not read as whole messages"};
        std::set<std::string> texts;
        for (const hub::sent_item& item : *items) texts.insert(item.text);
        for (const message* m : owed) {
            if (!texts.contains(m->text)) missing.push_back(m->text);
        }
        return missing;
    }

    void check_messages() {
        std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> copies;
        for (const modem_send& s : modem_sends()) copies[{s.number, s.text}].push_back(s.line);
        std::set<std::pair<std::string, std::string>> asked;
        int accepted = 0, unanswered = 0, lost = 0, twice = 0;
        for (const std::vector<message>* from : {&sender1_, &sender2_}) {
            for (const message& m : *from) {
                accepted += m.accepted ? 1 : 0;
                unanswered += m.accepted ? 0 : 1;
                for (const std::string& n : m.numbers) {
                    asked.emplace(n, m.text);
                    const std::vector<std::size_t>& lines = copies[{n, m.text}];
                    if (lines.empty() && m.accepted) {
                        ++lost;
                        faults_.push_back("accepted and never sent: \"" + m.text + "\" to " + n);
                    }
                    if (lines.size() > 1) {
                        twice += static_cast<int>(lines.size()) - 1;
                        std::printf("sent %zu times: \"%s\" to %s\n", lines.size(), m.text.c_str(), n.c_str());
                    }
                }
            }
        }
        for (const auto& [sent, lines] : copies) {
            if (!asked.contains(sent)) {
                faults_.push_back("the modem sent \"" + sent.second + "\" to " + sent.first + ", which nobody asked for");
            }
        }
        int worker_deaths = static_cast<int>(workers_.size()) - (process_view::pid_of("modemio") > 0 ? 1 : 0);
        sent_items_duty duty = sent_items_due();
        std::vector<std::string> missing = missing_sent_items(duty.owed);
        for (const std::string& text : missing) faults_.push_back("sent and missing from the sent items: \"" + text + "\"");
        std::size_t excused_missing = missing_sent_items(duty.excused).size();
        std::printf("messages: %d accepted, %d unanswered; lost %d; sent again %d (worker deaths %d); missing from the sent items %zu of %zu, and %zu of %zu built while /var "
                    "was full; job files left in /tmp: %d\n",
                    accepted, unanswered, lost, twice, worker_deaths, missing.size(),
                    duty.owed.size(), excused_missing, duty.excused.size(), job_files_left());
        EXPECT_GT(accepted, 40);
        // A worker that dies between the modem's acceptance and its note of it sends that one again.
        EXPECT_LE(twice, worker_deaths);
    }

    // Each field of a setting holds the value last answered "SUCCESS" or one sent after it that
    // got no answer; the journal's line of the setting the same.
    void check_settings() {
        std::string journal = read_file(journal_path);
        if (!journal.empty() && journal.back() != '\n') faults_.push_back("the journal ends in a torn line");
        int answered[3] = {};
        for (const config_request& r : config_) ++answered[static_cast<int>(r.got)];
        std::size_t first_field = 0;
        for (std::size_t which = 0; which < settings.size(); ++which) {
            const setting& s = settings[which];
            std::set<std::optional<std::string>> journal_lines = {journal_line(initial_journal_, s.head)};
            std::vector<std::set<std::optional<std::string>>> values;
            for (std::size_t f = 0; f < s.fields.size(); ++f) values.push_back({initial_[first_field + f]});
            for (const config_request& r : config_) {
                if (r.setting != which || r.got == answer::error) continue;
                if (r.got == answer::success) {
                    journal_lines.clear();
                    for (auto& v : values) v.clear();
                }
                journal_lines.insert(request_line(which, r.serial));
                for (std::size_t f = 0; f < s.fields.size(); ++f) values[f].insert(value_for(r.serial, f));
            }
            std::optional<std::string> line = journal_line(journal, s.head);
            if (!journal_lines.contains(line)) {
                faults_.push_back("the journal's line of \"" + s.head + "\" is \"" + line.value_or("(none)") +
                                  "\", not the value last answered SUCCESS");
            }
            for (std::size_t f = 0; f < s.fields.size(); ++f) {
                const field& fd = s.fields[f];
                if (std::string fault = file_fault(fd); !fault.empty()) faults_.push_back(fault);
                std::optional<std::string> stored = stored_value(fd);
                if (!values[f].contains(stored)) {
                    faults_.push_back(fd.path + (fd.key.empty() ? "" : " " + fd.key) + " holds \"" +
                                      stored.value_or("(none)") + "\", not the value last answered SUCCESS");
                }
            }
            first_field += s.fields.size();
        }
        std::printf("settings: %d answered SUCCESS, %d an error, %d no answer\n", answered[0], answered[1], answered[2]);
        EXPECT_GT(answered[0], 20);
    }

    // The journal's one line of the setting (nothing when it has none); a second line is a fault.
    std::optional<std::string> journal_line(const std::string& journal, const std::string& head) {
        std::optional<std::string> found;
        for (std::size_t at = 0; at < journal.size();) {
            std::size_t end = journal.find('\n', at);
            std::string line = journal.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.starts_with(head + " ")) {
                if (found) faults_.push_back("the journal holds \"" + head + "\" twice");
                found = line;
            }
            at = end == std::string::npos ? journal.size() : end + 1;
        }
        return found;
    }

    unsigned seed_ = 0;
    std::mt19937 random_;
    test_child::child_process cfgmgrd_;
    std::optional<clock_type::time_point> cfgmgrd_back_;
    std::set<pid_t> workers_;
    std::map<std::string, int> kills_;
    bool everyone_back_ = false;
    std::atomic<stage> now_{stage::kills};
    std::size_t sent_before_full_ = 0;
    std::vector<std::optional<std::string>> initial_;
    std::string initial_journal_;
    std::vector<message> sender1_, sender2_;
    std::vector<config_request> config_;
    std::vector<std::string> faults_;
};

TEST_F(SystemFaults, NoAcceptedMessageOrAnsweredSettingIsLostUnderKillsAndAFullVar) {
    client_threads clients;
    clients.start(send_messages, 1, std::cref(now_), std::cref(clients.stopping()), std::ref(sender1_));
    clients.start(send_messages, 2, std::cref(now_), std::cref(clients.stopping()), std::ref(sender2_));
    clients.start(set_values, std::cref(clients.stopping()), std::ref(config_));
    run_kills();
    run_full_var();
    clients.stop();
    std::printf("kills: cfgmgrd %d, smshubd %d, modemio %d, msgstore %d\n", kills_["cfgmgrd"], kills_["smshubd"],
                kills_["modemio"], kills_["msgstore"]);
    ASSERT_TRUE(everyone_back_) << "the daemons did not all come back after the kills";

    bool drained = wait_until(
        [this] {
            note_worker();
            return all_sent();
        },
        drain_bound, std::chrono::milliseconds(200));
    if (!drained) faults_.push_back("the accepted messages did not all go out within the drain");
    // The database takes the records it was not handed at its next sweep.
    wait_until([this] { return missing_sent_items(sent_items_due().owed).empty(); }, 10, std::chrono::milliseconds(200));
    if (!cfgmgrd_.running()) faults_.push_back("cfgmgrd ended by itself");
    check_messages();
    check_settings();
    std::string text;
    for (const std::string& f : faults_) text += f + "\n";
    EXPECT_TRUE(faults_.empty()) << faults_.size() << " faults (seed " << seed_ << "):\n" << text;
}

}  // namespace

// The SMS server under kill -9: a stream of local, group and send-API requests and a load
// balancer taking queued jobs, while smshubd, modemio and msgstore are killed at random moments
// and restarted as the watchdog (smshubd, msgstore) and the server (modemio) restart them. At the
// end every accepted message went out once to each of its numbers, through the modem or the
// balancer, its outbox entry and API status say which, and the stores are whole.
//
// The one duplicate a user has to accept is a number whose copy the modem accepted just before
// its worker was killed, before the worker could note it: the worker sends it again (once per
// such kill). The test prints every such duplicate and allows no other.
//
// SMSROUTER_FAULT_SEED repeats a run; the seed of each run is printed. SMSROUTER_FAULT_VICTIMS
// (names of the three daemons, by default all) narrows the kills down when a run fails.
#include "common/byte_codec.h"
#include "common/loopback_socket.h"
#include "sms_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using file_text::exists;
using file_text::read_file;
using file_text::write_file;
using polling::wait_until;
using clock_type = std::chrono::steady_clock;

const std::string transcript_path = "/var/run/fakemodem/ttyS0.log";
const std::string status_path = "/var/config/api_stat.st";
const std::string outbox_path = "/var/Outbox/admin_outbox.dat";
const std::string group_name = "team";
const std::vector<std::string> members = {"+4930001", "+4930002", "+4930003"};
constexpr int api_ids = 200;        // status records 1 .. api_ids
constexpr std::int16_t queued_status = 1;
constexpr std::int16_t done_status = 0;
constexpr std::int16_t slave_status = 6;
constexpr std::int16_t in_progress_status = 2;
constexpr int balancer_slave = 1;  // the slave the balancer names in its reports

enum class kind { local, group, api };

// One send request of the stream.
struct message {
    kind how = kind::local;
    std::string text;                  // unique over the run
    std::vector<std::string> numbers;  // every number it must reach
    int api_id = 0;
    bool accepted = false;             // the server answered the request
    std::string reply;                 // "OK" (queued) or empty (handed to the worker)
};

// The daemons the watchdog keeps running.
class watched_daemon {
public:
    explicit watched_daemon(std::string name) : name_(std::move(name)) {}
    void start() {
        child_.start(test_child::launch("/bin/" + name_)
                         .stdout_to(test_child::stream::file("/var/log/" + name_ + ".out"))
                         .stderr_to(test_child::stream::file("/var/log/" + name_ + ".out")));
        up_ = true;
    }
    void kill_now() {
        child_.kill_now();
        up_ = false;
    }
    bool up() const { return up_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    test_child::child_process child_;
    bool up_ = false;
};

// Whether the process exists and has not ended.
bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The pid of the running process of that name, or -1.
pid_t pid_of(const std::string& name) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string stat = read_file("/proc/" + std::string(entry->d_name) + "/stat");
        std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
        if (stat.substr(open + 1, close - open - 1) == name && stat[close + 2] != 'Z') found = pid;
    }
    closedir(proc);
    return found;
}

// The lines of the fake modem's transcript.
std::vector<std::string> transcript_lines() {
    std::vector<std::string> lines;
    std::string text = read_file(transcript_path);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A request file: user char[50], text char[160], then the tagged lists.
void write_request(const std::string& path, const message& m) {
    std::string bytes(210, '\0');
    std::memcpy(bytes.data(), "admin", 5);
    std::memcpy(bytes.data() + 50, m.text.data(), m.text.size());
    auto list = [&bytes](std::string_view tag, const std::string& items) {
        bytes += tag;
        append_int32(bytes, static_cast<std::int32_t>(items.size()));
        bytes += items;
    };
    if (m.how == kind::group) {
        list("NUMBER:", m.numbers.back() + "^|^");
        list("GROUP:", group_name + "^|^");
    } else {
        std::string items;
        for (const std::string& n : m.numbers) items += n + "^|^";
        list("NUMBER:", items);
    }
    write_file(path, bytes);
}

void write_status_file() {
    std::string file(4, '\0');
    for (int id = 1; id <= api_ids; ++id) {
        std::string record(60, '\0');
        store_int32(record.data(), id);
        store_int16(record.data() + 4, queued_status);
        file += record;
    }
    write_file(status_path, file);
}

std::optional<int> api_status(int id) {
    std::string file = read_file(status_path);
    std::size_t at = 4 + 60 * static_cast<std::size_t>(id - 1);
    if (at + 60 > file.size() || load_int32(file.data() + at) != id) return std::nullopt;
    return load_int16(file.data() + at + 4);
}

// The sent-items records that wait for their job's take.
std::vector<std::string> waiting_records() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/var/Outbox")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.starts_with("sending_")) names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

bool any_waiting_record() { return !waiting_records().empty(); }

// One entry of the administrator's outbox file.
struct outbox_entry {
    std::int32_t slave;
    std::string destinations;
    std::string text;
};

// The entries of the outbox file, or nothing when it does not read as whole records.
std::optional<std::vector<outbox_entry>> outbox_entries() {
    std::vector<outbox_entry> entries;
    if (!exists(outbox_path)) return entries;
    std::string file = read_file(outbox_path);
    if (file.size() < 4) return std::nullopt;
    std::int32_t count = load_int32(file.data());
    std::size_t at = 4;
    for (std::int32_t i = 0; i < count; ++i) {
        if (at + 12 > file.size()) return std::nullopt;
        std::int32_t length = load_int32(file.data() + at);
        std::int32_t slave = load_int32(file.data() + at + 8);
        at += 12;
        if (length < 0 || at + static_cast<std::size_t>(length) > file.size()) return std::nullopt;
        std::string body = file.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        std::size_t first = body.find("^|^");
        std::size_t second = first == std::string::npos ? first : body.find("^|^", first + 3);
        if (second == std::string::npos) return std::nullopt;
        entries.push_back({slave, body.substr(0, first), body.substr(first + 3, second - first - 3)});
    }
    if (at != file.size()) return std::nullopt;
    return entries;
}

// What is wrong with a queue file: it must hold whole records (a 108-byte header with its tag,
// then the request) and, once every job went out, none.
std::string queue_file_fault(const std::string& path) {
    std::string bytes = read_file(path);
    std::size_t records = 0;
    for (std::size_t at = 0; at < bytes.size(); ++records) {
        if (at + 108 > bytes.size() || std::string_view(bytes.data() + at, 8) != "<JB/SRT>") {
            return path + ": a torn record at byte " + std::to_string(at);
        }
        std::int32_t length = load_int32(bytes.data() + at + 12);
        if (length < 0 || at + 108 + static_cast<std::size_t>(length) > bytes.size()) {
            return path + ": a record past the end at byte " + std::to_string(at);
        }
        at += 108 + static_cast<std::size_t>(length);
    }
    return records == 0 ? "" : path + ": " + std::to_string(records) + " records left after the drain";
}

// Whether a socket is bound to the UDP port (its local address, the second column).
bool udp_port_bound(int port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    std::istringstream table(read_file("/proc/net/udp"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string slot, local;
        if (words >> slot >> local && local.ends_with(hex)) return true;
    }
    return false;
}

// The load balancer: asks for queued jobs on 20207, "sends" them through its slave (the test
// records what each job names) and reports each job once, in its next request, as the real
// balancer does.
class balancer {
public:
    balancer() : fd_(bind_loopback_udp(0)) {}
    ~balancer() {
        if (fd_ >= 0) close(fd_);
    }

    // One request (with the report of the last job taken); true when a job was answered. The
    // report goes only to a server that has bound its port, or it would be lost on the way.
    bool step() {
        if (!udp_port_bound(20207)) return false;
        std::string request = "LB_OK request";
        if (report_) request += " " + std::to_string(*report_) + " 127.0.0.9:" + std::to_string(balancer_slave);
        report_.reset();
        sockaddr_in server = loopback_address(20207);
        if (sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 300) != 1) return false;
        char buffer[129] = {};
        ssize_t got = recv(fd_, buffer, 128, 0);
        if (got <= 0) return false;
        std::string answer(buffer, strnlen(buffer, static_cast<std::size_t>(got)));
        int id = 0;
        if (answer.ends_with("api")) {
            answer.resize(answer.size() - 3);
            std::size_t dash = answer.rfind('-');
            if (dash != std::string::npos) id = std::atoi(answer.c_str() + dash + 1);
        }
        std::string job = read_file(answer);
        if (job.size() < 160) {
            faults.push_back("the balancer was handed " + answer + ", which holds no job");
        } else {
            std::string text(job.data(), strnlen(job.data(), 160));
            for (std::size_t at = 160; at + 50 <= job.size(); at += 50) {
                sent.emplace_back(std::string(job.data() + at, strnlen(job.data() + at, 50)), text);
            }
            unlink(answer.c_str());
        }
        report_ = id;
        return true;
    }

    std::vector<std::pair<std::string, std::string>> sent;  // number, text
    std::vector<std::string> faults;

private:
    int fd_;
    std::optional<int> report_;
};

std::optional<std::string> command(std::string_view text, double seconds = 2) {
    sms_client client;
    return client.request(text, seconds);
}

bool server_answers() { return command("get-sms total-entries groups^|^", 0.3).has_value(); }

// One submission the modem logged: its transcript line, number and text.
struct modem_send {
    std::size_t line;
    std::string number, text;
};

std::vector<modem_send> modem_sends() {
    std::vector<modem_send> sends;
    std::vector<std::string> lines = transcript_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t blank = lines[i].find(' ', 4);
        if (lines[i].starts_with("SMS ") && blank != std::string::npos) {
            sends.push_back({i, lines[i].substr(4, blank - 4), lines[i].substr(blank + 1)});
        }
    }
    return sends;
}

class SmsKill : public ::testing::Test {
protected:
    void SetUp() override {
        seed_ = static_cast<unsigned>(std::random_device{}());
        if (const char* given = std::getenv("SMSROUTER_FAULT_SEED")) seed_ = static_cast<unsigned>(std::atol(given));
        std::printf("seed %u\n", seed_);
        random_.seed(seed_);
        if (const char* given = std::getenv("SMSROUTER_FAULT_VICTIMS")) victims_ = given;

        write_status_file();
        // Every submission takes a moment, so the worker is busy and requests wait in the queue,
        // where the load balancer takes some of them.
        write_file("/var/run/fakemodem/ttyS0.ctl", "fail AT+CMGS delay:0.1 0\n");
        msgstore_.start();
        smshubd_.start();
        ASSERT_TRUE(wait_until(server_answers, 20));
        ASSERT_TRUE(wait_until([] { return udp_port_bound(20202); }, 20));

        // The group and its contacts, saved as the configuration save does.
        std::string pairs;
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::string name = "member" + std::to_string(i + 1);
            ASSERT_EQ(command("add-sms phone_book " + name + "^|^" + members[i] + "^|^^|^"), "SUCCESS");
            pairs += name + "^|^" + members[i] + "^|^";
        }
        ASSERT_EQ(command("add-sms groups " + group_name + "^|^" + pairs), "SUCCESS");
        ASSERT_EQ(command("save-address-book ^|^"), "SUCCESS");
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool may_kill(const std::string& name) const { return victims_.find(name) != std::string::npos; }

    // The watchdog's restart. A new server kills the worker of the old one as it starts: that
    // is when that worker ends.
    void restart(watched_daemon& daemon) {
        pid_t old_worker = &daemon == &smshubd_ ? pid_of("modemio") : -1;
        daemon.start();
        if (old_worker > 0) {
            wait_until([old_worker] { return !alive(old_worker); }, 5);
            worker_kills_.push_back(transcript_lines().size());
        }
    }

    // Kills one daemon at random; the watchdog restarts smshubd and msgstore a moment later.
    void kill_one() {
        int victim = pick(0, 2);
        auto restart_later = [this](watched_daemon& daemon) {
            daemon.kill_now();
            restarts_.emplace_back(&daemon, clock_type::now() + std::chrono::milliseconds(pick(200, 1500)));
            ++kills_[daemon.name()];
        };
        if (victim == 0 && smshubd_.up() && may_kill("smshubd")) {
            restart_later(smshubd_);
        } else if (victim == 1 && msgstore_.up() && may_kill("msgstore")) {
            restart_later(msgstore_);
        } else if (pid_t worker = pid_of("modemio"); victim == 2 && worker > 0 && may_kill("modemio")) {
            kill(worker, SIGKILL);
            worker_kills_.push_back(transcript_lines().size());
            ++kills_["modemio"];
        }
    }

    // Sends one request of a random kind and notes whether the server answered it.
    void send_one() {
        message m;
        m.how = static_cast<kind>(pick(0, 2));
        m.text = "fault message " + std::to_string(messages_.size() + 1);
        int typed = pick(1, 2);
        for (int i = 0; i < typed; ++i) m.numbers.push_back("+4940" + std::to_string(next_number_++));
        if (m.how == kind::group) {
            m.numbers.resize(1);
            m.numbers.insert(m.numbers.begin(), members.begin(), members.end());
        }
        std::string path = "/tmp/fileFt" + std::to_string(messages_.size() % 10000);
        while (path.size() < 15) path += "x";
        if (m.how == kind::api) {
            m.api_id = next_api_++;
            path += "-" + std::to_string(m.api_id);
        }
        write_request(path, m);
        std::optional<std::string> reply = command((m.how == kind::api ? "send-sms api " : "send-sms ") + path, 1);
        m.accepted = reply.has_value();
        m.reply = reply.value_or("");
        messages_.push_back(m);
    }

    void run_stream(std::chrono::seconds length) {
        const auto end = clock_type::now() + length;
        auto next_kill = clock_type::now() + std::chrono::milliseconds(pick(800, 2000));
        while (clock_type::now() < end && next_api_ <= api_ids) {
            for (auto it = restarts_.begin(); it != restarts_.end();) {
                if (clock_type::now() < it->second) {
                    ++it;
                    continue;
                }
                restart(*it->first);
                it = restarts_.erase(it);
            }
            if (clock_type::now() >= next_kill) {
                kill_one();
                next_kill = clock_type::now() + std::chrono::milliseconds(pick(800, 2500));
            }
            if (!smshubd_.up()) {
                // Nobody answers requests meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            lb_.step();
            send_one();
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(50, 250)));
        }
        for (auto& [daemon, when] : restarts_) restart(*daemon);
        restarts_.clear();
    }

    // Waits until every accepted message reached each of its numbers; false after the time-out.
    bool drain(double seconds) {
        write_file("/var/run/fakemodem/ttyS0.ctl", "clear\n");
        bool drained = wait_until(
            [this] {
                lb_.step();
                std::set<std::pair<std::string, std::string>> sent(lb_.sent.begin(), lb_.sent.end());
                for (const modem_send& s : modem_sends()) sent.emplace(s.number, s.text);
                for (const message& m : messages_) {
                    for (const std::string& n : m.numbers) {
                        if (m.accepted && !sent.contains({n, m.text})) return false;
                    }
                }
                return true;
            },
            seconds);
        // The balancer takes what is left, and the last job's report goes out too.
        while (lb_.step()) {
        }
        lb_.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The worker writes a job's API status after its last copy went out.
        wait_until(
            [this] {
                return std::none_of(messages_.begin(), messages_.end(), [](const message& m) {
                    return m.how == kind::api && m.accepted && api_status(m.api_id) == in_progress_status;
                });
            },
            10);
        return drained;
    }

    // A further copy is the worker's resend when the copy before it is the one the modem accepted
    // last before (or while) its worker was killed, and it follows that kill.
    bool resent_after_kill(const std::vector<std::size_t>& sms_lines, std::size_t first, std::size_t second) const {
        for (std::size_t kill_at : worker_kills_) {
            std::size_t low = std::min(first, kill_at), high = std::max(first, kill_at);
            bool adjacent = std::none_of(sms_lines.begin(), sms_lines.end(),
                                         [&](std::size_t s) { return s != first && s >= low && s < high; });
            if (adjacent && second >= kill_at) return true;
        }
        return false;
    }

    // Every message went once to each number (accepted ones at least once), its outbox entry
    // names who sent it and its API status says the same; one never sent has no outbox entry.
    void check_messages() {
        std::map<std::string, const message*> by_text;
        for (const message& m : messages_) by_text[m.text] = &m;
        std::vector<std::size_t> sms_lines;
        std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> modem_copies;
        for (const modem_send& s : modem_sends()) {
            sms_lines.push_back(s.line);
            modem_copies[{s.number, s.text}].push_back(s.line);
            auto found = by_text.find(s.text);
            if (found == by_text.end() || std::find(found->second->numbers.begin(), found->second->numbers.end(),
                                                    s.number) == found->second->numbers.end()) {
                faults_.push_back("the modem sent \"" + s.text + "\" to " + s.number + ", which nobody asked for");
            }
        }
        std::map<std::pair<std::string, std::string>, int> balancer_copies;
        for (const auto& sent : lb_.sent) ++balancer_copies[sent];
        std::optional<std::vector<outbox_entry>> outbox = outbox_entries();
        if (!outbox) faults_.push_back(outbox_path + " does not read as whole records");

        const char* kind_names[] = {"local", "group", "API"};
        for (const message& m : messages_) {
            bool through_modem = false, through_balancer = false;
            std::string never_sent;
            for (const std::string& n : m.numbers) {
                const std::vector<std::size_t>& copies = modem_copies[{n, m.text}];
                int by_balancer = balancer_copies[{n, m.text}];
                int total = static_cast<int>(copies.size()) + by_balancer;
                through_modem = through_modem || !copies.empty();
                through_balancer = through_balancer || by_balancer > 0;
                if (total == 0 && m.accepted) never_sent += " " + n;
                if (total <= 1) continue;
                // Each further copy must be the resend after a kill of its own.
                bool resends = by_balancer == 0;
                std::string where;
                for (std::size_t i = 0; i < copies.size(); ++i) {
                    where += (i == 0 ? " " : ", ") + std::to_string(copies[i] + 1);
                    if (i + 1 < copies.size()) resends = resends && resent_after_kill(sms_lines, copies[i], copies[i + 1]);
                }
                std::string what = "\"" + m.text + "\" to " + n;
                if (resends) {
                    tolerated_.push_back(what + " (transcript lines" + where + ")");
                } else {
                    faults_.push_back(std::to_string(total) + " copies (" + std::to_string(copies.size()) +
                                      " by the modem, " + std::to_string(by_balancer) + " by the balancer): " + what);
                }
            }
            if (!never_sent.empty()) {
                faults_.push_back("accepted (" +
                                  (m.reply.empty() ? std::string("handed to the worker") : "\"" + m.reply + "\"") +
                                  ") and never sent: \"" + m.text + "\" (" + kind_names[static_cast<int>(m.how)] +
                                  ") to" + never_sent);
            }
            if (!through_modem && !through_balancer) {
                // A message that never went out must not show as sent.
                if (outbox && std::any_of(outbox->begin(), outbox->end(), [&](const outbox_entry& e) { return e.text == m.text; })) {
                    faults_.push_back("never sent, yet in the outbox: \"" + m.text + "\"");
                }
                continue;
            }
            std::string sender = through_balancer ? "the balancer" : "the modem";
            if (outbox) {
                int entries = 0;
                for (const outbox_entry& e : *outbox) {
                    if (e.text != m.text) continue;
                    ++entries;
                    if (e.slave != (through_balancer ? balancer_slave : 0)) {
                        faults_.push_back("the outbox names slave " + std::to_string(e.slave) + " for \"" + m.text +
                                          "\", sent by " + sender);
                    }
                }
                if (entries != 1) {
                    faults_.push_back(std::to_string(entries) + " outbox entries for \"" + m.text + "\", sent by " +
                                      sender + (m.accepted ? "" : " (its request got no answer)"));
                }
            }
            if (m.how == kind::api) {
                std::optional<int> status = api_status(m.api_id);
                int expected = through_balancer ? slave_status : done_status;
                if (status != expected) {
                    faults_.push_back("API id " + std::to_string(m.api_id) + " (\"" + m.text + "\", sent by " + sender +
                                      ") has status " + (status ? std::to_string(*status) : "none") + ", not " +
                                      std::to_string(expected));
                }
            }
        }
    }

    // The address book still holds the group and its members, every queue file holds whole
    // records, none left, and no sent-items record still waits for a job's take.
    void check_stores() {
        for (const std::string& name : waiting_records()) faults_.push_back("a sent-items record is left waiting: " + name);
        if (command("get-sms total-entries phone_book^|^") != std::to_string(members.size()) ||
            command("get-sms total-entries groups^|^") != "1") {
            faults_.push_back("the address book lost its contacts or its group");
        }
        std::vector<std::string> queues = {"/var/Jobs/PerModem_PendingJob"};
        for (int i = 1; i <= 9; ++i) queues.push_back("/var/Jobs/Pending_Jobs_" + std::to_string(i));
        for (const std::string& path : queues) {
            if (!exists(path)) continue;
            if (std::string fault = queue_file_fault(path); !fault.empty()) faults_.push_back(fault);
        }
    }

    void report() {
        int accepted = 0;
        for (const message& m : messages_) accepted += m.accepted ? 1 : 0;
        std::printf("%zu requests, %d accepted; kills: smshubd %d, modemio %d, msgstore %d; %zu sent by the balancer\n",
                    messages_.size(), accepted, kills_["smshubd"], kills_["modemio"], kills_["msgstore"],
                    lb_.sent.size());
        for (const std::string& t : tolerated_) std::printf("resent after its worker was killed: %s\n", t.c_str());
        std::vector<std::string> faults = lb_.faults;
        faults.insert(faults.end(), faults_.begin(), faults_.end());
        std::string text;
        for (const std::string& f : faults) text += f + "\n";
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults (seed " << seed_ << "):\n" << text;
    }

    std::vector<std::string> faults_;

private:
    unsigned seed_ = 0;
    std::mt19937 random_;
    std::string victims_ = "smshubd modemio msgstore";
    watched_daemon msgstore_{"msgstore"}, smshubd_{"smshubd"};
    balancer lb_;
    std::vector<message> messages_;
    std::vector<std::size_t> worker_kills_;  // transcript line counts when a worker ended by a kill
    std::vector<std::pair<watched_daemon*, clock_type::time_point>> restarts_;
    std::map<std::string, int> kills_;
    std::vector<std::string> tolerated_;
    int next_api_ = 1, next_number_ = 100;
};

TEST_F(SmsKill, EveryAcceptedMessageGoesOutOnceWhileTheDaemonsAreKilled) {
    run_stream(std::chrono::seconds(25));
    ASSERT_TRUE(wait_until(server_answers, 20));
    if (!drain(30)) faults_.push_back("the queue did not drain within 30 s");
    // A done job's sent-items record goes to the database at the worker's next report, which a
    // worker restarted by the last kills makes once it is up.
    wait_until([] { return !any_waiting_record(); }, 15);
    check_messages();
    check_stores();
    report();
}

}  // namespace

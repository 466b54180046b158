/*
 * Keeps the table that decides who sends the next job. Both settings readers pass slave lines to
 * one parser, which checks a line before it writes the slot. lb_get_next_slave first asks
 * check_slave_ages for a slave that is due for a trial, and compares loads only when there is
 * none. The back-off and alive calls set the last_change, age and retries values which that check
 * reads at the next choice. Two text builders turn the same table into the status files.
 */
#include "delivery/jobspread/slave_table.h"

#include "common/file_cut.h"
#include "common/file_replace.h"
#include "common/text_lines.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace jobspread {

namespace {

// Lines are taken in 256-byte buffers: at most 255 bytes, the line end cut.
constexpr std::size_t line_size = 256;
constexpr long long pending_record_size = 3328;
constexpr const char* password_mask = "********";

std::string cut(const std::string& text, std::size_t size) { return text.substr(0, size - 1); }

// Words split at blanks and tabs only: a CR inside a line stays part of its word.
std::vector<std::string> blank_words(const std::string& line) { return split_words(line, " \t"); }

// An empty optional means that no line could be read, while a blank line comes back as an empty
// string, so the loop in read_lb_conf runs on past blank lines.
std::optional<std::string> next_line(std::ifstream& in) {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (line.size() >= line_size) line.resize(line_size - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool is_master_line(const std::vector<std::string>& words) {
    return !words.empty() && words[0].starts_with("master");
}

bool enables(const std::vector<std::string>& words) {
    return words.size() >= 2 && words[1].starts_with("enable");
}

// Takes a six-word slave line into its slot: the slot, or -1 when the line is not one.
int apply_slave_line(balancer& lb, const std::vector<std::string>& words) {
    // The words are slaveN, state, user, password, address and port; any other count, a blank line
    // included, leaves the table untouched.
    if (words.size() != 6) return -1;
    int number = 0;
    if (std::sscanf(words[0].c_str(), "slave%d", &number) != 1) return -1;
    if (number < 1 || number > slave_count) return -1;
    // Numbers in the settings start at 1 and slots at 0, so "slave3" fills slot 2.
    lb_slave_record& slot = lb.table[static_cast<std::size_t>(number - 1)];
    slot.name = cut(words[0], name_size);
    slot.user = cut(words[2], user_size);
    slot.password = cut(words[3], password_size);
    slot.ip = cut(words[4], ip_size);
    slot.port = clamped_atoi(words[5]);
    slot.enabled = enables(words) ? 1 : 0;
    // A disabled slave gets the load that marks it unusable. The time, retry, error and job fields
    // are not touched here; read_lb_mod_conf resets them itself.
    slot.load = slot.enabled ? 0 : unusable_load;
    return number - 1;
}

bool any_slave_enabled(const balancer& lb) {
    return std::any_of(lb.table.begin(), lb.table.begin() + slave_count,
                       [](const lb_slave_record& s) { return s.enabled == 1; });
}

std::int16_t minutes_since(std::time_t since, std::time_t now) { return clamp16((now - since) / 60); }

}  // namespace

// Parsing stops at the first non-digit after the number, and text without a number gives 0. Large
// values are limited, not wrapped: "3000000000" gives 2147483647.
std::int32_t clamped_atoi(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::int16_t clamp16(long long value) {
    return static_cast<std::int16_t>(std::clamp<long long>(value, INT16_MIN, INT16_MAX));
}

int read_lb_conf(balancer& lb) {
    std::ifstream in(lb.paths.lb_conf);
    if (!in) return -1;
    std::optional<std::string> first = next_line(in);
    if (!first) return -1;
    std::vector<std::string> words = blank_words(*first);
    if (!is_master_line(words) || !enables(words)) return -1;
    lb.table[master_slot].enabled = 1;
    int taken = 0;
    while (std::optional<std::string> line = next_line(in)) {
        if (apply_slave_line(lb, blank_words(*line)) >= 0) ++taken;
    }
    return any_slave_enabled(lb) ? taken : -1;
}

int read_lb_mod_conf(balancer& lb) {
    std::ifstream in(lb.paths.lb_mod_conf);
    if (!in) return -1;
    std::optional<std::string> line = next_line(in);
    if (!line || line->empty()) return -1;
    std::vector<std::string> words = blank_words(*line);
    if (is_master_line(words)) {
        if (!enables(words)) return -1;
        lb.table[master_slot].enabled = 1;
        return 1;
    }
    int slot = apply_slave_line(lb, words);
    if (slot >= 0) {
        lb_slave_record& s = lb.table[static_cast<std::size_t>(slot)];
        // With last_change at 0 the silence comes out far above four minutes on a normal clock, so
        // an enabled slave is offered for a trial at the next check.
        s.last_change = 0;
        s.retries = 0;
        s.age = 0;
        s.error = 0;
        s.jobs = 0;
    }
    return any_slave_enabled(lb) ? 1 : -1;
}

int model_capacity(const balancer& lb) {
    std::ifstream in(lb.paths.model_no);
    if (!in) return 1;
    char model[10] = {};
    in.getline(model, sizeof model);
    std::string_view name(model);
    if (name.starts_with("KD380-P")) return 8;
    if (name.starts_with("KD340-P")) return 4;
    return -1;
}

long long pending_jobs_size(const balancer& lb) {
    long long total = 0;
    for (int i = 1; i <= 9; ++i) {
        long long size = get_file_size(lb.paths.jobs_dir + "/Pending_Jobs_" + std::to_string(i));
        if (size > 0) total += size;
    }
    return total;
}

// Divides the sum and not each file: 10000 bytes in total give 3, the remainder being dropped.
long long pending_job_count(const balancer& lb) { return pending_jobs_size(lb) / pending_record_size; }

int check_slave_ages(balancer& lb, int last, std::time_t now) {
    int unusable = 0;
    for (int i = 0; i <= last; ++i) {
        lb_slave_record& s = lb.table[static_cast<std::size_t>(i)];
        if (s.enabled != 1) {
            ++unusable;
        } else if (s.error == -1) {
            // While error is -1, age holds the back-off length in minutes, so it is compared and
            // not overwritten. In the next branch the same field receives the minutes of silence.
            if (minutes_since(s.last_change, now) >= s.age) return i;
            ++unusable;
        } else {
            s.age = minutes_since(s.last_change, now);
            // Comes before the load test, so a silent slave gets its trial even when its load
            // marks it unusable.
            if (s.age > 4) return i;
            if (s.load >= unusable_load) ++unusable;
        }
    }
    return unusable == last + 1 ? last + 1 : -1;
}

int lb_get_next_slave(balancer& lb, int count, int with_master, std::time_t now) {
    int probed = check_slave_ages(lb, slave_count - 1, now);
    if (probed >= 0 && probed < slave_count) {
        lb.last_chosen = probed;
        return probed;
    }
    if (probed == slave_count) {
        lb.last_chosen = slave_count;
        return with_master == 1 ? master_choice : no_slave;
    }

    int least = -1;
    for (int i = 0; i < count; ++i) {
        const lb_slave_record& s = lb.table[static_cast<std::size_t>(i)];
        // The strict comparison keeps the lowest slot on equal loads; the rotation below lets the
        // others have a turn.
        if (s.enabled == 1 && (least < 0 || s.load < lb.table[static_cast<std::size_t>(least)].load)) {
            least = i;
        }
    }
    if (least < 0) return with_master == 1 ? master_choice : no_slave;
    int least_load = lb.table[static_cast<std::size_t>(least)].load;

    int choice = least;
    if (least == lb.last_chosen || least_load == lb.last_min_load) {
        for (int step = 1; step < count; ++step) {
            // The search starts after the previous choice. With count 4, last_chosen 1 and slots 1
            // and 3 sharing the least load, step 1 tries slot 2 and step 2 picks slot 3. The
            // double remainder keeps the index in range for a negative last_chosen too.
            int i = ((lb.last_chosen + step) % count + count) % count;
            const lb_slave_record& s = lb.table[static_cast<std::size_t>(i)];
            if (s.enabled == 1 && s.load == least_load) {
                choice = i;
                lb.last_chosen = i;
                break;
            }
        }
    } else {
        lb.last_min_load = least_load;
        lb.last_chosen = least;
    }
    if (with_master == 1 && choice == master_slot) return master_choice;
    return choice;
}

void start_slave_backoff(balancer& lb, int slot, std::time_t now) {
    lb_slave_record& s = lb.table[static_cast<std::size_t>(slot)];
    s.retries = clamp16(s.retries + 1LL);
    // The first failure gives exponent 0, one minute; from the sixth on, 1 << 5 is 32 and is
    // lowered to 30. The error field is not set here, and check_slave_ages honours the back-off
    // only while it is -1.
    int exponent = std::clamp<int>(s.retries - 1, 0, 5);
    s.age = static_cast<std::int16_t>(std::min(1 << exponent, 30));
    s.last_change = now;
}

// Clearing retries makes the next back-off start again at one minute. The load is left as it is.
void mark_slave_alive(balancer& lb, int slot, std::time_t now) {
    lb_slave_record& s = lb.table[static_cast<std::size_t>(slot)];
    s.last_change = now;
    s.age = 0;
    s.retries = 0;
    s.error = 0;
}

std::string ld_job_stats_text(const balancer& lb) {
    std::string text;
    char line[128];
    for (int i = 0; i < slave_count; ++i) {
        const lb_slave_record& s = lb.table[static_cast<std::size_t>(i)];
        if (s.enabled != 1) {
            // Tested before the error state, so a slave that is both disabled and in error shows
            // as Disabled, not NA.
            std::snprintf(line, sizeof line, "Slave%d %s %d\n", i + 1, "Disabled", s.jobs);
        } else if (s.error == -1) {
            std::snprintf(line, sizeof line, "Slave%d %s %d\n", i + 1, "NA", s.jobs);
        } else {
            std::snprintf(line, sizeof line, "Slave%d %d %d\n", i + 1, s.load, s.jobs);
        }
        text += line;
    }
    return text;
}

std::string load_table_text(const balancer& lb) {
    std::string text;
    char line[256];
    for (int i = 0; i < slave_count; ++i) {
        const lb_slave_record& s = lb.table[static_cast<std::size_t>(i)];
        std::snprintf(line, sizeof line, "*********Slave %d**************\n", i + 1);
        text += line;
        std::snprintf(line, sizeof line, "Status: %d\nIP Address: %s\nPort: %d\n", s.enabled, s.ip.c_str(),
                      s.port);
        text += line;
        text += "Username: " + s.user + "\n";
        text += std::string("Password: ") + password_mask + "\n";
        std::snprintf(line, sizeof line, "Load: %d\nAge: %d\nRetries: %d\nJob Statstics: %d\n", s.load, s.age,
                      s.retries, s.jobs);
        text += line;
        std::snprintf(line, sizeof line, "Error Status:%d\n", s.error);
        text += line;
        text += "*****************************************\n";
    }
    return text;
}

void write_ld_job_stats(const balancer& lb) { replace_file_contents(lb.paths.job_stats, ld_job_stats_text(lb)); }

void write_load_table(const balancer& lb) { replace_file_contents(lb.paths.load_table, load_table_text(lb)); }

}  // namespace jobspread

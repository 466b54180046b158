// SMS load-balancer settings: the master switch and one line per slave unit in
// "/var/config/lb_conf" ("master <state>", "<module> <status> <user> <password> <address>
// <port>"). The changed line is also left alone in "/var/tmp/lb_mod_conf" for the running load
// balancer, which is started, told to re-read (SIGUSR1) or stopped (SIGTERM). The handlers
// journal their own line, keyed by the module name, and answer in lower case.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/journal.h"
#include "common/file_replace.h"
#include "common/text_lines.h"
#include "cfgmgrd/handlers/quiet_commands.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* lb_conf_path = "/var/config/lb_conf";
constexpr const char* lb_mod_conf_path = "/var/tmp/lb_mod_conf";

bool equals(const char* word, std::string_view text) { return std::string_view(word) == text; }

std::string_view first_word(std::string_view line) { return line.substr(0, line.find(' ')); }

// The changed line for the load balancer; it may hold a slave password, so the file is 0600.
bool write_mod_conf(const std::string& line) {
    const int fd = open(lb_mod_conf_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    fchmod(fd, 0600);
    const std::string text = line + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A word that would break the blank-separated line.
bool fits_line(std::string_view word) { return word.find_first_of(" \r\n") == std::string_view::npos; }

bool jobspread_running() { return run_command({"pidof", "jobspread"}, quiet()) == 0; }

// Tells a running load balancer to re-read the changed line, or starts it.
void signal_or_start() {
    if (jobspread_running()) {
        run_command({"killall", "-USR1", "jobspread"}, quiet());
    } else {
        run_command({"/bin/jobspread"}, quiet_background());
    }
}

const char* set_master(const char* state) {
    std::optional<std::string> text = read_file_contents(lb_conf_path);
    if (!text || !fits_line(state)) return "error";
    const std::string master = std::string("master ") + state;
    std::string rewritten;
    bool replaced = false;
    for (const std::string& line : split_lines(*text)) {
        const bool is_master = first_word(line) == "master";
        replaced = replaced || is_master;
        rewritten += (is_master ? master : line) + "\n";
    }
    // Only a master line that was replaced is handed to the balancer.
    const bool enable = std::string_view(state) == "enable";
    if (enable && replaced && !write_mod_conf(master)) return "error";
    if (!replace_file_contents(lb_conf_path, rewritten)) return "error";
    if (enable) {
        signal_or_start();
    } else {
        run_command({"killall", "-TERM", "jobspread"}, quiet());
    }
    const char* journal_words[] = {"set", "lb-conf-set", "master", state};
    record_running_config(journal_words, 3);
    return "success";
}

const char* set_module(const char* const* words) {
    for (int i = 2; i <= 7; ++i) {
        if (!fits_line(words[i]) || words[i][0] == '\0') return "error";
    }
    std::optional<std::string> text = read_file_contents(lb_conf_path);
    if (!text) return "error";
    std::string module = words[2];
    for (int i = 3; i <= 7; ++i) module += std::string(" ") + words[i];
    std::string rewritten;
    bool matched = false;
    for (const std::string& line : split_lines(*text)) {
        if (first_word(line) == words[2]) {
            rewritten += module + "\n";
            matched = true;
        } else {
            rewritten += line + "\n";
        }
    }
    if (!matched) rewritten += module + "\n";
    if (!write_mod_conf(module)) return "error";
    if (!replace_file_contents(lb_conf_path, rewritten)) return "error";
    signal_or_start();
    const char* journal_words[] = {"set", "lb-conf-set", words[2], words[3], words[4], words[5], words[6], words[7]};
    record_running_config(journal_words, 3);
    return "success";
}

}  // namespace

const char* lb_get_handler(const char* const* words, int count) {
    if (count < 3 || !equals(words[0], "get") || !equals(words[2], "master")) return "error";
    std::optional<std::string> text = read_file_contents(lb_conf_path);
    if (!text) return "error";
    for (const std::string& line : split_lines(*text)) {
        if (first_word(line) != words[2]) continue;
        const std::size_t blank = line.find(' ');
        const std::string_view rest = blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
        return rest == "enable" ? "checked" : "";
    }
    return "error";
}

const char* lb_set_handler(const char* const* words, int count) {
    if (count < 4 || !equals(words[0], "set")) return "error";
    if (equals(words[2], "master")) return set_master(words[3]);
    // A module line needs all six words; the password is typed again with every save.
    if (count < 8) return "error";
    return set_module(words);
}

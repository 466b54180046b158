// The automatic reboot timer, the remote syslog target and the per-facility switches of the
// system log in /var/config/syslogd.conf.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/runner.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* general_conf_path = "/var/config/general_conf";
constexpr const char* remote_syslog_path = "/var/config/rsyslog.conf";
constexpr const char* syslogd_conf_path = "/var/config/syslogd.conf";
constexpr const char* auto_reboot_program = "/sbin/auto_reboot";

run_options quiet() {
    run_options options;
    options.discard_output = true;
    return options;
}

struct log_group {
    std::string_view name;
    std::initializer_list<std::string_view> prefixes;  // the first one answers the group's get
};

const log_group log_groups[] = {
    {"ipsec", {"ipsec", "pluto", "netbios"}},
    {"pppdbk", {"pppdbk-pppd", "chat"}},
    {"pktfilters", {"kernel: kvozToFWd", "kernel: kvozThFWd", "kernel: kvozAR", "kernel: kvozUSR"}},
    {"pptp", {"pptp"}},
    {"dhcp_wan1", {"wan1-dhcpcd"}},
    {"dhcp_wan2", {"wan2-dhcpcd"}},
    {"pppoe_wan1", {"wan1-pppoe-pppd"}},
    {"pppoe_wan2", {"wan2-pppoe-pppd"}},
    {"ddns_wan1", {"ddns-wan1"}},
    {"ddns_wan2", {"ddns-wan2"}},
};

const log_group* find_log_group(std::string_view name) {
    for (const log_group& group : log_groups) {
        if (group.name == name) return &group;
    }
    return nullptr;
}

// In every line that begins with the prefix, the first "enable" (or, without one, the first
// "disable") becomes the new word. False when the file cannot be read or replaced.
bool set_log_switch_word(std::string_view prefix, std::string_view word) {
    std::optional<std::string> text = read_file_contents(syslogd_conf_path);
    if (!text) return false;
    std::string result;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        end = end == std::string::npos ? text->size() : end + 1;
        std::string line = text->substr(start, end - start);
        start = end;
        if (line.starts_with(prefix)) {
            for (std::string_view old_word : {"enable", "disable"}) {
                std::size_t at = line.find(old_word);
                if (at == std::string::npos) continue;
                line.replace(at, old_word.size(), word);
                break;
            }
        }
        result += line;
    }
    return replace_file_contents(syslogd_conf_path, result);
}

// "checked" or " " from the first line of the prefix that holds a switch word; "SUCCESS" when
// none does, "ERROR" when the file cannot be read.
const char* get_log_switch(std::string_view prefix) {
    std::optional<std::string> text = read_file_contents(syslogd_conf_path);
    if (!text) return "ERROR";
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line = std::string_view(*text).substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(prefix)) continue;
        if (line.find("enable") != std::string_view::npos) return "checked";
        if (line.find("disable") != std::string_view::npos) return " ";
    }
    return "SUCCESS";
}

// Get of the remote syslog settings, shared by both of its entries.
const char* remote_syslog_get(const char* const* words, int count) {
    if (count != 3) return "ERROR";
    static std::string reply;
    reply.clear();
    std::string_view item(words[2]);
    if (item == "status") {
        get_config_value(remote_syslog_path, "status", reply);
        return reply == "enable" ? "checked" : " ";
    }
    if (item == "hostip") {
        get_config_value(remote_syslog_path, "hostip", reply);
        return reply.c_str();
    }
    return "ERROR";
}

bool is_verb(const char* word, std::string_view verb) { return std::string_view(word) == verb; }

}  // namespace

const char* auto_reboot_timer(const char* const* words, int count) {
    if (is_verb(words[0], "get")) {
        static std::string period;
        period.clear();
        get_config_value(general_conf_path, "reboot_timer", period);
        return period.c_str();
    }
    if (!is_verb(words[0], "set")) return "SUCCESS";
    if (count != 3) return "ERROR";
    const bool stop = std::string_view(words[2]) == "NULL";
    // The period is a number the timer script counts with.
    if (!stop && !decimal_in_range(words[2], 1, 99999)) return "ERROR";
    if (set_config_value(general_conf_path, "reboot_timer", stop ? "" : words[2]) != 1) return "ERROR";
    // The timer script reads the period when it starts, so a new period restarts it.
    run_command({"killall", "-9", "auto_reboot"}, quiet());
    if (!stop) {
        run_options background = quiet();
        background.background = true;
        run_command({auto_reboot_program}, background);
    }
    return "SUCCESS";
}

const char* remote_syslog_status(const char* const* words, int count) {
    if (is_verb(words[0], "get")) return remote_syslog_get(words, count);
    if (!is_verb(words[0], "set") || count != 4) return "ERROR";
    return set_config_value(remote_syslog_path, "status", words[3]) == 1 ? "SUCCESS" : "ERROR";
}

const char* remote_syslog_hostip(const char* const* words, int count) {
    if (is_verb(words[0], "get")) return remote_syslog_get(words, count);
    if (!is_verb(words[0], "set") || count != 4 || std::string_view(words[3]) == "NULL") return "ERROR";
    return set_config_value(remote_syslog_path, "hostip", words[3]) == 1 ? "SUCCESS" : "ERROR";
}

const char* system_log_handler(const char* const* words, int count) {
    const bool set = is_verb(words[0], "set");
    if (!set && !is_verb(words[0], "get")) return "SUCCESS";
    if (count != 4) return "ERROR";
    std::string_view target(words[2]);
    if (set && target == "restart") {
        run_command({"/sbin/syslog_init", "restart"}, quiet());
        return "SUCCESS";
    }
    const log_group* group = find_log_group(target);
    if (group == nullptr) return "ERROR";
    if (!set) return get_log_switch(*group->prefixes.begin());
    // Only the two switch words: any other would leave a line that no later set can find.
    std::string_view word(words[3]);
    if (word != "enable" && word != "disable") return "ERROR";
    for (std::string_view prefix : group->prefixes) set_log_switch_word(prefix, word);
    return "SUCCESS";
}

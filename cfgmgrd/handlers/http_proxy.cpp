// HTTP proxy and URL filter: the proxy's switch, the networks whose web traffic is redirected
// to it (port 80 to 8888, HTTPS let through), the filter's default action in the proxy's own
// configuration, the named URL lists and the filter rules that tie a network to a list. While
// the proxy runs, every change of its data restarts it.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/objects.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/text_lines.h"

#include <cctype>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* proxy_hosts_path = "/var/config/http_proxy_hosts";
constexpr const char* proxy_config_path = "/var/config/tinyproxy.conf";
constexpr const char* url_lists_path = "/var/config/url.conf";
constexpr const char* url_rules_path = "/var/config/urlaccess.conf";
constexpr const char* proxy_init_program = "/sbin/httpproxy_init";
constexpr const char* proxy_line = "HTTP_PROXY";
constexpr std::string_view default_deny_line = "FilterDefaultDeny Yes";
// A list name becomes part of a file name: "/var/config/url_<name>".
constexpr std::size_t max_list_name = 64;

bool begins(const char* word, std::string_view prefix) { return std::string_view(word).starts_with(prefix); }

bool proxy_enabled() { return line_present(process_status_path, proxy_line) == 1; }

void run_proxy_init(const char* action) { run_command({proxy_init_program, action}, quiet()); }

// The end of every handler that changed proxy data.
const char* restart_if_running() {
    if (proxy_enabled()) run_proxy_init("restart");
    return "SUCCESS";
}

// The list file of a list name, or the empty text for a name that could point outside
// /var/config.
// A list's file name: letters, digits, '-', '_' and '.', not beginning with '.'.
std::string url_list_path(std::string_view name) {
    if (name.empty() || name.size() > max_list_name || name.front() == '.') return {};
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return {};
    return "/var/config/url_" + std::string(name);
}

// The transparent-proxy rules of a network object: its web traffic redirected to the proxy,
// the proxy's port opened to it and its HTTPS let through. Op "-A" adds, "-D" deletes. Nothing
// when the object is not in the live network file.
void proxy_network_rules(std::string_view name, const char* op) {
    std::string source;
    if (lookup_network_cidr(name, source, 1) != 1 || source.empty()) return;
    proxy_source_rules(source, op);
}

// Some line of the rule file names the list as its middle word.
bool list_used_by_rules(std::string_view name) {
    const std::string middle = " " + std::string(name) + " ";
    for (const std::string& line : read_lines(url_rules_path).value_or(std::vector<std::string>{})) {
        if (line.find(middle) != std::string::npos) return true;
    }
    return false;
}

// Every line equal to the old rule becomes the new rule. False when the file cannot be read
// or written, holds no such line, or the new rule holds a CR.
bool replace_rule_line(const std::string& old_rule, const std::string& new_rule) {
    if (new_rule.find('\r') != std::string::npos) return false;
    auto lines = read_lines(url_rules_path);
    if (!lines) return false;
    bool replaced = false;
    std::string text;
    for (const std::string& line : *lines) {
        const bool match = line == old_rule;
        replaced = replaced || match;
        text += (match ? new_rule : line) + "\n";
    }
    return replaced && replace_file_contents(url_rules_path, text);
}

std::string rule_of(const char* const* words) {
    return std::string(words[0]) + " " + words[1] + " " + words[2];
}

}  // namespace

const char* http_proxy_acl_network(const char* const* words, int count) {
    if (count < 4) return "ERROR";
    const std::string_view verb(words[0]);
    const char* op = nullptr;
    // The rules follow the list: added when the network joins it, deleted when it leaves.
    const bool listed = line_present(proxy_hosts_path, words[3]) == 1;
    if (verb == "set") {
        if (add_line_if_absent(proxy_hosts_path, words[3]) != 1) return "ERROR";
        op = "-A";
    } else if (verb == "del") {
        if (delete_matching_lines(proxy_hosts_path, words[3]) != 1) return "ERROR";
        op = "-D";
    } else {
        return "ERROR";
    }
    if (proxy_enabled() && listed != (verb == "set")) proxy_network_rules(words[3], op);
    return "SUCCESS";
}

const char* http_proxy_status(const char* const* words, int count) {
    const std::string_view verb(words[0]);
    if (verb == "get" && count == 3) return proxy_enabled() ? "checked" : "";
    if (verb != "set" || count != 4 || is_enable_disable(words[3]) != 1) return "ERROR";
    if (words[3][0] == 'd') {
        if (delete_matching_lines(process_status_path, proxy_line) != 1) return "ERROR";
        run_proxy_init("stop");
    } else {
        if (add_line_if_absent(process_status_path, proxy_line) != 1) return "ERROR";
        run_proxy_init("start");
    }
    return "SUCCESS";
}

const char* http_filter_default_action(const char* const* words, int count) {
    if (begins(words[0], "get")) {
        const char* reply = "";
        for (const std::string& line : read_lines(proxy_config_path).value_or(std::vector<std::string>{})) {
            if (line.find(default_deny_line) != std::string::npos) reply = line.starts_with('#') ? "allow" : "deny";
        }
        return reply;
    }
    if (count < 5) return "ERROR";
    const std::string line = begins(words[4], "allow") ? "#" + std::string(default_deny_line) : std::string(default_deny_line);
    // A configuration without the line cannot take the setting.
    if (replace_lines_containing(proxy_config_path, default_deny_line, line) != reply_success) return "ERROR";
    return restart_if_running();
}

const char* http_custom_url_list(const char* const* words, int count) {
    if (count < 4) return "ERROR";
    const std::string_view name(words[3]);
    const std::string list_path = url_list_path(name);
    if (list_path.empty()) return "ERROR";
    if (begins(words[0], "del")) {
        if (list_used_by_rules(name)) return "ERROR: List used by Filter rules";
        if (delete_matching_lines(url_lists_path, name) != 1) return "ERROR";
        if (unlink(list_path.c_str()) != 0) return "ERROR";
    } else {
        if (line_present(url_lists_path, name) == 1) return "Error: List already exists";
        if (!replace_file_contents(list_path, "")) return "ERROR";
        if (add_line_if_absent(url_lists_path, name) != 1) {
            unlink(list_path.c_str());
            return "ERROR";
        }
    }
    return restart_if_running();
}

const char* http_custom_url_name(const char* const* words, int count) {
    if (count < 5) return "ERROR";
    const std::string list_path = url_list_path(words[3]);
    if (list_path.empty()) return "ERROR";
    const std::string_view url(words[4]);
    if (begins(words[0], "set")) {
        if (line_present(list_path, url) == 1) return "ERROR: URL Already exists";
        if (add_line_if_absent(list_path, url) != 1) return "ERROR";
    } else if (begins(words[0], "del")) {
        if (delete_matching_lines(list_path, url) != 1) return "ERROR";
    } else {
        return "ERROR";
    }
    return restart_if_running();
}

const char* http_url_list_action(const char* const* words, int count) {
    if (count < 7) return "ERROR";
    const std::string rule = rule_of(words + 4);
    if (begins(words[0], "set")) {
        if (line_present(url_rules_path, rule) == 1) return "ERROR: Filter Rule Already exists";
        if (add_line_if_absent(url_rules_path, rule) != 1) return "ERROR";
    } else if (begins(words[0], "del")) {
        if (delete_matching_lines(url_rules_path, rule) != 1) return "ERROR";
    } else if (begins(words[0], "edit") && count >= 10) {
        const std::string new_rule = rule_of(words + 7);
        if (line_present(url_rules_path, new_rule) == 1) return "ERROR: Filter Rule Already exists";
        if (!replace_rule_line(rule, new_rule)) return "ERROR";
    } else {
        return "ERROR";
    }
    return restart_if_running();
}

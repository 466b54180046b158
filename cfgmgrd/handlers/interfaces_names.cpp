// The host name, the DNS servers of each zone, the WINS servers and the custom default
// address.
#include "cfgmgrd/handlers/interfaces.h"

#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/dhcp_server.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/journal.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/runner.h"
#include "common/text_lines.h"

#include <cctype>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* resolv_static_path = "/var/config/resolv.static";
constexpr const char* resolv_conf_path = "/var/config/resolv.conf";
constexpr const char* wins_path = "/var/config/wins";
constexpr const char* custom_def_path = "/var/config/custom_def";
constexpr const char* loopback_address = "127.0.0.1";

bool is(const char* word, std::string_view text) { return std::string_view(word) == text; }

std::string or_empty(const char* word) { return is(word, "NULL") ? std::string() : std::string(word); }

// A space goes in only when text is already there, so the line has none at its start or end:
// "set", "a" and "b" give "set a b".
std::string joined(std::initializer_list<std::string_view> words) {
    std::string text;
    for (std::string_view word : words) text += (text.empty() ? "" : " ") + std::string(word);
    return text;
}

// The resolver keys of a zone word, or null.
struct zone_keys {
    const char* zone;
    const char* primary;
    const char* secondary;
};
// Both the set and the get of name servers find their keys here; the LAN row is needed too,
// although setting the LAN servers takes its own path.
constexpr zone_keys resolver_keys[] = {
    {"WAN1", "wan1primary", "wan1secondary"},
    {"WAN2", "wan2primary", "wan2secondary"},
    {"LAN", "lanprimary", "lansecondary"},
};

// A name-server or WINS word: a dotted address, or "NULL" where none is meant.
bool server_word_ok(const char* word, bool null_allowed) { return (null_allowed && is(word, "NULL")) || dotted_quad(word); }

// A host name: 1 to 63 letters, digits, '-' and '.'.
bool host_name_ok(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
}

// The pointer leads into the constant table and stays valid. Null is not just an error: the set
// handler takes it to mean that the word is a server and not a zone.
const zone_keys* keys_of(const char* zone) {
    for (const zone_keys& keys : resolver_keys)
        if (is(zone, keys.zone)) return &keys;
    return nullptr;
}

const char* set_lan_name_servers(const char* const* words) {
    std::string text;
    if (!is(words[4], "NULL")) text += "nameserver " + std::string(words[4]) + "\n";
    if (!is(words[5], "NULL")) text += "nameserver " + std::string(words[5]);
    // The request's own journal line (the loop's) is the one line of the LAN servers. The
    // served list and both stored keys change together or not at all.
    settings_change files;
    files.replace(resolv_conf_path, text);
    files.set(resolv_static_path, "lanprimary", or_empty(words[4]));
    files.set(resolv_static_path, "lansecondary", or_empty(words[5]));
    return files.commit() ? "SUCCESS" : "ERROR";
}

// The older form with a single server: the first free WAN1 server takes it. The request
// itself is refused, so only the line written here is journaled.
const char* set_single_name_server(const char* const* words) {
    std::string primary;
    get_config_value(resolv_static_path, "wan1primary", primary);
    // An empty or missing primary takes the first server given. The next one becomes the
    // secondary, and a third call replaces that secondary while the primary stays.
    if (primary.empty()) {
        set_config_value(resolv_static_path, "wan1primary", words[3]);
        add_line_if_absent(running_config_path, joined({words[0], words[1], words[2], "WAN1", words[3], "NULL"}));
    } else {
        set_config_value(resolv_static_path, "wan1secondary", words[3]);
        // Looks for the journal line that the first call wrote, with NULL in the secondary place,
        // and puts both servers in its stead.
        replace_lines_containing(running_config_path, joined({words[0], words[1], words[2], "WAN1", primary, "NULL"}),
                                 joined({words[0], words[1], words[2], "WAN1", primary, words[3]}) + "\n");
    }
    return "ERROR";
}

}  // namespace

// Walks the raw text rather than split lines, so that lines it does not touch are copied byte for
// byte, including a last line without a newline.
int rewrite_hosts_line(std::string_view name) {
    std::optional<std::string> text = read_file_contents(hosts_path);
    if (!text) return -1;
    std::string out;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // The end lies just past the newline, so each line carries its own; a last line without
        // one ends at the end of the text.
        end = end == std::string::npos ? text->size() : end + 1;
        const std::string_view line = std::string_view(*text).substr(start, end - start);
        start = end;
        // The size includes the newline, so 9 stands for 8 characters of text. A short last line
        // without a newline is not dropped.
        if (line.size() <= 9 && line.ends_with('\n')) continue;
        const std::size_t tab = line.find('\t');
        // The whole field before the first TAB must equal the loopback address; a line without a
        // TAB, such as a comment, is kept.
        if (tab == std::string_view::npos || line.substr(0, tab) != loopback_address) {
            out += line;
            continue;
        }
        const std::size_t second_tab = line.find('\t', tab + 1);
        out += std::string(loopback_address) + "\t" + std::string(name);
        // The text after the second TAB stays and brings its own newline: address, old name, alias
        // becomes address, new name, alias. Without a second TAB the line ends after the new name,
        // so a newline is added.
        out += second_tab == std::string_view::npos ? std::string("\n") : "\t" + std::string(line.substr(second_tab + 1));
    }
    return replace_file_contents(hosts_path, out) ? 0 : -1;
}

const char* interface_localhost_handler(const char* const* words, int count) {
    static std::string value;
    if (is(words[0], "set")) {
        // The name becomes a TAB-separated field of the hosts file.
        if (count != 4 || !host_name_ok(words[3])) return "ERROR";
        rewrite_hosts_line(words[3]);
        sethostname(words[3], std::string_view(words[3]).size());
        return "SUCCESS";
    }
    if (is(words[0], "get")) {
        if (count != 3) return "ERROR";
        value.clear();
        if (!is(words[2], "hostname")) return "";
        if (auto lines = read_lines(hosts_path)) {
            for (const std::string& line : *lines) {
                const std::vector<std::string> fields = split_at(line, '\t');
                if (fields[0] != loopback_address) continue;
                if (fields.size() > 1) value = fields[1];
                break;
            }
        }
        return value.c_str();
    }
    return "";
}

const char* interface_nameserver_handler(const char* const* words, int count) {
    static std::string value;
    if (is(words[0], "set")) {
        if (count < 4) return "ERROR";
        const zone_keys* keys = keys_of(words[3]);
        if (!keys) return server_word_ok(words[3], false) ? set_single_name_server(words) : "ERROR";
        if (count < 6 || !server_word_ok(words[4], true) || !server_word_ok(words[5], true)) return "ERROR";
        if (is(words[3], "LAN")) return set_lan_name_servers(words);
        if (!set_config_values_together(resolv_static_path,
                                        {{keys->primary, or_empty(words[4])}, {keys->secondary, or_empty(words[5])}}))
            return "ERROR";
        run_command({"update_resolv"}, quiet());
        return "SUCCESS";
    }
    if (is(words[0], "get")) {
        const zone_keys* keys = count > 3 ? keys_of(words[3]) : nullptr;
        if (!keys) return "ERROR";
        value.clear();
        if (count > 4 && is(words[4], "pri_dns")) get_config_value(resolv_static_path, keys->primary, value);
        else if (count > 4 && is(words[4], "sec_dns")) get_config_value(resolv_static_path, keys->secondary, value);
        return value.c_str();
    }
    return "ERROR";
}

const char* interface_wins_server_handler(const char* const* words, int count) {
    if (count != 4) return "ERROR";
    if (is(words[0], "set")) {
        if (!server_word_ok(words[3], false)) return "ERROR";
        std::optional<std::vector<std::string>> lines = read_lines(wins_path);
        if (!lines) return "ERROR";
        if (lines->size() >= 2) return "ERROR:More than 2 wins server entries is not allowed";
        return add_line_if_absent(wins_path, words[3]) == 1 ? "SUCCESS" : "ERROR";
    }
    if (is(words[0], "del")) {
        if (line_present(wins_path, words[3]) != 1 || delete_matching_lines(wins_path, words[3]) != 1) return "ERROR";
        update_dhcpd_name_servers(dhcpd_wins_servers);
        return "SUCCESS";
    }
    return "ERROR";
}

const char* default_ip_handler(const char* const* words, int count) {
    if (count != 5) return "ERROR";
    if (is(words[0], "set")) {
        if (!is(words[1], "default_ip")) return "SUCCESS";
        if (!host_address_and_mask(words[3], words[4])) return "ERROR";
        const bool ok = set_config_values_together(custom_def_path, {{"default_ip", words[3]}, {"mask", words[4]}});
        return ok ? "SUCCESS" : "ERROR";
    }
    if (is(words[0], "get")) {
        std::string value;
        const bool both = get_config_value(custom_def_path, "default_ip", value) == 1 &&
                          get_config_value(custom_def_path, "mask", value) == 1;
        return both ? "SUCCESS" : "ERROR";
    }
    return "SUCCESS";
}

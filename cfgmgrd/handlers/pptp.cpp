// The PPTP server: its switch and debug option, the network object whose addresses it hands to
// clients (the server's address and the client range come from it), the user accounts with
// optional static client addresses, and RADIUS authentication. The outside script
// "pptp_server_init" starts, stops and restarts the daemon.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/pppd_words.h"
#include "cfgmgrd/handlers/pptp_static_addresses.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/journal.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/iptables_chains.h"
#include "common/text_lines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* pptp_config_path = "/var/config/pptp_config";
constexpr const char* pptpd_conf_path = "/var/config/pptpd.conf";
constexpr const char* pptpd_options_path = "/var/config/options.pptpd";
constexpr const char* process_status_path = "/var/config/process_status";
constexpr const char* networks_path = "/var/config/networks";
constexpr const char* interface_path = "/var/config/interface";
constexpr const char* live_sessions_path = "/var/run/pptpliveconn";
constexpr const char* radius_dir = "/var/config/radiusclient";
constexpr const char* radius_servers_path = "/var/config/radiusclient/servers";
constexpr const char* radius_conf_path = "/var/config/radiusclient/radiusclient.conf";
constexpr const char* server_line = "PPTP_SERVER";
// This line and the RADIUS plug-in line are alternatives in the pppd options file:
// set_radius_state removes one and adds the other. Both are matched as text, so a change of
// wording here would no longer find lines already written.
constexpr const char* chap_file_line = "chap-file \"/var/config/chap-secrets.pptp\"";
constexpr const char* radius_plugin_line = "plugin \"/sbin/ppp/radius/radius.so\"";
constexpr const char* static_address_refused = "ERROR:Invalid Static IP Address/Static IP Address is already in use";
constexpr const char* user_present = "ERROR:Username Already Present";
// With a network ending in .0, the server has .1 and 253 clients fill .2 to .254, so the range
// stays within the last number of the address.
constexpr int largest_client_range = 253;

bool word_is(const char* word, std::string_view text) { return std::string_view(word) == text; }

std::string stored(const char* path, std::string_view key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

// A reply that outlives the handler.
const char* answer(std::string text) {
    // One buffer serves all replies made here: the next call overwrites the text that an earlier
    // pointer refers to.
    static std::string reply;
    reply = std::move(text);
    return reply.c_str();
}

void run_server_script(const char* action) { run_command({"pptp_server_init", action}, quiet()); }

// ---- the client range ----

struct address_range {
    std::string localip, remoteip;
    int count = 0;
};

// The server takes the network's first address, the clients the next ones: at most 253, and
// none for networks of fewer than eight addresses.
std::optional<address_range> pptp_address_range(std::string_view address, std::string_view mask) {
    const int host_bits = 32 - mask_bit_count(mask);
    const long long hosts = (1LL << host_bits) - 3;
    unsigned network[4];
    // A mask with 3 host bits gives 8 - 3 = 5 clients and passes; one with 2 host bits gives 1 and
    // is refused.
    if (hosts <= 1 || !parse_dotted_quad(network_address(address, mask), network)) return std::nullopt;
    const int count = static_cast<int>(std::min<long long>(hosts, largest_client_range));
    const std::string prefix = std::to_string(network[0]) + "." + std::to_string(network[1]) + "." +
                               std::to_string(network[2]) + ".";
    address_range range;
    range.localip = prefix + std::to_string(network[3] + 1);
    range.remoteip = prefix + std::to_string(network[3] + 2) + "-" + std::to_string(network[3] + 1 + count);
    range.count = count;
    return range;
}

// remoteip "a.b.c.d-e": the four numbers and the fifth.
std::optional<std::array<unsigned, 5>> stored_remote_range() {
    std::string remoteip;
    if (get_option_value(pptpd_conf_path, "remoteip", remoteip) != 1) return std::nullopt;
    std::array<unsigned, 5> n{};
    char end = 0;
    if (std::sscanf(remoteip.c_str(), "%u.%u.%u.%u-%u%c", &n[0], &n[1], &n[2], &n[3], &n[4], &end) != 5) return std::nullopt;
    return n;
}

// Replaces every line that begins with the key and the separator, or appends one.
bool set_separated_line(const char* path, std::string_view key, char separator, std::string_view value) {
    // The separator is part of what is searched for, so a longer key that merely begins with this
    // one is left alone.
    const std::string head = std::string(key) + separator;
    const std::string line = head + std::string(value);
    std::vector<std::string> lines;
    // A file that cannot be read counts as empty, so the result is then a file with just this
    // line.
    if (std::optional<std::string> text = read_file_contents(path)) lines = split_lines(*text);
    bool replaced = false;
    for (std::string& existing : lines) {
        if (existing.starts_with(head)) {
            existing = line;
            replaced = true;
        }
    }
    // The line is appended only when no existing one matched. Where several matched, each now
    // holds the new value.
    if (!replaced) lines.push_back(line);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return replace_file_contents(path, text);
}

// ---- the network object ----

// The address of the first "/var/config/interface" row of the device.
std::optional<std::string> interface_address(std::string_view device) {
    std::optional<std::string> text = read_file_contents(interface_path);
    if (!text) return std::nullopt;
    for (const std::string& line : split_lines(*text)) {
        const std::vector<std::string> words = split_fields(line, " ");
        // A row is read as blank-separated fields with the device first and its address second;
        // shorter rows are passed over.
        if (words.size() >= 2 && words[0] == device) return words[1];
    }
    return std::nullopt;
}

// The old network's permit rules for the name server.
void remove_name_server_rules(const std::string& network_name) {
    const std::string address = lookup_network_field(networks_path, network_name, 'i');
    const std::string mask = lookup_network_field(networks_path, network_name, 'm');
    // Without both address and mask the rule cannot be named, so nothing is deleted.
    if (address == reply_error || mask == reply_error) return;
    for (const char* protocol : {"tcp", "udp"}) {
        // iptables deletes by full specification, so these words must match the rule as it was
        // added. Name service uses port 53 over both protocols, hence one deletion for each.
        run_command({iptables_program, "-D", fw_chain::ALLOW_PORTS_S_INPUT, "-s", address + "/" + mask, "-d", "0/0", "-p",
                     protocol, "--dport", "53", "-j", fw_chain::LOGACCEPT_INPUT},
                    quiet());
    }
}

const char* remote_address_value(std::string_view item) {
    std::string value;
    if (item == "localip") {
        get_option_value(pptpd_conf_path, "localip", value);
    } else if (item == "range") {
        // The number of clients sits in pptpd.conf behind a '#', where it is a comment to the
        // daemon but can still be read back here.
        get_option_value(pptpd_conf_path, "#range", value);
    } else if (item == "networkname") {
        value = stored(pptp_config_path, "networkname");
    } else if (item == "startip" || item == "endip") {
        if (const auto n = stored_remote_range()) {
            value = std::to_string((*n)[0]) + "." + std::to_string((*n)[1]) + "." + std::to_string((*n)[2]) + "." +
                    std::to_string(item == "startip" ? (*n)[3] : (*n)[4]);
        }
    } else {
        return "ERROR";
    }
    return value.empty() ? " " : answer(value);
}

constexpr const char* static_addresses_dropped = "ERROR:Static ip not within the network will be deleted";

// The network object is checked before anything changes; a change of object drops the static
// client addresses outside the new network.
const char* choose_network(const std::string& name) {
    const std::string address = lookup_network_field(networks_path, name, 'i');
    const std::string mask = lookup_network_field(networks_path, name, 'm');
    if (address == reply_error || mask == reply_error || valid_host_ip(address) != 1 || has_host_bits(address, mask) != 0)
        return "ERROR";
    const std::optional<address_range> range = pptp_address_range(address, mask);
    if (!range) return "ERROR";

    int dropped = 0;
    const std::string old_name = stored(pptp_config_path, "networkname");
    if (old_name != name) {
        const std::optional<int> count = keep_pptp_static_addresses_within(address, mask);
        if (!count) return "ERROR";
        dropped = *count;
        remove_name_server_rules(old_name);
    }
    if (const std::optional<std::string> lan_address = interface_address("eth1")) {
        set_separated_line(pptpd_options_path, "ms-dns", ' ', *lan_address);
    }
    bool ok = set_separated_line(pptpd_conf_path, "localip", ' ', range->localip);
    ok = ok && set_separated_line(pptpd_conf_path, "remoteip", ' ', range->remoteip);
    ok = ok && set_separated_line(pptpd_conf_path, "#range", ' ', std::to_string(range->count));
    ok = ok && set_config_value(pptp_config_path, "networkname", name) == 1;
    if (!ok) return "ERROR";
    run_server_script("restart");
    return dropped > 0 ? static_addresses_dropped : "SUCCESS";
}

// ---- user accounts ----

bool user_present_in_secrets(std::string_view user) {
    std::optional<std::string> text = read_file_contents(pptp_secrets_path);
    if (!text) return false;
    // The tab ends the name, so looking for "ann" does not find "anna".
    const std::string head = std::string(user) + "\t";
    for (const std::string& line : split_lines(*text)) {
        if (line.starts_with(head)) return true;
    }
    return false;
}

bool append_secrets_line(std::string_view user, std::string_view password, std::string_view address) {
    std::string text = read_file_contents(pptp_secrets_path).value_or("");
    // A last line without a line end would otherwise run together with the new user's line.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    // The fields are user, server, password and client address, in the order pppd reads them. The
    // '*' in second place accepts any server name.
    text.append(user).append("\t*\t").append(password).append("\t").append(address).append("\n");
    return replace_file_contents(pptp_secrets_path, text);
}

// Free for a new user: no running session has it, no user has it, and it lies in the client range.
bool static_ip_acceptable(const std::string& address) {
    // Without a sessions file no address counts as in use. In a session line the fifth field is
    // compared with the address.
    if (std::optional<std::string> sessions = read_file_contents(live_sessions_path)) {
        for (const std::string& line : split_lines(*sessions)) {
            const std::vector<std::string> fields = split_fields(line, " ");
            if (fields.size() >= 5 && fields[4] == address) return false;
        }
    }
    if (line_present(pptp_static_ip_path, address) == 1) return false;
    const auto range = stored_remote_range();
    unsigned parts[4];
    // Static addresses need a stored client range, so a network has to be chosen before the first
    // one can be given out.
    if (!range || !parse_dotted_quad(address, parts)) return false;
    return parts[0] == (*range)[0] && parts[1] == (*range)[1] && parts[2] == (*range)[2] && parts[3] >= (*range)[3] &&
           parts[3] <= (*range)[4];
}

// del pptp auth <user> or <user>:<address>: the user's lines go, and the address given.
const char* delete_user(std::string_view word) {
    const std::size_t colon = word.find(':');
    const std::string user(word.substr(0, colon));
    const std::optional<std::string> address =
        colon == std::string_view::npos ? std::nullopt : std::optional<std::string>(word.substr(colon + 1));
    std::optional<std::string> text = read_file_contents(pptp_secrets_path);
    if (!text) return "SUCCESS";
    std::string kept;
    bool removed = false;
    for (const std::string& line : split_lines(*text)) {
        if (line.starts_with(user + "\t")) {
            removed = true;
            continue;
        }
        kept += line + "\n";
    }
    // Deleting an unknown user succeeds without touching the address list, even if the request
    // names an address.
    if (!removed) return "SUCCESS";
    // The address is released before the user's line goes. If that fails, the secrets file is
    // still unchanged and the request can be repeated.
    if (address && delete_matching_lines(pptp_static_ip_path, *address) != 1) return "ERROR";
    return replace_file_contents(pptp_secrets_path, kept) ? "SUCCESS" : "ERROR";
}

const char* add_user(const char* const* words, int count) {
    if (count != 5 && count != 6) return static_address_refused;
    const std::string_view user = words[3];
    const std::string_view password = words[4];
    if (user.size() > 63 || !is_pppd_word(user) || !is_pppd_word(password) || user.find(':') != std::string_view::npos)
        return "ERROR";
    if (count == 5) {
        if (user_present_in_secrets(user)) return user_present;
        return append_secrets_line(user, password, "*") ? "SUCCESS" : "ERROR";
    }
    const std::string address = words[5];
    if (valid_host_ip(address) != 1 || !static_ip_acceptable(address)) return static_address_refused;
    if (user_present_in_secrets(user)) return user_present;
    if (!std::filesystem::exists(pptp_static_ip_path)) replace_file_contents(pptp_static_ip_path, "");
    if (add_line_if_absent(pptp_static_ip_path, address) != 1) return user_present;
    return append_secrets_line(user, password, address) ? "SUCCESS" : "ERROR";
}

// ---- RADIUS ----

const char* set_radius_state(std::string_view state) {
    // Each step runs only if the one before it succeeded, and the server is restarted only after
    // all of them. Any state other than "enable" takes the disabling branch.
    bool ok;
    if (state == "enable") {
        ok = set_config_value(pptp_config_path, "radius-server", "enable") == 1;
        ok = ok && delete_matching_lines(pptpd_options_path, chap_file_line) == 1;
        ok = ok && add_line_if_absent(pptpd_options_path, radius_plugin_line) == 1;
        // The plug-in needs the encryption options written as one line of several values.
        ok = ok && split_multi_value_lines(pptpd_options_path, ',') == 1;
    } else {
        ok = set_config_value(pptp_config_path, "radius-server", "disable") == 1;
        ok = ok && add_line_if_absent(pptpd_options_path, chap_file_line) == 1;
        ok = ok && delete_matching_lines(pptpd_options_path, radius_plugin_line) == 1;
    }
    if (!ok) return "ERROR";
    run_server_script("restart");
    return "SUCCESS";
}

// The servers file holds the server and its shared secret; the client's configuration names
// the server with the authentication port.
const char* set_radius_server(std::string_view server, std::string_view secret) {
    if (!is_pppd_word(server) || !is_pppd_word(secret)) return "ERROR";
    std::error_code ignored;
    std::filesystem::create_directories(radius_dir, ignored);
    const std::string line = std::string(server) + "\t" + std::string(secret) + "\n";
    if (!replace_file_contents(radius_servers_path, line)) return "ERROR";
    // Every line whose first word is "authserver" becomes the one line of the server.
    const std::string authserver = "authserver \t" + std::string(server) + ":1812";
    std::vector<std::string> lines;
    if (std::optional<std::string> text = read_file_contents(radius_conf_path)) lines = split_lines(*text);
    bool replaced = false;
    for (std::string& existing : lines) {
        if (existing.starts_with("authserver") && (existing.size() == 10 || existing[10] == ' ' || existing[10] == '\t')) {
            existing = authserver;
            replaced = true;
        }
    }
    if (!replaced) lines.push_back(authserver);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return replace_file_contents(radius_conf_path, text) ? "SUCCESS" : "ERROR";
}

const char* radius_value(const char* const* words, int count) {
    if (word_is(words[2], "radauth-stat")) return stored(pptp_config_path, "radius-server") == "enable" ? "checked" : " ";
    if (count < 4) return "ERROR";
    // The shared secret is not sent back; the reply is empty whether or not one is stored.
    if (word_is(words[3], "secret")) return "";
    if (!word_is(words[3], "ipaddress")) return " ";
    const std::optional<std::string> text = read_file_contents(radius_servers_path);
    const std::vector<std::string> lines = text ? split_lines(*text) : std::vector<std::string>();
    // The server is the text before the first tab of the first line; a missing or empty file gives
    // an empty reply.
    return answer(lines.empty() ? std::string() : lines[0].substr(0, lines[0].find('\t')));
}

}  // namespace

const char* pptp_status(const char* const* words, int count) {
    // A get looks for the line in the process status file, whereas a set compares with the
    // "pptpd-status" key; a change of state updates both.
    if (count == 3 && word_is(words[0], "get")) return line_present(process_status_path, server_line) == 1 ? "checked" : "";
    if (count != 4 || !word_is(words[0], "set")) return "ERROR";
    const std::string_view state = words[3];
    if (stored(pptp_config_path, "pptpd-status") == state) return "SUCCESS";
    if (is_enable_disable(state) != 1) return "ERROR";
    // The word has already passed the check for enable or disable, so its first letter is enough
    // to tell them apart.
    if (state.starts_with('d')) {
        if (delete_matching_lines(process_status_path, server_line) != 1 ||
            set_config_value(pptp_config_path, "pptpd-status", "disable") != 1)
            return "ERROR";
        run_server_script("stop");
        // The kill follows the stop script and ends any pptp-pppd process that is still there.
        run_command({"killall", "-9", "pptp-pppd"}, quiet());
        return "SUCCESS";
    }
    if (add_line_if_absent(process_status_path, server_line) != 1 ||
        set_config_value(pptp_config_path, "pptpd-status", "enable") != 1)
        return "ERROR";
    // The server is started only after both files record it as enabled; a failed edit returns
    // before this.
    run_server_script("start");
    return "SUCCESS";
}

const char* pptp_debug(const char* const* words, int count) {
    if (count == 3 && word_is(words[0], "get")) return line_present(pptpd_options_path, "debug") == 1 ? "checked" : "";
    if (count != 4 || !word_is(words[0], "set")) return "ERROR";
    const std::string_view state = words[3];
    if (is_enable_disable(state) != 1) return "ERROR";
    // Only the options file changes; this handler runs no server script.
    const int done = state.starts_with('d') ? delete_matching_lines(pptpd_options_path, "debug")
                                            : add_line_if_absent(pptpd_options_path, "debug");
    return done == 1 ? "SUCCESS" : "ERROR";
}

const char* pptp_remote_address(const char* const* words, int count) {
    if (count != 4) return "ERROR";
    if (word_is(words[0], "get")) return remote_address_value(words[3]);
    if (!word_is(words[0], "set")) return "ERROR";
    const char* reply = choose_network(words[3]);
    // The warning reply still means the change was made: the loop journals only successes, so
    // the request goes into the journal here, or a replay would bring the old network back.
    if (std::string_view(reply) == static_addresses_dropped)
        record_running_config(std::span<const char* const>(words, static_cast<std::size_t>(count)), 3);
    return reply;
}

const char* pptp_auth(const char* const* words, int count) {
    if (count < 3 || !word_is(words[2], "auth")) return "ERROR";
    if (word_is(words[0], "del")) return count >= 4 ? delete_user(words[3]) : "ERROR";
    // add_user checks the word count itself, since the static address is optional.
    if (word_is(words[0], "set")) return add_user(words, count);
    return "ERROR";
}

const char* pptp_radius_auth(const char* const* words, int count) {
    if (count < 3) return "ERROR";
    const bool state = word_is(words[2], "radauth-stat");
    if (!state && !word_is(words[2], "radius-auth")) return "ERROR";
    if (word_is(words[0], "get")) return radius_value(words, count);
    if (!word_is(words[0], "set")) return "ERROR";
    // A change of state restarts the server through its script, while storing the RADIUS server
    // and secret only writes files.
    if (state) return count == 4 ? set_radius_state(words[3]) : "ERROR";
    return count == 5 ? set_radius_server(words[3], words[4]) : "ERROR";
}

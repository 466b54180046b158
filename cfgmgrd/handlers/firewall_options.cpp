// The firewall options: ICMP permissions (/var/config/icmp.cfg), the default outbound policy
// of the LAN and WLAN (/var/config/def_outbound), the firewall log switches
// (/var/config/packetfilterlog) and the advanced options (/var/config/advanced: conntrack
// helpers, IPsec pass-through, strict TCP state, private-address filtering). Each change is
// stored and applied to its chains at once.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/runner.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Its "fname" value supplies the interface name for the ingress rules when private_addr is
// disabled. Without that value the rules use "eth0+".
constexpr const char* pppdbk_info_path = "/var/run/pppdbk.info";

// The order is that of the numbers in the stored row, so a name's index picks its value: with
// "1:1:0:0:1", on_wan is index 3 and reads 0. The set branch writes by fixed index, so reordering
// this table would separate reads from writes.
constexpr std::array<std::string_view, 5> icmp_fields = {"forward", "on_lan", "on_wlan", "on_wan", "on_dmz"};
// Same order as the ':'-joined fields of the log file and as the five switch words of a set
// request; thru_firewall is index 2, the third field.
constexpr std::array<std::string_view, 5> log_switches = {"permitted_inbound", "permitted_outbound", "thru_firewall",
                                                          "to_firewall", "admin_port"};

// The index of a name in a table, or -1.
template <std::size_t N>
int index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<int>(i);
    // Callers must test for a negative result before casting it to an unsigned index.
    return -1;
}

// An option name of the advanced file: 1 to 31 letters, digits or '_'.
bool option_word(std::string_view word) {
    if (word.empty() || word.size() > 31) return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Only the exact word "enable" gives "checked"; an empty or any other value gives "". Both results
// are string literals, so handlers can return them after the argument is gone.
const char* checked_if_enabled(const std::string& value) { return value == "enable" ? "checked" : ""; }

// The stored switches of the firewall log: the five values of the file's last line.
std::optional<std::array<std::string, 5>> stored_log_switches() {
    auto rows = read_rows(packetfilterlog_path);
    if (!rows || rows->empty()) return std::nullopt;
    std::vector<std::string> values = split_fields(rows->back(), ":");
    // A shorter row counts as no settings at all, while fields after the fifth are ignored.
    if (values.size() < 5) return std::nullopt;
    std::array<std::string, 5> switches;
    // Seven characters hold the longest expected word, "disable", whole.
    for (std::size_t i = 0; i < 5; ++i) switches[i] = values[i].substr(0, 7);
    return switches;
}

// The five switches joined as the file holds them, "a:b:c:d:e".
std::string colon_joined(const char* const* words) {
    // Reads five entries without a check, so the caller must have verified the word count first.
    std::string line = words[0];
    for (int i = 1; i < 5; ++i) line += std::string(":") + words[i];
    return line;
}

void flush_chain(const char* chain) {
    std::string table = "filter";
    iptables_flush(table, chain);
}

// Runs the two commands strictly in the given order, and the second runs whatever the first one
// returned. Callers therefore choose the order that suits loading or unloading.
void module_pair(const char* tool, const char* first, const char* second) {
    run_command({std::string("/sbin/") + tool, first}, quiet());
    run_command({std::string("/sbin/") + tool, second}, quiet());
}

}  // namespace

const char* icmp_handler(const char* const* words, int count) {
    auto rows = read_rows(icmp_cfg_path);
    if (!rows) return "ERROR:Error in opening config file";
    std::array<int, 5> values{};
    bool found = false;
    for (const std::string& row : *rows) {
        // The first row that yields all five integers wins. A row that converts only partly may
        // leave numbers in the array, but a later full match overwrites every one of them.
        if (std::sscanf(row.c_str(), "%d:%d:%d:%d:%d", &values[0], &values[1], &values[2], &values[3], &values[4]) == 5) {
            found = true;
            break;
        }
    }
    // A set needs a valid row too, because it changes some of the values and writes the others
    // back as read.
    if (!found) return "ERROR:Error reading icmp config file";

    const std::string_view verb = words[0];
    if (verb == "get") {
        const int field = count > 2 ? index_of(icmp_fields, words[2]) : -1;
        if (field < 0) return "SUCCESS";
        return values[static_cast<std::size_t>(field)] == 1 ? "checked" : "";
    }
    if (verb != "set") return "SUCCESS";

    const std::string_view form = count > 2 ? words[2] : "";
    // Anything but "enable" counts as 0. The forms below take their switches from word 4 onwards.
    const auto on = [&](int word) { return std::string_view(words[word]) == "enable" ? 1 : 0; };
    if (form == "forward" || form == "on_wlan_en") {
        if (count != 5) return "ERROR";
        values[form == "forward" ? 0 : 2] = on(4);
    } else if (form == "on_lan_wan_dmz") {
        if (count != 7) return "ERROR";
        // Only LAN, WAN and DMZ change here: a stored 0:0:1:0:0 with the words enable, disable,
        // enable becomes 0:1:1:0:1.
        values[1] = on(4);
        values[3] = on(5);
        values[4] = on(6);
    }
    // Large enough for the worst case: five integers of up to 11 characters, four colons, the
    // newline and the terminator make 61.
    char line[64];
    std::snprintf(line, sizeof line, "%d:%d:%d:%d:%d\n", values[0], values[1], values[2], values[3], values[4]);
    // Written before any chain is touched, so a failed write leaves the running rules as they
    // were.
    if (!replace_file_contents(icmp_cfg_path, line)) return "ERROR:Error in opening config file";
    flush_chain(fw_chain::ALLOW_ICMP_FORWARD);
    flush_chain(fw_chain::ALLOW_ICMP_INPUT);
    flush_chain(fw_chain::ALLOW_ICMP_OUTPUT);
    allow_icmp_rules();
    return "SUCCESS";
}

const char* packetfilter_default_handler(const char* const* words, int count) {
    // Must come before wan_output_patterns is used for the rules at the end of a set.
    refresh_wan_output_patterns();
    const std::string_view which = count > 2 ? words[2] : "";
    const char* key = nullptr;
    const char* zone = nullptr;
    if (which == "default_policy") {
        key = "defaultOutboundPolicy";
        zone = "LAN";
    } else if (which == "wlan_default_policy") {
        key = "wlandefaultOutboundPolicy";
        zone = "WLAN";
    } else {
        return "";
    }
    const std::string_view verb = words[0];
    std::string stored;
    const bool present = get_config_value(def_outbound_path, key, stored) == 1;
    if (verb == "get") return present ? checked_if_enabled(stored) : "ERROR";
    if (verb != "set") return "";
    // A set only changes a key that is already stored; it does not create one.
    if (count != 4 || !present) return "ERROR";
    const std::string_view value = words[3];
    // An unchanged value ends here, so its rules are not applied a second time.
    if (value == stored) return "SUCCESS";
    if (set_config_value(def_outbound_path, key, value) != 1) return "ERROR";
    // Other values are stored but change no rule.
    if (value == "enable" || value == "disable") {
        const int op = value == "enable" ? 1 : 0;
        default_outbound_rules(wan_output_patterns.wan1, zone, key, op);
        if (dual_wan_model() == 1) default_outbound_rules(wan_output_patterns.wan2, zone, key, op);
    }
    return "SUCCESS";
}

const char* packetfilterlog_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb == "get") {
        if (count != 3) return "ERROR";
        const int field = index_of(log_switches, words[2]);
        auto switches = stored_log_switches();
        if (field < 0 || !switches) return "ERROR";
        return checked_if_enabled((*switches)[static_cast<std::size_t>(field)]);
    }
    if (verb != "set" || count != 7 || row_words_ok(5, words + 2) != 1) return "ERROR";
    // Each switch is one field of a ':'-joined line whose readers keep 7 characters.
    for (int i = 2; i < 7; ++i)
        if (std::string_view(words[i]).find(':') != std::string_view::npos || std::string_view(words[i]).size() > 7)
            return "ERROR";
    if (!replace_file_contents(packetfilterlog_path, colon_joined(words + 2) + "\n")) return "ERROR";
    const std::pair<const char*, const char*> log_rules[] = {
        {fw_chain::LOGDROP_INPUT, log_prefix_to_firewall},
        {fw_chain::LOGREJECT_FORWARD, log_prefix_thru_firewall_reject},
        {fw_chain::LOGDROP_FORWARD, log_prefix_thru_firewall},
        {fw_chain::LOGADMIN_INPUT, log_prefix_admin},
    };
    // iptables deletes by full specification, so each prefix must equal that of the rule in the
    // chain. Other rules of the chain stay, which a flush would not allow. Results are ignored, so
    // a rule that is absent does not stop the loop.
    for (const auto& [chain, prefix] : log_rules) run_iptables({"-D", chain, "-j", "LOG", std::string("--log-prefix=") + prefix});
    firewall_log_rules();
    return "SUCCESS";
}

const char* adv_pktfilt_config_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb == "get") {
        std::string value;
        if (count != 3 || !option_word(words[2]) || get_config_value(advanced_path, words[2], value) != 1) return "ERROR";
        return checked_if_enabled(value);
    }
    if (verb != "set") return "SUCCESS";
    if (count == 6) {
        if (option_word(words[4]) && row_words_ok(1, words + 5) == 1) set_config_value(advanced_path, words[4], words[5]);
        return "ERROR";
    }
    if (count != 4 || !option_word(words[2]) || row_words_ok(1, words + 3) != 1) return "ERROR";
    const std::string_view option = words[2];
    const std::string_view value = words[3];
    std::string stored;
    // Repeating the stored value touches neither modules nor chains. A missing option is not
    // treated as equal and goes on to be written.
    if (get_config_value(advanced_path, option, stored) == 1 && stored == value) return "SUCCESS";
    if (set_config_value(advanced_path, option, value) != 1) return "ERROR";

    const bool enable = value == "enable";
    // A value other than the two switch words is stored without any action, as is an option that
    // no branch below names.
    if (!enable && value != "disable") return "SUCCESS";
    if (option == "h323") {
        // The NAT helper relies on the connection-tracking helper, so it is loaded second and
        // removed first. The pptp pair follows the same order.
        if (enable) module_pair("insmod", "ip_conntrack_h323", "ip_nat_h323");
        else module_pair("rmmod", "ip_nat_h323", "ip_conntrack_h323");
    } else if (option == "pptp") {
        if (enable) module_pair("insmod", "ip_conntrack_pptp", "ip_nat_pptp");
        else module_pair("rmmod", "ip_nat_pptp", "ip_conntrack_pptp");
    } else if (option == "ipsec") {
        if (enable) ipsec_forward_rules();
        else run_iptables({"-F", fw_chain::IPSEC_FORWARD});
    } else if (option == "tcp_strict") {
        // Flushed for both values, so the rebuilt rules do not pile up on the previous ones.
        run_iptables({"-F", fw_chain::KEEP_STATE_FORWARD});
        keep_state_forward_rules();
    } else if (option == "private_addr") {
        // Enabling empties both ingress chains; disabling fills them through ingress_rules.
        if (enable) {
            run_iptables({"-F", fw_chain::SRC_INGRESS_INPUT});
            run_iptables({"-F", fw_chain::DST_INGRESS_OUTPUT});
        } else {
            std::string interface;
            // A trailing '+' is the iptables wildcard: "eth0+" matches every interface whose name
            // begins with eth0.
            ingress_rules(get_config_value(pppdbk_info_path, "fname", interface) == 1 ? interface + "+" : "eth0+");
            if (dual_wan_model() == 1) ingress_rules("eth2+");
        }
    }
    return "SUCCESS";
}

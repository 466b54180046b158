// The packet filter (rows of /var/config/packetfilt, rules in USER_FORWARD, kept in step with
// the rule-count table), the loading of the rule counts, and the MAC filter (rows of
// /var/config/macfilter, rules in MAC_CHAIN_FORWARD and MAC_CHAIN_INPUT).
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/packet_filter_engine.h"
#include "cfgmgrd/network/rule_files.h"
#include "cfgmgrd/network/rule_positions.h"
#include "common/iptables_chains.h"

#include <algorithm>
#include <string>
#include <vector>
#include <string_view>

namespace {

// Six pairs of hexadecimal digits separated by ':'.
bool mac_address(std::string_view word) {
    if (word.size() != 17) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (i % 3 == 2 ? c != ':' : !hex) return false;
    }
    return true;
}

// Keeps both MAC chains alike: each row is added, removed or inserted in the two with the same
// operation and position. An edit counts one position for both, so changing only one chain would
// put later inserts in the wrong place.
void mac_rules(const std::string& row, const char* op, int position) {
    mac_rule_from_line(row, fw_chain::MAC_CHAIN_FORWARD, op, position);
    mac_rule_from_line(row, fw_chain::MAC_CHAIN_INPUT, op, position);
}

}  // namespace

const char* packetfilter_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    int expected = 0;
    if (verb == "set") expected = 6;
    else if (verb == "del") expected = 7;
    else if (verb == "edit") expected = 11;
    else if (verb == "move") expected = 12;
    else return "ERROR:Usage:(set/edit/del/) packetfilter <s_net> <Service> <d_net> <target>";
    if (count != expected || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    // The client's row numbers are decimal, though only the move's target is used.
    for (int i = verb == "del" ? 6 : 10; i < count && verb != "set"; ++i)
        if (!decimal_in_range(words[i], 0, 999999999)) return "ERROR";

    // A row's rules are found by the row's own line in the file, never by the number the
    // client sends: a page that hides rows, or a stale one, numbers other rows.
    if (verb == "set" || verb == "del") {
        if (!names_length_ok(words, 2, 5)) return "ERROR:Invalid Network or service";
        if (verb == "set") {
            if (check_rule_line(packetfilt_path, 4, words + 2, verb) == 0) return "ERROR:Packet filter Rule already present";
            if (append_rule_line(packetfilt_path, 4, words + 2) == rule_file_error) return "ERROR";
            append_filter_rule(4, words + 2);
        } else if (const int row = row_number(packetfilt_path, join_words(4, words + 2)); row > 0) {
            if (delete_rule_line(packetfilt_path, 4, words + 2) == rule_file_error) return "ERROR";
            delete_filter_rule(row);
        }
        return "SUCCESS";
    }
    if (verb == "edit") {
        if (!names_length_ok(words, 6, 9)) return "ERROR:Network or service name is too long";
        if (check_rule_line(packetfilt_path, 4, words + 6, verb) == 0) return "ERROR:Packet filter Rule already present";
        const int row = row_number(packetfilt_path, join_words(4, words + 2));
        if (!replace_rule_row(packetfilt_path, 8, words + 2)) return "ERROR";
        if (row > 0) {
            delete_filter_rule(row);
            insert_filter_rule(8, words + 2, row);
        } else {
            // The old row is gone: the new one is added last, in the file as in the chain.
            append_filter_rule(4, words + 6);
        }
        return "SUCCESS";
    }
    if (!names_length_ok(words, 6, 9)) return "ERROR:Invalid Network or service";
    const int from = row_number(packetfilt_path, join_words(4, words + 6));
    if (from == 0) return "ERROR";
    const int rows = static_cast<int>(read_rows(packetfilt_path).value_or(std::vector<std::string>{}).size());
    const int to = std::clamp(decimal_word(words[11]), 1, rows);
    if (from == to) return "SUCCESS";
    if (move_rule_line(packetfilt_path, 8, words + 2, from, to) == rule_file_error) return "ERROR";
    delete_filter_rule(from);
    insert_filter_rule(8, words + 2, to);
    return "SUCCESS";
}

// Other verbs are answered with SUCCESS and load nothing.
const char* packetfiltfillarr_handler(const char* const* words, int count) {
    if (std::string_view(words[0]) != "set") return "SUCCESS";
    if (count != 3) return "ERROR";
    load_rule_counts();
    return "SUCCESS";
}

const char* adv_pktfilt_rules_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb != "set" && verb != "del" && verb != "edit")
        return "ERROR:Usage: (set/edit/del) adv_packetfilter \t\t\t\t <mac_addr> <network> <service> <target> \n";
    if (count != (verb == "edit" ? 10 : 6) || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    const std::string row = join_words(4, words + 2);
    // A MAC that is not one would be stored and install nothing, shifting every later position.
    if ((verb == "set" && !mac_address(words[2])) || (verb == "edit" && !mac_address(words[6]))) return "ERROR";
    if (verb == "set" || verb == "del") {
        if (!names_length_ok(words, 3, 5)) return "ERROR:Invalid Network or service";
        if (verb == "set") {
            if (check_rule_line(macfilter_path, 4, words + 2, verb) == 0) return "ERROR:MAC filter Rule already present";
            if (append_rule_line(macfilter_path, 4, words + 2) == rule_file_error) return "ERROR";
            mac_rules(row, "-A", 0);
        } else {
            if (!rule_file_dropped(macfilter_path, 4, words + 2)) return "ERROR";
            mac_rules(row, "-D", 0);
        }
        return "SUCCESS";
    }
    if (!names_length_ok(words, 7, 9)) return "ERROR:Invalid Network or service";
    if (row_begins_with_except(macfilter_path, row, join_words(4, words + 6))) return "ERROR:MAC filter Rule already present";
    const int position = macfilter_rule_position(row);
    if (!replace_rule_row(macfilter_path, 8, words + 2)) return "ERROR";
    mac_rules(row, "-D", 0);
    // A position that could not be counted appends the new rules.
    if (position > 0) mac_rules(join_words(4, words + 6), "-I", position);
    else mac_rules(join_words(4, words + 6), "-A", 0);
    return "SUCCESS";
}

// The packet filter (rows of /var/config/packetfilt, rules in USER_FORWARD, kept in step with
// the rule-count table), the loading of the rule counts, and the MAC filter (rows of
// /var/config/macfilter, rules in MAC_CHAIN_FORWARD and MAC_CHAIN_INPUT).
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/packet_filter_engine.h"
#include "cfgmgrd/network/rule_files.h"
#include "cfgmgrd/network/rule_positions.h"
#include "common/iptables_chains.h"

#include <string>
#include <string_view>

namespace {

// Keeps both MAC chains alike: each row is added, removed or inserted in the two with the same
// operation and position. An edit counts one position for both, so changing only one chain would
// put later inserts in the wrong place.
void mac_rules(const std::string& row, const char* op, int position) {
    mac_rule_from_line(row, fw_chain::MAC_CHAIN_FORWARD, op, position);
    mac_rule_from_line(row, fw_chain::MAC_CHAIN_INPUT, op, position);
}

}  // namespace

// The row is words[2] to words[5]. Del adds its row number in words[6]; edit and move give the new
// row in words[6] to words[9] and the row number in words[10], and move adds the target number in
// words[11].
const char* packetfilter_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    int expected = 0;
    if (verb == "set") expected = 6;
    else if (verb == "del") expected = 7;
    else if (verb == "edit") expected = 11;
    else if (verb == "move") expected = 12;
    else return "ERROR:Usage:(set/edit/del/) packetfilter <s_net> <Service> <d_net> <target>";
    if (count != expected || row_words_ok(count - 2, words + 2) != 1) return "ERROR";

    if (verb == "set" || verb == "del") {
        if (!names_length_ok(words, 2, 5)) return "ERROR:Invalid Network or service";
        if (verb == "set") {
            if (check_rule_line(packetfilt_path, 4, words + 2, verb) == 0) return "ERROR:Packet filter Rule already present";
            append_filter_rule(4, words + 2);
            append_rule_line(packetfilt_path, 4, words + 2);
        } else {
            // The live rule is found by row number but the file line by its words, so both must
            // describe the same row.
            delete_filter_rule(decimal_word(words[6]));
            delete_rule_line(packetfilt_path, 4, words + 2);
        }
        return "SUCCESS";
    }
    const int row = decimal_word(words[10]);
    if (verb == "edit") {
        if (!names_length_ok(words, 6, 9)) return "ERROR:Network or service name is too long";
        // Checked before the old rule is deleted, so a duplicate leaves the filter as it was.
        if (check_rule_line(packetfilt_path, 4, words + 6, verb) == 0) return "ERROR:Packet filter Rule already present";
        delete_filter_rule(row);
        // The new rule takes the number just freed: editing row 3 deletes rule 3 and inserts at 3,
        // so the rows after it keep their order.
        insert_filter_rule(8, words + 2, row);
        replace_rule_line(packetfilt_path, 8, words + 2);
        return "SUCCESS";
    }
    if (!names_length_ok(words, 6, 9)) return "ERROR:Invalid Network or service";
    const int to = decimal_word(words[11]);
    // The row leaves the list before it is put back, so the target number applies to a list
    // without it. Moving row 5 to 2 deletes 5, inserts at 2, then moves the file line with the
    // same two numbers.
    delete_filter_rule(row);
    insert_filter_rule(8, words + 2, to);
    move_rule_line(packetfilt_path, 8, words + 2, row, to);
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
    // For an edit this is the old row; the new one is joined from words[6] onward.
    const std::string row = join_words(4, words + 2);
    if (verb == "set" || verb == "del") {
        // The length check starts at words[3] because words[2] holds the MAC address, not an
        // object name.
        if (!names_length_ok(words, 3, 5)) return "ERROR:Invalid Network or service";
        if (verb == "set") {
            if (check_rule_line(macfilter_path, 4, words + 2, verb) == 0) return "ERROR:MAC filter Rule already present";
            mac_rules(row, "-A", 0);
            append_rule_line(macfilter_path, 4, words + 2);
        } else {
            mac_rules(row, "-D", 0);
            delete_rule_line(macfilter_path, 4, words + 2);
        }
        return "SUCCESS";
    }
    if (!names_length_ok(words, 7, 9)) return "ERROR:Invalid Network or service";
    // Counted before the deletion, while the old row is still there to be found. A result of 4
    // removes the old rules and inserts the new ones at 4 in both chains.
    const int position = macfilter_rule_position(row);
    mac_rules(row, "-D", 0);
    // A position that could not be counted appends the new rules.
    if (position > 0) mac_rules(join_words(4, words + 6), "-I", position);
    else mac_rules(join_words(4, words + 6), "-A", 0);
    replace_rule_line(macfilter_path, 8, words + 2);
    return "SUCCESS";
}

// Static routes and the NAT rules: masquerading, destination NAT and source NAT with its
// two-WAN failover. Each handler edits its rule file and applies the change at once; an edit
// puts the new rules where the old row's rules stood.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/network/nat_rules.h"
#include "cfgmgrd/network/rule_files.h"
#include "cfgmgrd/network/rule_positions.h"
#include "cfgmgrd/network/snat_rows.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "common/process_table.h"
#include "common/config_file.h"
#include "common/runner.h"
#include "common/time_scale.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

bool is(const char* word, std::string_view text) { return std::string_view(word) == text; }

// Names both translations that follow a WAN port; snat_handler wraps the adding of such a row in
// two load_balancing runs.
bool is_wan_interface(std::string_view name) { return name == "WAN1Interface" || name == "WAN2Interface"; }

// An insert position; a counter that could not read its file gives an append instead.
int insert_position(int position) { return position > 0 ? position : 0; }

// While an SNAT update runs elsewhere, give it time to finish. The search is in process, so
// it cannot find itself: a process other than this one whose command line holds the name.
void wait_for_snat_update() {
    if (other_process_running("update_snat")) scaled_sleep(2);
}

// A failover flag word: "0" or "1".
bool flag_word(const char* word) { return is(word, "0") || is(word, "1"); }

// Whether a row with this failover flag toward this translation is installed now: a
// failover row toward a WAN waits while that WAN's internet link is up.
bool installed_now(const char* translation, const char* flag) {
    // A flag other than 1 marks an ordinary row, which is installed whatever the links do. With
    // flag 1 toward WAN1Interface, wan_internet_up(1) must answer 0 for the row to be installed;
    // an answer of 1 gives false, and snat_handler then keeps the row in its file without adding a
    // rule.
    if (decimal_word(flag) != 1) return true;
    if (is(translation, "WAN1Interface")) return wan_internet_up(1) == 0;
    if (is(translation, "WAN2Interface")) return wan_internet_up(2) == 0;
    // A failover row toward a translation that is neither WAN has no link to wait for.
    return true;
}

}  // namespace

const char* routing_handler(const char* const* words, int count) {
    const bool set = is(words[0], "set");
    if (!set && !is(words[0], "del")) return "ERROR:Usage: (set/del) route <interface/static> <network> <interface>";
    if (count != 5 || row_words_ok(3, words + 2) != 1) return "ERROR";
    network_record network;
    if (set) {
        if (check_rule_line(routes_path, 3, words + 2, words[0]) == 0) return "ERROR:Route already present";
        if (append_rule_line(routes_path, 3, words + 2) == rule_file_error) return "ERROR";
        if (lookup_network(words[3], network) == 1) route_command(network.address, network.mask, words[4], 1);
    } else {
        if (!rule_file_dropped(routes_path, 3, words + 2)) return "ERROR";
        if (lookup_network(words[3], network) == 1) route_command(network.address, network.mask, words[4], 0);
    }
    return "SUCCESS";
}

const char* masquerade_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb != "set" && verb != "del" && verb != "edit") return "ERROR:Usage: (set/del/edit) masquerade <network> <interface>";
    if (count != (verb == "edit" ? 6 : 4) || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    network_record network;
    const bool found = lookup_network(words[2], network) == 1;
    if (verb == "set") {
        if (name_length_ok(words[2]) != 1) return "ERROR:Network name is too long [ 32 chars is max]";
        if (std::string_view(words[3]).size() > 8) return "ERROR:Interface should have only 8 characters";
        if (check_rule_line(masq_path, 2, words + 2, verb) == 0) return "ERROR:Masquerade rule already present";
        if (append_rule_line(masq_path, 2, words + 2) == rule_file_error) return "ERROR";
        if (found) masquerade_rule(1, network.address, network.mask, words[3], 0);
        return "SUCCESS";
    }
    if (verb == "del") {
        if (!rule_file_dropped(masq_path, 2, words + 2)) return "ERROR";
        if (found) masquerade_rule(0, network.address, network.mask, words[3], 0);
        return "SUCCESS";
    }
    // The new row's words go into the file: they must fit its fields.
    if (name_length_ok(words[4]) != 1) return "ERROR:Network name is too long [ 32 chars is max]";
    if (std::string_view(words[5]).size() > 8) return "ERROR:Interface should have only 8 characters";
    if (row_begins_with_except(masq_path, join_words(2, words + 2), join_words(2, words + 4)))
        return "ERROR:Masquerade rule already present";
    const int position = masq_rule_position(std::string(words[2]) + " " + words[3]);
    if (!replace_rule_row(masq_path, 4, words + 2)) return "ERROR";
    if (found) masquerade_rule(0, network.address, network.mask, words[3], 0);
    network_record replacement;
    if (lookup_network(words[4], replacement) == 1) {
        const int at = insert_position(position);
        masquerade_rule(at > 0 ? 2 : 1, replacement.address, replacement.mask, words[5], at);
    }
    return "SUCCESS";
}

const char* dnat_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb != "set" && verb != "del" && verb != "edit")
        return "ERROR:Usage:dnat <add|delete> <pre dnat net> <pre dnat Service> <post dnat Service> <post dnat service>";
    if (count != (verb == "edit" ? 12 : 7) || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    // The row holds source, destination, service, new destination, new service.
    const auto apply = [](int op, const char* const* row, int position) {
        apply_dnat_rule(op, row[0], row[2], row[1], row[3], row[4], position);
    };
    if (verb == "set") {
        if (check_rule_line(dnat_path, 5, words + 2, verb) == 0) return "ERROR:DNAT rule already present";
        if (append_rule_line(dnat_path, 5, words + 2) == rule_file_error) return "ERROR";
        apply(1, words + 2, 0);
    } else if (verb == "del") {
        if (!rule_file_dropped(dnat_path, 5, words + 2)) return "ERROR";
        apply(0, words + 2, 0);
    } else {
        if (check_rule_line(dnat_path, 5, words + 7, verb) == 0) return "ERROR:DNAT rule already present";
        const int position = dnat_rule_position(join_words(5, words + 2));
        if (!replace_rule_row(dnat_path, 10, words + 2)) return "ERROR";
        apply(0, words + 2, 0);
        apply(1, words + 7, insert_position(position));
    }
    return "SUCCESS";
}

const char* snat_handler(const char* const* words, int count) {
    wait_for_snat_update();
    const std::string_view verb = words[0];
    if (verb != "set" && verb != "del" && verb != "edit")
        return "ERROR:Usage: snat <add|delete> <pre snat net> <Service> <post snat net> <dest net> <failover option>\n";
    if (count != (verb == "edit" ? 12 : 7) || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    if (!names_length_ok(words, 2, 6) || (verb == "edit" && !names_length_ok(words, 7, 11))) return "ERROR:Invalid Network or service";
    const auto apply = [](int op, const char* const* row, int nat, int prerouting, int output) {
        apply_snat_rule(op, row[0], row[1], row[2], row[3], nat, prerouting, output);
    };
    if (!flag_word(words[6]) || (verb == "edit" && !flag_word(words[11]))) return "ERROR";
    if (verb == "set") {
        if (check_rule_line(snat_path, 4, words + 2, verb) == 0) return "ERROR:SNAT rule already present";
        if (append_rule_line(snat_path, 5, words + 2) == rule_file_error) return "ERROR";
        if (!installed_now(words[5], words[6])) return "SUCCESS";
        const bool wan = is_wan_interface(words[5]);
        if (wan) run_command({"/sbin/load_balancing", "-f"}, quiet());
        apply(1, words + 2, 0, 0, 0);
        if (wan) run_command({"/sbin/load_balancing", "-i"}, quiet());
    } else if (verb == "del") {
        if (read_rows(snat_path) && delete_snat_line(snat_path, 5, words + 2) == rule_file_error) return "ERROR";
        apply(0, words + 2, 0, 0, 0);
    } else {
        if (check_rule_line(snat_path, 4, words + 7, verb) == 0) return "SNAT rule already present";
        read_wan_internet_flags();
        int prerouting = 1;
        int output = 1;
        const int nat = snat_rule_position(join_words(5, words + 2), prerouting, output);
        // No row replaced: no rule may change either, or the new rules would have no row.
        const std::optional<int> replaced = replace_snat_row(snat_path, 10, words + 2);
        if (replaced.value_or(0) == 0) return "ERROR";
        apply(0, words + 2, 0, 0, 0);
        if (!installed_now(words[10], words[11])) return "SUCCESS";
        apply(1, words + 7, insert_position(nat), insert_position(prerouting), insert_position(output));
    }
    return "SUCCESS";
}

const char* snat_failover(const char* const* words, int count) {
    wait_for_snat_update();
    if (count != 4 || !decimal_in_range(words[2], 0, 999999999) || !flag_word(words[3])) return "ERROR";
    return set_snat_failover(decimal_word(words[2]), decimal_word(words[3])) ? "SUCCESS" : "ERROR";
}

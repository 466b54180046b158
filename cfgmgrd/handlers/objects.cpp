// Network objects and the allowed networks. An object is deleted only while no rule file names
// it; a changed object has every rule built on it rebuilt, and the PPTP server's static client
// addresses are kept inside the PPTP network when that network is the object.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/pptp_static_addresses.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/interfaces.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/network/dependent_rules.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/ipv4.h"
#include "common/runner.h"

#include <array>
#include <unistd.h>
#include <string>
#include <string_view>

namespace {

constexpr const char* pptp_config_path = "/var/config/pptp_config";
constexpr const char* host_mask = "255.255.255.255";

constexpr std::array<field_reference, 19> network_users = {{
    {"/var/config/routes", "ROUTES", " ", 0, 0, 2},
    {"/var/config/masq", "MASQUERADE", " ", 0, 0, 1},
    {"/var/config/snat", "SNAT", " ", 0, 0, 1},
    {"/var/config/snat", "SNAT", " ", 0, 0, 3},
    {"/var/config/snat", "SNAT", " ", 0, 0, 4},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 1},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 2},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 4},
    {"/var/config/packetfilt", "FILTER", " ", 0, 0, 1},
    {"/var/config/packetfilt", "FILTER", " ", 0, 0, 3},
    {"/var/config/macfilter", "ADV FILTER", " ", 0, 0, 2},
    {"/var/config/pptp_config", "PPTP SERVER", "=", 0, 0, 2},
    {"/var/config/ipsec.connections", "IPSEC CONNECTIONS", ":", 0, 0, 6},
    {"/var/config/ipsec.connections", "IPSEC CONNECTIONS", ":", 0, 0, 7},
    {"/var/config/ipsec.connections", "IPSEC CONNECTIONS", ":", 0, 0, 8},
    {"/var/config/http_proxy_hosts", "HTTP PROXY", "", 0, 0, 1},
    {"/var/config/pptpstaticip", "STATICIP CONFIGURED IN PPTP", "", 0, 0, 1},
    {"/var/config/urlaccess.conf", "CUSTOM FILTERS", " ", 0, 0, 1},
    {"", "", "", 0, 0, -1},
}};

// Rules that use a host object as an address of their own, which a network cannot be.
constexpr std::array<field_reference, 5> host_address_users = {{
    {"/var/config/snat", "SNAT", " ", 0, 0, 4},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 2},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 4},
    {"/var/config/ipsec.connections", "IPSEC CONNECTIONS", ":", 0, 0, 7},
    {"", "", "", 0, 0, -1},
}};

// What the PPTP fix-up of a network edit did.
struct pptp_fixup_state {
    bool server_stopped = false;
    int addresses_dropped = 0;
};

bool is(const char* word, std::string_view text) { return std::string_view(word) == text; }

// The label of the first table record whose field holds the name, or null.
template <std::size_t N>
const field_reference* first_user(const std::array<field_reference, N>& table, std::string_view name) {
    for (const field_reference& ref : table) {
        if (ref.field == -1) break;
        if (field_value_present(name, ref) == 1) return &ref;
    }
    return nullptr;
}

// A dotted address with a contiguous mask: a host, or a network without host bits.
bool valid_pair(std::string_view address, std::string_view mask) {
    if (!dotted_quad(address) || !contiguous_mask(mask)) return false;
    return mask == host_mask || has_host_bits(address, mask) != 1;
}

// WAN1's or WAN2's address comes from its DHCP or PPPoE client.
bool wan_address_from_client(int wan) {
    std::string dhcp, pppoe;
    get_config_value("/var/config/dhcpcd_conf", wan == 1 ? "WAN1" : "WAN2", dhcp);
    get_config_value(wan == 1 ? "/var/config/wan1_pppoe_conf" : "/var/config/wan2_pppoe_conf", "pppoe_status", pppoe);
    return dhcp.starts_with('e') || pppoe.starts_with('e');
}

// 1 when another object of the networks file has this address and mask. WAN2's objects do not
// exist on a model of one WAN port, and a WAN's objects do not count while its address comes
// from a client.
int network_pair_in_use(const char* path, std::string_view address, std::string_view mask) {
    auto rows = read_rows(path);
    if (!rows) return 0;
    const bool one_wan = dual_wan_model() != 1;
    for (const std::string& row : *rows) {
        if (one_wan && row.starts_with("WAN2")) continue;
        const std::vector<std::string> w = split_fields(row, " ");
        if (w.size() != 3 || w[1] != address || w[2] != mask) continue;
        if ((w[0] == "WAN1" || w[0] == "WAN1Interface") && wan_address_from_client(1)) continue;
        if ((w[0] == "WAN2" || w[0] == "WAN2Interface") && wan_address_from_client(2)) continue;
        return 1;
    }
    return 0;
}

// The networks file the presence tests read: the run copy, or the configuration copy while
// there is no run copy (as on a fresh appliance), so a duplicate is never missed.
const char* present_networks_path() {
    return access(live_networks_path, F_OK) == 0 ? live_networks_path : config_networks_path;
}

std::string pptp_network_name() {
    std::string name;
    get_config_value(pptp_config_path, "networkname", name);
    return name;
}

// Before a network edit: a host used as an address stays a host, the PPTP network stays a
// network, and the PPTP users whose static address falls outside the new network are dropped
// (the PPTP server stopped meanwhile when it runs).
const char* network_edit_fixup(const char* name, const char* old_mask, const char* new_address, const char* new_mask,
                               pptp_fixup_state& pptp_fixup) {
    static std::string reply;
    if (is(old_mask, host_mask) && !is(new_mask, host_mask)) {
        if (const field_reference* user = first_user(host_address_users, name)) {
            reply = "ERROR:Cannot change to Network, as host used as IP in " + std::string(user->label) + ", ";
            return reply.c_str();
        }
    }
    if (!is(old_mask, host_mask) && is(new_mask, host_mask) && pptp_network_name() == name)
        return "ERROR:Cannot change to Host, as Network used in PPTP";
    if (pptp_network_name() != name) return "SUCCESS";
    const std::optional<int> dropped = keep_pptp_static_addresses_within(new_address, new_mask);
    if (!dropped) return "ERROR";
    pptp_fixup.addresses_dropped = *dropped;
    if (line_present(process_status_path, "PPTP_SERVER") == 1) {
        pptp_fixup.server_stopped = true;
        run_command({"pptp_server_init", "stop"}, quiet());
    }
    return "SUCCESS";
}

const char* add_network(const char* const* words) {
    if (!object_name_ok(words[2])) return "ERROR";
    if (row_begins_with(present_networks_path(), words[2]) == 1) return "ERROR:Network already present with same name";
    if (!valid_pair(words[3], words[4])) return "ERROR:Invalid IP and Mask Pair";
    if (network_pair_in_use(present_networks_path(), words[3], words[4]) == 1)
        return "ERROR:Network already present with same IP and Mask";
    append_rule_line(config_networks_path, 3, words + 2);
    append_rule_line(live_networks_path, 3, words + 2);
    return "SUCCESS";
}

// The refusal of a delete while a rule file names the object, or null.
const char* network_in_use(std::string_view name) {
    static std::string reply;
    const field_reference* user = first_user(network_users, name);
    if (user == nullptr) return nullptr;
    reply = "ERROR:Network used in " + std::string(user->label) + ",  rules. Can not Delete";
    return reply.c_str();
}

const char* delete_network(const char* const* words) {
    if (const char* refused = network_in_use(words[2])) return refused;
    delete_rule_line(config_networks_path, 3, words + 2);
    delete_rule_line(live_networks_path, 3, words + 2);
    return "SUCCESS";
}

const char* edit_network(const char* const* words) {
    const char* name = words[2];
    if (!valid_pair(words[6], words[7])) return "ERROR:Invalid IP and Mask Pair";
    if (network_pair_in_use(config_networks_path, words[6], words[7]) == 1)
        return "ERROR:Network already present with same IP and Mask";
    // The old row must be there, and a new name must be free and the old one unused, so that
    // an edit neither adds a second object nor leaves rules naming one that is gone.
    if (!object_name_ok(words[5])) return "ERROR";
    if (line_present(config_networks_path, join_words(3, words + 2)) != 1) return "ERROR";
    if (!is(words[5], name)) {
        if (row_begins_with(present_networks_path(), words[5]) == 1) return "ERROR:Network already present with same name";
        if (const char* refused = network_in_use(name)) return refused;
    }
    pptp_fixup_state pptp_fixup;
    const char* fixup = network_edit_fixup(name, words[4], words[6], words[7], pptp_fixup);
    if (!is(fixup, "SUCCESS")) return fixup;
    replace_rule_line(config_networks_path, 6, words + 2);
    replace_rule_line(live_networks_path, 6, words + 2);
    refresh_network_rules(name, words[3], words[4], words[6], words[7], refresh_both);
    if (pptp_fixup.server_stopped) run_command({"pptp_server_init", "start"}, quiet());
    return pptp_fixup.addresses_dropped > 0 ? "ERROR:Static IP within the network will be deleted" : "SUCCESS";
}

}  // namespace

const char* allowedNetwork_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb != "set" && verb != "edit" && verb != "del") return "SUCCESS";
    if (count != (verb == "edit" ? 6 : 4) || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    if (verb == "del") {
        delete_rule_line(allowed_networks_path, 2, words + 2);
        return "SUCCESS";
    }
    const char* const* checked = verb == "edit" ? words + 4 : words + 2;
    if (!dotted_quad(checked[0]) || !contiguous_mask(checked[1])) return "ERROR";
    if (check_rule_line(allowed_networks_path, 2, checked, verb) == 0) return "ERROR:Network already exists";
    if (verb == "edit") replace_rule_line(allowed_networks_path, 4, words + 2);
    else append_rule_line(allowed_networks_path, 2, words + 2);
    return "SUCCESS";
}

const char* network_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    const int expected = verb == "edit" ? 8 : 5;
    if (verb != "set" && verb != "del" && verb != "edit") return "ERROR";
    if (count != expected || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    if (verb == "set") return add_network(words);
    if (verb == "del") return delete_network(words);
    return edit_network(words);
}

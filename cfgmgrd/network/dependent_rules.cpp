#include "cfgmgrd/network/dependent_rules.h"

#include "cfgmgrd/network/firewall_boot_builders.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/nat_rules.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/packet_filter_engine.h"
#include "cfgmgrd/network/rule_files.h"
#include "cfgmgrd/network/rule_positions.h"
#include "common/config_file.h"
#include "common/iptables_chains.h"
#include "common/ipsec_sections.h"
#include "common/runner.h"
#include "common/text_lines.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using row_words = std::vector<std::string>;

// The objects whose rules are rebuilt, each with its values for the delete pass and for the
// add pass; every other object of a row keeps its own values, looked up.
struct changed_network {
    std::string name;
    network_record before;
    network_record after;
};

struct changed_service {
    std::string name;
    service_record before;
    service_record after;
};

struct rebuild {
    std::vector<changed_network> networks;
    std::optional<changed_service> service;
    bool remove = false;
    bool install = false;

    // The delete pass runs in every refresh: with the old values when the refresh removes, and
    // with the new ones ahead of an add-only pass, so that rules already in place are not
    // installed a second time.
    bool deletes() const { return remove || install; }
    bool delete_after() const { return !remove; }

    bool names(std::string_view name) const {
        for (const changed_network& n : networks)
            if (n.name == name) return true;
        return false;
    }

    bool names_service(std::string_view name) const { return service && service->name == name; }

    // A changed object must take its values from here, because its stored row may already hold the
    // new ones and a delete built from them would not match the installed rule. False means the
    // name is unknown, and callers then issue nothing for that pass.
    bool network(std::string_view name, bool after, network_record& out) const {
        for (const changed_network& n : networks) {
            if (n.name == name) {
                out = after ? n.after : n.before;
                return true;
            }
        }
        return lookup_network(name, out) == 1;
    }

    // Works like network(), for the one service that a rebuild can carry.
    bool service_of(std::string_view name, bool after, service_record& out) const {
        if (names_service(name)) {
            out = after ? service->after : service->before;
            return true;
        }
        return lookup_service(name, out) == 1;
    }
};

network_record values(std::string_view name, std::string_view address, std::string_view mask) {
    return {std::string(name), std::string(address), std::string(mask)};
}

run_options discarded() {
    run_options options;
    options.discard_output = true;
    return options;
}

// The rows of a rule file split into words, those of fewer than min_words left out; none when
// the file is missing.
std::vector<std::pair<std::string, row_words>> rows_of(const char* path, std::size_t min_words,
                                                       std::string_view delimiters = " \t") {
    std::vector<std::pair<std::string, row_words>> rows;
    if (auto lines = read_rows(path)) {
        for (std::string& line : *lines) {
            row_words words = split_fields(line, delimiters);
            // The row's text is kept beside its words because the DNAT, SNAT and MAC position
            // lookups take the whole line. The split comes before the move, which empties line.
            if (words.size() >= min_words) rows.emplace_back(std::move(line), std::move(words));
        }
    }
    return rows;
}

// The WLAN gate of a row: it is passed over when it names a WLAN object while no rules for the
// WLAN are made (also on models without WLAN when without_wlan_too).
bool gated(std::initializer_list<std::string_view> names, bool without_wlan_too) {
    // One WLAN name with its gate closed is enough to pass over the row, whatever the other names
    // are.
    for (std::string_view name : names)
        if (names_wlan(name) == 1 && wlan_gate_open(without_wlan_too) != 1) return true;
    return false;
}

int insert_position(int position) { return position > 0 ? position : 0; }

using row_test = std::function<bool(const row_words&)>;

bool never(const row_words&) { return false; }

// The rule-count table as the refresh uses it: entry i of packetfilt's row i, entries beyond
// the table counting 0.
int filter_entry(std::size_t index) { return index <= rule_count_table.size() ? rule_count_table[index - 1] : 0; }

int first_filter_position(std::size_t index) {
    int position = 1;
    for (std::size_t i = 1; i < index; ++i) position += filter_entry(i);
    return position;
}

// Deletes the rules entry index counts and keeps the entry at 0; a failed delete means no rule
// is left at that position.
void clear_filter_entry(std::size_t index) {
    if (filter_entry(index) == 0) return;
    const std::string position = std::to_string(first_filter_position(index));
    for (int i = 0; i < rule_count_table[index - 1]; ++i)
        if (run_iptables({"-D", fw_chain::USER_FORWARD, position}) != 0) break;
    rule_count_table[index - 1] = 0;
}

// Installs the row in its place and records what it installed as entry index, after clearing
// what the entry held, so a repeated add leaves the row's rules once.
void reinstall_filter_entry(std::size_t index, const std::string& row) {
    clear_filter_entry(index);
    if (rule_count_table.size() < index) rule_count_table.resize(index, 0);
    int rules = 0;
    install_filter_row(row, first_filter_position(index), rules);
    rule_count_table[index - 1] = rules;
}

// packetfilt: a row's entry in the rule-count table is its line number; gated rows hold an
// entry of no rules, so they keep their number too.
void packet_filter_rows(const rebuild& r, const row_test& uses) {
    const std::optional<std::vector<std::string>> lines = read_rows(packetfilt_path);
    if (!lines) return;
    for (std::size_t index = 1; index <= lines->size(); ++index) {
        const std::string& line = (*lines)[index - 1];
        const row_words w = split_fields(line, " ");
        if (w.size() < 4 || gated({w[0], w[2]}, false) || !uses(w)) continue;
        if (r.install) reinstall_filter_entry(index, line);
        else if (r.remove) clear_filter_entry(index);
    }
}

// routes: rows "static object gateway".
void route_rows(const rebuild& r) {
    for (const auto& [line, w] : rows_of(routes_path, 3, " ")) {
        if (w[0] != "static" || gated({w[1]}, false) || !r.names(w[1])) continue;
        network_record n;
        if (r.deletes() && r.network(w[1], r.delete_after(), n))
            run_command({route_program, "del", "-net", n.address, "netmask", n.mask}, discarded());
        if (r.install && r.network(w[1], true, n))
            run_command({route_program, "add", "-net", n.address, "netmask", n.mask, "gw", w[2]}, discarded());
    }
}

// masq: rows "object device"; eth0 goes out of the WAN1 pattern, eth2 out of the WAN2 pattern
// (no rule on a model of one WAN port).
void masquerade_rows(const rebuild& r, const row_test& also) {
    for (const auto& [line, w] : rows_of(masq_path, 2, " ")) {
        if ((w[0] == "WLAN" && wlan_gate_open(true) != 1) || (w[1] == "eth2" && dual_wan_model() != 1)) continue;
        if (!r.names(w[0]) && !also(w)) continue;
        network_record n;
        if (r.deletes() && r.network(w[0], r.delete_after(), n)) masquerade_rule(0, n.address, n.mask, w[1], 0);
        if (r.install && r.network(w[0], true, n)) masquerade_rule(1, n.address, n.mask, w[1], 0);
    }
}

// The administrator ports present in admin_access_ports, in rule order.
std::vector<std::string> admin_ports() {
    std::vector<std::string> ports;
    // The order of the keys fixes the order of the rules within a row, and a port that is not
    // configured takes no place. The size of the result is thus the number of rules per row that
    // admin_network_rows counts with.
    for (const char* key : {"http-port", "telnet-port", "dialout-port"}) {
        std::string port;
        if (get_config_value(admin_access_ports_path, key, port) == 1) ports.push_back(port);
    }
    return ports;
}

std::string source_of(const network_record& n) { return n.address + "/" + n.mask; }

// admin_networks: each listed object has one accept per administrator port in
// ADMIN_PORTS_INPUT, so the rows before a rebuilt one count one rule per port.
void admin_network_rows(const rebuild& r) {
    const std::vector<std::string> ports = admin_ports();
    int position = 1;
    for (const auto& [line, w] : rows_of(admin_networks_path, 1)) {
        if (gated({w[0]}, true)) continue;
        if (!r.names(w[0])) {
            // An earlier row holds one rule per port unless its object is unknown or an alias
            // network (whose rules belong to the alias).
            network_record earlier;
            if (lookup_network(w[0], earlier) == 1 && is_alias_network(w[0]) != 1)
                position += static_cast<int>(ports.size());
            continue;
        }
        // An alias network's accepts are its alias's, which the refresh leaves alone.
        if (is_alias_network(w[0]) == 1) continue;
        network_record n;
        if (r.deletes() && r.network(w[0], r.delete_after(), n))
            for (const std::string& port : ports)
                run_iptables({"-D", fw_chain::ADMIN_PORTS_INPUT, "-s", source_of(n), "-p", "tcp", "--dport", port, "-j",
                              fw_chain::LOGADMIN_INPUT});
        if (r.install && r.network(w[0], true, n))
            for (const std::string& port : ports)
                run_iptables({"-I", fw_chain::ADMIN_PORTS_INPUT, std::to_string(position++), "-s", source_of(n), "-p", "tcp",
                              "--dport", port, "-j", fw_chain::LOGADMIN_INPUT});
    }
}

// http_proxy_hosts, while the proxy runs: each host's web traffic is redirected to the proxy,
// which it may reach, and its HTTPS traffic forwarded; row p's rules stand at position p.
void proxy_host_rows(const rebuild& r) {
    if (line_present(process_status_path, "HTTP_PROXY") != 1) return;
    int position = 1;
    for (const auto& [line, w] : rows_of(http_proxy_hosts_path, 1)) {
        if (gated({w[0]}, true)) continue;
        network_record n;
        if (r.names(w[0]) && r.deletes() && r.network(w[0], r.delete_after(), n)) {
            proxy_source_rules(source_of(n), "-D");
        }
        if (r.names(w[0]) && r.install && r.network(w[0], true, n)) {
            proxy_source_rules(source_of(n), "-I", position);
        }
        // A row whose object is unknown has no rules.
        if (r.network(w[0], true, n)) ++position;
    }
}

// dnat: rows "source destination service new-destination new-service".
void dnat_rows(const rebuild& r, const row_test& uses) {
    for (const auto& [line, w] : rows_of(dnat_path, 5, " ")) {
        if (gated({w[0], w[1], w[3]}, false) || !uses(w)) continue;
        const auto build = [&, &w = w](int op, bool after, int position) {
            network_record source, destination, new_destination;
            service_record service, new_service;
            if (r.network(w[0], after, source) && r.network(w[1], after, destination) && r.service_of(w[2], after, service) &&
                r.network(w[3], after, new_destination) && r.service_of(w[4], after, new_service))
                dnat_rule_commands(op, source, destination, service, new_destination, new_service, position);
        };
        if (r.deletes()) build(0, r.delete_after(), 0);
        if (r.install) build(1, true, insert_position(dnat_rule_position(line)));
    }
}

// snat: rows "source service destination translation [failover]". A failover row toward a WAN
// has its rules only while that WAN's internet link is down; while it is up the row is left
// alone. A row of four words has flag 0.
void snat_rows(const rebuild& r, const row_test& uses) {
    const auto rows = rows_of(snat_path, 4, " ");
    if (rows.empty()) return;
    read_wan_internet_flags();
    for (const auto& [line, w] : rows) {
        if (gated({w[0], w[2], w[3]}, false) || !uses(w)) continue;
        const int mark = w[3] == "WAN1Interface" ? 1 : w[3] == "WAN2Interface" ? 2 : 0;
        const int failover = w.size() > 4 ? decimal_word(w[4].c_str()) : 0;
        if (failover == 1 && ((mark == 1 && wan1_internet_flag == 0) || (mark == 2 && wan2_internet_flag == 0)))
            continue;
        const auto build = [&, &w = w](int op, bool after, int nat, int prerouting, int output) {
            network_record source, destination, translation;
            service_record service;
            if (r.network(w[0], after, source) && r.service_of(w[1], after, service) && r.network(w[2], after, destination) &&
                r.network(w[3], after, translation))
                snat_rule_commands(op, w[0] == "Any", mark, source, service, destination, translation, nat, prerouting, output);
        };
        if (r.deletes()) build(0, r.delete_after(), 0, 0, 0);
        if (r.install) {
            int prerouting = 1;
            int output = 1;
            const int nat = snat_rule_position(line, prerouting, output);
            build(1, true, insert_position(nat), insert_position(prerouting), insert_position(output));
        }
    }
}

// macfilter: rows "MAC network service target", rules in both MAC chains.
void mac_filter_rows(const rebuild& r, const row_test& uses) {
    for (const auto& [line, w] : rows_of(macfilter_path, 4, " ")) {
        if (gated({w[1]}, false) || !uses(w)) continue;
        const auto build = [&, &w = w](const char* op, bool after, int position) {
            network_record network;
            service_record service;
            if (!r.network(w[1], after, network) || !r.service_of(w[2], after, service)) return;
            mac_rule_command(fw_chain::MAC_CHAIN_INPUT, op, position, w[0], w[3], service, network);
            mac_rule_command(fw_chain::MAC_CHAIN_FORWARD, op, position, w[0], w[3], service, network);
        };
        if (r.deletes()) build("-D", r.delete_after(), 0);
        if (r.install) {
            const int position = macfilter_rule_position(line);
            if (position > 0) build("-I", true, position);
            else build("-A", true, 0);
        }
    }
}

// ipsec.connections, while IPsec runs: an enabled connection whose local subnet, remote or
// remote subnet names a changed object is stopped and started again.
void ipsec_connection_rows(const rebuild& r) {
    if (line_present(process_status_path, "IPSEC") != 1) return;
    auto lines = read_rows(ipsec_connections_path);
    if (!lines) return;
    for (const std::string& line : *lines) {
        const row_words f = split_at(line, ':');
        // Field 1 must be "e" for enabled. One test covers fields 5, 6 and 7, so a connection that
        // names the changed object twice is still restarted once.
        if (f.size() < 8 || f[1] != "e" || !(r.names(f[5]) || r.names(f[6]) || r.names(f[7]))) continue;
        if (r.remove) run_command({"/sbin/ipsec_stop", f[0], f[2], f[3]}, discarded());
        if (r.install) run_command({"/sbin/ipsec_start", f[0], f[2], f[3]}, discarded());
    }
}

// The default outbound policy and the anti-spoofing drops of a zone's network on the WANs.
void zone_policy_rules(const rebuild& r, std::string_view key) {
    const changed_network& zone = r.networks.front();
    const auto apply = [&](const network_record& n, int op) {
        outbound_policy_rules(wan_output_patterns.wan1, n.address, n.mask, key, op);
        ipspoof_rules(wan_output_patterns.wan1, n.address, n.mask, op);
        if (dual_wan_model() == 1) {
            outbound_policy_rules(wan_output_patterns.wan2, n.address, n.mask, key, op);
            ipspoof_rules(wan_output_patterns.wan2, n.address, n.mask, op);
        }
    };
    if (r.deletes()) apply(r.delete_after() ? zone.after : zone.before, 0);
    if (r.install) apply(zone.after, 1);
}

// The web administrator accept of a zone: its network to its interface address.
void http_admin_accept(const char* verb, const network_record& network, const network_record& interface,
                       const std::string& port) {
    // Delete and append share this one specification, because iptables removes a rule by "-D" only
    // when every part of it matches. The /32 limits the accept to the interface's own address.
    run_iptables({"-t", "nat", verb, fw_chain::HTTP_ADMIN_ACCEPT, "-s", source_of(network), "-d", interface.address + "/32", "-p",
                  "tcp", "--dport", port, "-j", "ACCEPT"},
                 true);
}

// A mode outside the three constants satisfies neither test, so the rows would be walked without
// any change.
bool removes(int mode) { return mode == refresh_delete || mode == refresh_both; }
bool installs(int mode) { return mode == refresh_add || mode == refresh_both; }

}  // namespace

int refresh_network_rules(std::string_view name, std::string_view old_address, std::string_view old_mask,
                          std::string_view new_address, std::string_view new_mask, int mode) {
    refresh_wan_output_patterns();
    rebuild r;
    r.networks.push_back({std::string(name), values(name, old_address, old_mask), values(name, new_address, new_mask)});
    r.remove = removes(mode);
    r.install = installs(mode);
    packet_filter_rows(r, [&](const row_words& w) { return r.names(w[0]) || r.names(w[2]); });
    route_rows(r);
    masquerade_rows(r, never);
    admin_network_rows(r);
    proxy_host_rows(r);
    dnat_rows(r, [&](const row_words& w) { return r.names(w[0]) || r.names(w[1]) || r.names(w[3]); });
    snat_rows(r, [&](const row_words& w) { return r.names(w[0]) || r.names(w[2]) || r.names(w[3]); });
    mac_filter_rows(r, [&](const row_words& w) { return r.names(w[1]); });
    ipsec_connection_rows(r);
    if (name == "LAN") zone_policy_rules(r, "defaultOutboundPolicy");
    return 1;
}

namespace {

// Leaves networks empty, so names() is false for every object and the networks of a row are looked
// up. Such a rebuild must not reach zone_policy_rules, which needs a first network.
rebuild service_rebuild(std::string_view name, std::string_view old_type, std::string_view old_source_port,
                        std::string_view old_destination_port, std::string_view new_type,
                        std::string_view new_source_port, std::string_view new_destination_port) {
    rebuild r;
    const std::string service(name);
    r.service = changed_service{service,
                                {service, std::string(old_type), std::string(old_source_port), std::string(old_destination_port)},
                                {service, std::string(new_type), std::string(new_source_port), std::string(new_destination_port)}};
    r.remove = true;
    r.install = true;
    return r;
}

}  // namespace

int refresh_service_rules(std::string_view name, std::string_view old_type, std::string_view old_source_port,
                          std::string_view old_destination_port, std::string_view new_type,
                          std::string_view new_source_port, std::string_view new_destination_port, int) {
    refresh_wan_output_patterns();
    const rebuild r = service_rebuild(name, old_type, old_source_port, old_destination_port, new_type, new_source_port,
                                      new_destination_port);
    dnat_rows(r, [&](const row_words& w) { return r.names_service(w[2]) || r.names_service(w[4]); });
    snat_rows(r, [&](const row_words& w) { return r.names_service(w[1]); });
    mac_filter_rows(r, [&](const row_words& w) { return r.names_service(w[2]); });
    return 1;
}

int refresh_service_filter_rules(std::string_view name, std::string_view old_type, std::string_view old_source_port,
                                 std::string_view old_destination_port, std::string_view new_type,
                                 std::string_view new_source_port, std::string_view new_destination_port, int) {
    refresh_wan_output_patterns();
    const rebuild r = service_rebuild(name, old_type, old_source_port, old_destination_port, new_type, new_source_port,
                                      new_destination_port);
    // The old and new ports passed in do not reach the filter, which deletes by row number and is
    // given just the row's words to install.
    packet_filter_rows(r, [&](const row_words& w) { return r.names_service(w[1]); });
    return 1;
}

int refresh_zone_rules(std::string_view zone, std::string_view network, std::string_view mask,
                       std::string_view interface_address, std::string_view interface_mask, int mode) {
    if (zone != "WAN1" && zone != "WAN2" && zone != "WLAN" && zone != "LAN") return 0;
    refresh_wan_output_patterns();
    const std::string interface_object = std::string(zone) + "Interface";
    const network_record zone_values = values(zone, network, mask);
    const network_record interface_values = values(interface_object, interface_address, interface_mask);
    rebuild r;
    r.networks.push_back({std::string(zone), zone_values, zone_values});
    r.networks.push_back({interface_object, interface_values, interface_values});
    r.remove = removes(mode);
    r.install = installs(mode);
    const bool dual = dual_wan_model() == 1;

    route_rows(r);
    masquerade_rows(r, [&](const row_words& w) {
        return (w[1] == "eth0" && zone == "WAN1") || (w[1] == "eth2" && dual && zone == "WAN2");
    });
    proxy_host_rows(r);
    snat_rows(r, [&](const row_words& w) {
        return r.names(w[0]) || r.names(w[2]) || r.names(w[3]) ||
               (dual && ((zone == "WAN1" && w[3] == "WAN2Interface") || (zone == "WAN2" && w[3] == "WAN1Interface")));
    });
    dnat_rows(r, [&](const row_words& w) { return r.names(w[0]) || r.names(w[1]) || r.names(w[3]); });
    mac_filter_rows(r, [&](const row_words& w) { return r.names(w[1]); });
    admin_network_rows(r);
    std::string web_port;
    if (zone == "WLAN" && get_config_value(admin_access_ports_path, "http-port", web_port) == 1) {
        if (r.deletes()) http_admin_accept("-D", zone_values, interface_values, web_port);
        if (r.install) http_admin_accept("-A", zone_values, interface_values, web_port);
    }
    packet_filter_rows(r, [&](const row_words& w) { return r.names(w[0]) || r.names(w[2]); });
    if (zone == "LAN") zone_policy_rules(r, "defaultOutboundPolicy");
    if (zone == "WLAN") zone_policy_rules(r, "wlandefaultOutboundPolicy");
    return 1;
}

int lan_admin_http_rule(int mode) {
    network_record lan;
    network_record lan_interface;
    std::string web_port;
    // The values are those stored at the time of the call. A delete therefore has to run while the
    // object rows still hold the values the rule was built with, and an append after they were
    // rewritten.
    if (lookup_network("LAN", lan) != 1 || lookup_network("LANInterface", lan_interface) != 1 ||
        get_config_value(admin_access_ports_path, "http-port", web_port) != 1)
        return 1;
    http_admin_accept(mode == refresh_delete ? "-D" : "-A", lan, lan_interface, web_port);
    return 1;
}

int restart_ipsec_if_running() {
    if (line_present(process_status_path, "IPSEC") != 1) return 0;
    // The exit status of the stop is dropped, so the start runs even if the stop failed. Without
    // arguments the scripts act on the daemon and not on a single connection.
    run_command({"/sbin/ipsec_stop"}, discarded());
    return run_command({"/sbin/ipsec_start"}, discarded());
}

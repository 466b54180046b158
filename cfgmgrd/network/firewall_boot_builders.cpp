/*
 * Fills the firewall's user chains from the rule files, the network objects and the service
 * settings, one iptables command per rule. The builders do not call one another and keep nothing
 * in memory between calls. Order within a chain carries the meaning, because the first rule with a
 * deciding target ends the search. Appends go on top of whatever a chain already holds; here the
 * administrator rebuild alone flushes or deletes first, and for some of its chains only.
 */
#include "cfgmgrd/network/firewall_boot_builders.h"

#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/packet_filter_engine.h"
#include "cfgmgrd/network/rule_command.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/udp_client.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

void shown(const rule_args& args) { run_iptables(args, true); }

// The administrator ports: the web server's, telnet's and the dial-out relay's.
struct admin_ports {
    std::string web = "80";
    std::string telnet = "2222";
    std::string dialout = "5000";
    std::array<const std::string*, 3> all() const { return {&web, &telnet, &dialout}; }
};

// The port of the last inetd.conf row of the service: between the first ',' and the first blank.
void inetd_port(const std::vector<std::string>& rows, std::string_view service, std::string& port) {
    // With several matching rows the last one wins, and with none the caller's port stays as it
    // was.
    for (const std::string& row : rows) {
        // The comma is part of the prefix so that "telnet" does not also take the "telnet-dialout"
        // row.
        if (!row.starts_with(std::string(service) + ",")) continue;
        const std::size_t comma = row.find(',');
        const std::size_t blank = row.find(' ');
        // For "telnet,2222 stream" the comma is at 6 and the blank at 11, so 4 characters from 7
        // give "2222"; without a blank the rest of the row is the port.
        port = row.substr(comma + 1, blank == std::string::npos || blank < comma ? std::string::npos : blank - comma - 1);
    }
}

void admin_port_rule(const std::string& verb, const std::string& source, const std::string& port, bool keep_output) {
    run_iptables({verb, fw_chain::ADMIN_PORTS_INPUT, "-s", source, "-p", "tcp", "--dport", port, "-j", fw_chain::LOGADMIN_INPUT},
                 keep_output);
}

// The interface of an administrator network name for the alias rows.
std::string alias_device(const std::string& name) {
    if (name == "LAN") return "eth1";
    if (name == "WAN1") return "eth0";
    if (name == "WAN2") return "eth2";
    return name;
}

void http_admin_accept(const char* zone, const char* interface, const std::string& web_port) {
    network_record network;
    network_record address;
    if (lookup_network(zone, network) != 1 || lookup_network(interface, address) != 1) return;
    // The /32 limits the accept to the interface's own address, not the rest of its network.
    shown({"-t", "nat", "-A", fw_chain::HTTP_ADMIN_ACCEPT, "-s", address_mask(network), "-d", address.address + "/32", "-p", "tcp",
           "--dport", web_port, "-j", "ACCEPT"});
}

}  // namespace

int rebuild_packet_filter() {
    auto rows = read_rows(packetfilt_path);
    if (!rows) return -1;
    std::string counts;
    int result = 1;
    // A row that cannot be installed (a group file missing) counts 0 and the rows after it
    // still go in, as the manager's own engine does: the manager must learn a count for every
    // row, or its later appends and deletes would take other rows' entries.
    for (const std::string& row : *rows) {
        int rules = 0;
        if (install_filter_row(row, 0, rules) == -1) result = -1;
        counts += std::to_string(rules) + "\n";
    }
    if (!replace_file_contents(rulecount_path, counts)) return -1;
    std::array<char, config_request_size> request{};
    std::strcpy(request.data(), "set pktfilt_rulearr 1");
    send_config_request(request);
    return result;
}

int apply_all_mac_rules(std::string_view chain) {
    auto rows = read_rows(macfilter_path);
    if (!rows) return -1;
    for (const std::string& row : *rows) mac_rule_from_line(row, chain, "-A", 0);
    return 1;
}

int syn_flood_forward_rules() {
    using namespace fw_chain;
    // A packet within 5000 a second leaves the chain here. Of the excess, up to 100 a second goes
    // to LOGDROP_FORWARD and the rest meets the plain DROP, which bounds the logging.
    shown({"-A", SYN_FLOOD_FORWARD, "-m", "limit", "--limit", "5000/sec", "--limit-burst", "400", "-j", "RETURN"});
    shown({"-A", SYN_FLOOD_FORWARD, "-m", "limit", "--limit", "100/sec", "--limit-burst", "50", "-j", LOGDROP_FORWARD});
    shown({"-A", SYN_FLOOD_FORWARD, "-j", "DROP"});
    return 1;
}

int apply_ipspoof_rules() {
    const auto on_wans = [](const network_record& network) {
        ipspoof_rules(wan_output_patterns.wan1, network.address, network.mask, 1);
        if (dual_wan_model() == 1) ipspoof_rules(wan_output_patterns.wan2, network.address, network.mask, 1);
    };
    network_record lan;
    if (lookup_network("LAN", lan) != 1) return -1;
    on_wans(lan);
    if (wlan_model() != 1) return 1;
    std::string value;
    // The key is read directly because a missing one must give -1 here, where wlan_subnet_enabled
    // would count it as "disable". The LAN rules are already installed by then and stay.
    if (get_config_value(wifi_ap_config_path, "wifi-ind-subnet", value) != 1) return -1;
    if (value != "enable") return 1;
    network_record wlan;
    if (lookup_network("WLAN", wlan) != 1) return -1;
    on_wans(wlan);
    return 1;
}

namespace {

int keep_state_rules(const char* chain, const char* drop) {
    // ICMP type 5 is a redirect. It has to be tested before the RELATED,ESTABLISHED accept below,
    // which would otherwise let it through.
    shown({"-A", chain, "-s", "0.0.0.0/0.0.0.0", "-d", "0.0.0.0/0.0.0.0", "-p", "icmp", "-m", "icmp", "--icmp-type", "5", "-m",
           "state", "--state", "RELATED,ESTABLISHED", "-j", drop});
    shown({"-A", chain, "-m", "state", "--state", "INVALID", "-j", drop});
    shown({"-A", chain, "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT"});
    return 1;
}

}  // namespace

int keep_state_input_rules() { return keep_state_rules(fw_chain::KEEP_STATE_INPUT, fw_chain::LOGDROP_INPUT); }
int keep_state_output_rules() { return keep_state_rules(fw_chain::KEEP_STATE_OUTPUT, fw_chain::LOGDROP_OUTPUT); }

int bridge_forward_rules() {
    std::string lan;
    if (lookup_network_cidr("LAN", lan, 1) != 1) return 1;
    for (const auto& [in, out] : {std::pair{"eth1+", "ra0+"}, std::pair{"ra0+", "eth1+"}})
        run_iptables({"-A", "BRIDGE_FORWARD", "-i", in, "-o", out, "-s", lan, "-d", lan, "-j", "ACCEPT"});
    // The limited broadcast address lies outside the LAN network, so the rules above do not match
    // it.
    for (const auto& [in, out] : {std::pair{"eth1+", "ra0+"}, std::pair{"ra0+", "eth1+"}})
        run_iptables({"-A", "BRIDGE_FORWARD", "-i", in, "-o", out, "-s", lan, "-d", "255.255.255.255", "-j", "ACCEPT"});
    return 1;
}

int rebuild_admin_access_rules() {
    auto boa = read_rows(boa_conf_path);
    auto inetd = read_rows(inetd_conf_path);
    auto networks = read_rows(admin_networks_path);
    // All three files are checked before any rule is touched, so -1 means the firewall is
    // unchanged.
    if (!boa || !inetd || !networks) return -1;

    admin_ports ports;
    for (const std::string& row : *boa)
        if (row.starts_with("Port ")) ports.web = row.substr(row.find(' ') + 1);
    inetd_port(*inetd, "telnet", ports.telnet);
    inetd_port(*inetd, "telnet-dialout", ports.dialout);

    for (const std::string& name : *networks) {
        if (names_wlan(name) && !wlan_gate_open(true)) continue;
        if (is_alias_network(name) == 1) continue;
        network_record network;
        if (lookup_network(name, network) != 1) continue;
        for (const std::string* port : ports.all()) admin_port_rule("-A", address_mask(network), *port, true);
    }

    // Deleting first keeps a repeated run from stacking second copies; iptables -D takes out one
    // matching rule per command.
    for (const std::string* port : {&ports.web, &ports.telnet})
        run_iptables({"-D", fw_chain::IPSEC_OUTPUT, "-p", "tcp", "--sport", *port, "-j", fw_chain::LOGACCEPT_OUTPUT});
    for (const std::string* port : {&ports.web, &ports.telnet})
        shown({"-A", fw_chain::IPSEC_OUTPUT, "-p", "tcp", "--sport", *port, "-j", fw_chain::LOGACCEPT_OUTPUT});

    if (auto aliases = read_rows(if_aliases_path)) {
        for (const std::string& alias : *aliases) {
            std::vector<std::string> fields = split_fields(alias, ":");
            if (fields.size() < 4) continue;
            for (const std::string& name : *networks) {
                if (alias_device(name) != fields[0]) continue;
                const std::string source = fields[2] + "/" + fields[3];
                for (const std::string* port : ports.all()) {
                    admin_port_rule("-D", source, *port, false);
                    admin_port_rule("-A", source, *port, true);
                }
                break;
            }
        }
    }

    network_record lan;
    network_record lan_interface;
    if (lookup_network("LAN", lan) == 1 && lookup_network("LANInterface", lan_interface) == 1) {
        // The flush waits until both LAN objects are known, so a missing object leaves the old
        // accepts standing.
        shown({"-t", "nat", "-F", fw_chain::HTTP_ADMIN_ACCEPT});
        http_admin_accept("LAN", "LANInterface", ports.web);
        if (wlan_model() == 1 && wlan_subnet_enabled() == 1) http_admin_accept("WLAN", "WLANInterface", ports.web);
    }

    using namespace fw_chain;
    shown({"-F", SYN_FLOOD_INPUT});
    // After the flush the inserts fill positions 1 to 4: the web port's RETURN and LOGDROP_INPUT
    // rules at 1 and 2, telnet's at 3 and 4.
    int position = 1;
    for (const std::string* port : {&ports.web, &ports.telnet}) {
        shown({"-I", SYN_FLOOD_INPUT, std::to_string(position++), "-p", "tcp", "--dport", *port, "-m", "limit", "--limit", "5/sec",
               "--limit-burst", "15", "-j", "RETURN"});
        shown({"-I", SYN_FLOOD_INPUT, std::to_string(position++), "-p", "tcp", "--dport", *port, "-m", "limit", "--limit", "1/sec",
               "--limit-burst", "5", "-j", LOGDROP_INPUT});
    }
    // These take what the port rules did not decide, including the dial-out port and web or telnet
    // packets over both of their limits.
    shown({"-A", SYN_FLOOD_INPUT, "-m", "limit", "--limit", "5/sec", "--limit-burst", "15", "-j", "RETURN"});
    shown({"-A", SYN_FLOOD_INPUT, "-m", "limit", "--limit", "1/sec", "--limit-burst", "5", "-j", LOGDROP_INPUT});
    shown({"-A", SYN_FLOOD_INPUT, "-j", "DROP"});
    return 0;
}

int remote_syslog_output_rule() {
    std::string status;
    // A missing status key counts as off and adds nothing.
    if (get_config_value(rsyslog_conf_path, "status", status) == 1 && status == "enable")
        run_iptables({"-A", fw_chain::ALLOW_PORTS_S_OUTPUT, "-p", "udp", "--dport", "514", "-j", fw_chain::LOGACCEPT_OUTPUT});
    return 1;
}

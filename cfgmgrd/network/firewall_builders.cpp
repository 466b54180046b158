/*
 * Turns the firewall options into iptables commands for fixed user chains. The builders read their
 * settings or are handed addresses and objects, then add rules or, where they take an op, remove
 * them; nothing is remembered between calls, so adding twice without a flush leaves copies.
 * Deletion repeats the match of the added rule, so both must be built from the same values. The
 * first rule with a verdict ends the walk through a chain, which is why the order of appends and
 * inserts matters.
 */
#include "cfgmgrd/network/firewall_builders.h"

#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/rule_command.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/text_lines.h"

#include <array>
#include <cstdio>

namespace {

// A command quoted with its output kept.
void shown(const rule_args& args) { run_iptables(args, true); }

struct outbound_service {
    const char* name;
    const char* protocol;
    const char* port;
};

constexpr std::array<outbound_service, 9> default_outbound_services = {{
    {"FTP", "tcp", "20:21"},
    {"TELNET", "tcp", "23"},
    {"SMTP", "tcp", "25"},
    {"DNS", "tcp", "53"},
    {"DNS", "udp", "53"},
    {"HTTP", "tcp", "80"},
    {"POP3", "tcp", "110"},
    {"IMAP", "tcp", "143"},
    {"HTTPS", "tcp", "443"},
}};

constexpr std::array<const char*, 7> reserved_ranges = {
    "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4", "240.0.0.0/5", "0.0.0.0/32", "255.255.255.255/32",
};

std::string mac_chain_target(std::string_view chain, std::string_view target) {
    if (chain != fw_chain::MAC_CHAIN_INPUT) return target_log_chain(target);
    if (target == "ACCEPT") return fw_chain::LOGACCEPT_INPUT;
    if (target == "DROP") return fw_chain::LOGDROP_INPUT;
    if (target == "REJECT") return fw_chain::LOGREJECT_INPUT;
    return std::string(target);
}

// The default outbound services from the source out of the interface: op 1 appends, 0
// deletes, another op does nothing.
void outbound_service_rules(std::string_view interface, const std::string& source, int op) {
    if (op != 0 && op != 1) return;
    for (const outbound_service& service : default_outbound_services)
        run_iptables({op == 1 ? "-A" : "-D", fw_chain::DEFAULT_OUTBOUND_POLICY, "-o", std::string(interface), "-s", source, "-d",
                      "0.0.0.0/0", "-p", service.protocol, "--dport", service.port, "-j", fw_chain::LOGACCEPT_FORWARD});
}

}  // namespace

int mac_rule_from_line(std::string_view row, std::string_view chain, std::string_view op, int position) {
    std::vector<std::string> words = split_fields(row, " \t\n");
    if (words.size() < 4) return 0;
    // With true the gate is shut on a model without WLAN, so a WLAN row left in the file makes no
    // rule there.
    if (names_wlan(words[1]) && !wlan_gate_open(true)) return 0;
    service_record service;
    network_record network;
    if (lookup_service(words[2], service) != 1 || lookup_network(words[1], network) != 1) return 0;
    return mac_rule_command(chain, op, position, words[0], words[3], service, network);
}

int mac_rule_command(std::string_view chain, std::string_view op, int position, std::string_view mac,
                     std::string_view target, const service_record& service, const network_record& network) {
    const std::string jump = mac_chain_target(chain, target);
    const rule_args mac_match = {"-m", "mac", "--mac", std::string(mac)};
    int made = 0;
    for (const std::string& protocol : rule_protocols(service)) {
        rule_args args = {std::string(op), std::string(chain)};
        // Each further protocol goes one place lower: at position 3, tcp is inserted at 3 and udp
        // at 4, which keeps tcp first.
        if (op == "-I") args.push_back(std::to_string(position + made));
        args.insert(args.end(), {"-s", "0.0.0.0/0", "-d", address_mask(network)});
        // Stops at the first protocol whose match cannot be written; a rule run before that stays
        // in the chain.
        if (!append_service_match(args, service, protocol, spi_field::source_port, mac_match, jump)) return 0;
        run_iptables(args);
        ++made;
    }
    return 1;
}

int ipspoof_rules(std::string_view interface, std::string_view address, std::string_view mask, int op) {
    if (op != 0 && op != 1) return 1;
    const std::string verb = op == 1 ? "-A" : "-D";
    const std::string source = std::string(address) + "/" + std::string(mask);
    run_iptables({verb, fw_chain::BLOCK_IPSPOOF_INPUT, "-i", std::string(interface), "-s", source, "-d", "0.0.0.0/0", "-j",
                  fw_chain::LOGDROP_INPUT});
    run_iptables({verb, fw_chain::BLOCK_IPSPOOF_FORWARD, "-i", std::string(interface), "-s", source, "-d", "0.0.0.0/0", "-j",
                  fw_chain::LOGDROP_FORWARD});
    return 1;
}

int keep_state_forward_rules() {
    // Type 5 is the ICMP redirect. Its drop must stand above the final ACCEPT, which would let it
    // through as RELATED.
    shown({"-A", fw_chain::KEEP_STATE_FORWARD, "-s", "0.0.0.0/0.0.0.0", "-d", "0.0.0.0/0.0.0.0", "-p", "icmp", "-m", "icmp",
           "--icmp-type", "5", "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", fw_chain::LOGDROP_FORWARD});
    std::string strict;
    // On a missing key the return comes before the ACCEPT for established traffic, so this call
    // adds just the redirect drop.
    if (get_config_value(advanced_path, "tcp_strict", strict) != 1) return 0;
    if (strict == "enable") {
        shown({"-A", fw_chain::KEEP_STATE_FORWARD, "-m", "state", "--state", "INVALID", "-j", fw_chain::LOGDROP_FORWARD});
        // Connection tracking can count a TCP packet from the middle of an unknown connection as
        // NEW; the strict setting demands that a connection begins with SYN.
        shown({"-A", fw_chain::KEEP_STATE_FORWARD, "-p", "tcp", "!", "--syn", "-m", "state", "--state", "NEW", "-j",
               fw_chain::LOGDROP_FORWARD});
    }
    shown({"-A", fw_chain::KEEP_STATE_FORWARD, "-m", "state", "--state", "RELATED,ESTABLISHED", "-j", "ACCEPT"});
    return 1;
}

int allow_icmp_rules() {
    std::optional<std::string> text = read_file_contents(icmp_cfg_path);
    if (!text) {
        std::printf("Error opening the file: %s\n\n", icmp_cfg_path);
        std::fflush(stdout);
        return -1;
    }
    // Numbers that are not read stay 0, which means drop: "1:1" permits forwarding and the LAN and
    // shuts the rest. Text without a leading number makes no rule at all and still returns 1.
    int forward = 0, on_lan = 0, on_wlan = 0, on_wan = 0, on_dmz = 0;
    if (std::sscanf(text->c_str(), "%d:%d:%d:%d:%d", &forward, &on_lan, &on_wlan, &on_wan, &on_dmz) < 1) return 1;
    const bool wlan = wlan_model() == 1;
    const bool wlan_own_subnet = wlan_subnet_enabled() == 1;

    using namespace fw_chain;
    // The timestamp drops come before the general rule, which would otherwise accept those types
    // when forward is 1.
    shown({"-A", ALLOW_ICMP_FORWARD, "-p", "icmp", "--icmp-type", "timestamp-request", "-j", LOGDROP_FORWARD});
    shown({"-A", ALLOW_ICMP_FORWARD, "-p", "icmp", "--icmp-type", "timestamp-reply", "-j", LOGDROP_FORWARD});
    shown({"-A", ALLOW_ICMP_FORWARD, "-s", "0/0", "-d", "0/0", "-p", "icmp", "-j", forward == 1 ? LOGACCEPT_FORWARD : LOGDROP_FORWARD});
    // Positions 1 and 2 are filled first in both chains because the interface drops go in at 3,
    // and iptables refuses a position more than one past the end.
    shown({"-I", ALLOW_ICMP_INPUT, "1", "-p", "icmp", "--icmp-type", "timestamp-request", "-j", LOGDROP_INPUT});
    shown({"-I", ALLOW_ICMP_INPUT, "2", "-p", "icmp", "--icmp-type", "timestamp-reply", "-j", LOGDROP_INPUT});
    shown({"-I", ALLOW_ICMP_OUTPUT, "1", "-p", "icmp", "--icmp-type", "timestamp-request", "-j", LOGDROP_OUTPUT});
    shown({"-I", ALLOW_ICMP_OUTPUT, "2", "-p", "icmp", "--icmp-type", "timestamp-reply", "-j", LOGDROP_OUTPUT});
    // Each drop goes in at position 3, above the ones made before it.
    const auto drop_on = [](const std::string& interface) {
        shown({"-I", ALLOW_ICMP_INPUT, "3", "-s", "0/0", "-d", "0/0", "-i", interface, "-p", "icmp", "-j", LOGDROP_INPUT});
        shown({"-I", ALLOW_ICMP_OUTPUT, "3", "-s", "0/0", "-d", "0/0", "-o", interface, "-p", "icmp", "-j", LOGDROP_OUTPUT});
    };
    // The final order is the reverse of the calls: with WAN1 and LAN both 0, the LAN drop ends at
    // 3 and the WAN1 drop at 4. The fifth number governs the second WAN pattern.
    if (dual_wan_model() == 1 && on_dmz == 0) drop_on(wan_output_patterns.wan2);
    if (on_wan == 0) drop_on(wan_output_patterns.wan1);
    if (wlan && on_wlan == 0 && wlan_own_subnet) drop_on("ra0+");
    if (on_lan == 0) drop_on(wlan && !wlan_own_subnet ? "br0" : "eth0+");
    shown({"-A", ALLOW_ICMP_INPUT, "-p", "icmp", "-j", LOGACCEPT_INPUT});
    shown({"-A", ALLOW_ICMP_OUTPUT, "-p", "icmp", "-j", LOGACCEPT_OUTPUT});
    return 1;
}

int default_outbound_rules(std::string_view interface, std::string_view zone, std::string_view key, int op) {
    network_record network;
    if (lookup_network(zone, network) != 1) return -1;
    std::string value;
    if (get_config_value(def_outbound_path, key, value) != 1) return 0;
    // The key's value holds back adding but not deleting, so the rules can still be removed after
    // the option has been turned off.
    if (op == 1 && value != "enable") return 1;
    outbound_service_rules(interface, address_mask(network), op);
    return 1;
}

int outbound_policy_rules(std::string_view interface, std::string_view address, std::string_view mask,
                          std::string_view key, int op) {
    std::string value;
    if (get_config_value(def_outbound_path, key, value) != 1) return 0;
    // Deletion too depends on "enable" here, so the rules have to be removed before the stored
    // value changes.
    if (value == "enable") outbound_service_rules(interface, std::string(address) + "/" + std::string(mask), op);
    return 1;
}

int ingress_rules(std::string_view interface) {
    std::string value;
    if (get_config_value(advanced_path, "private_addr", value) != 1) return 0;
    // The sense is inverted: "disable" means private addresses are not allowed, and that is when
    // the drops are made.
    if (value != "disable") return 1;
    const std::string device(interface);
    for (const char* range : reserved_ranges) {
        run_iptables({"-A", fw_chain::SRC_INGRESS_INPUT, "-i", device, "-s", range, "-d", "0.0.0.0/0", "-j", fw_chain::LOGDROP_INPUT});
        run_iptables({"-A", fw_chain::DST_INGRESS_OUTPUT, "-o", device, "-s", "0.0.0.0/0", "-d", range, "-j", fw_chain::LOGDROP_OUTPUT});
    }
    return 1;
}

int firewall_log_rules() {
    std::optional<std::string> text = read_file_contents(packetfilterlog_path);
    if (!text) return -1;
    std::vector<std::string> lines = split_lines(*text);
    std::vector<std::string> switches = split_fields(lines.empty() ? "" : lines[0], ":");
    // A short or empty first line is padded with empty strings, so the indexes below exist and a
    // missing switch counts as off.
    switches.resize(5);
    const auto log_rule = [](const char* chain, const char* prefix) {
        // LOG does not end the walk through a chain, so it has to stand above the verdict;
        // position 1 puts it there even when the chain already holds its final rule.
        shown({"-I", chain, "1", "-j", "LOG", std::string("--log-prefix=") + prefix});
    };
    if (switches[2] == "enable") {
        log_rule(fw_chain::LOGDROP_FORWARD, log_prefix_thru_firewall);
        log_rule(fw_chain::LOGREJECT_FORWARD, log_prefix_thru_firewall_reject);
    }
    if (switches[3] == "enable") log_rule(fw_chain::LOGDROP_INPUT, log_prefix_to_firewall);
    if (switches[4] == "enable") log_rule(fw_chain::LOGADMIN_INPUT, log_prefix_admin);
    return 0;
}

int ipsec_forward_rules() {
    std::string value;
    if (get_config_value(advanced_path, "ipsec", value) != 1) return 0;
    if (value == "enable") {
        run_iptables({"-A", fw_chain::IPSEC_FORWARD, "-p", "ah", "-j", fw_chain::LOGACCEPT_FORWARD});
        run_iptables({"-A", fw_chain::IPSEC_FORWARD, "-p", "esp", "-j", fw_chain::LOGACCEPT_FORWARD});
        run_iptables({"-A", fw_chain::IPSEC_FORWARD, "-p", "udp", "--sport", "500", "--dport", "500", "-j", fw_chain::LOGACCEPT_FORWARD});
    }
    return 1;
}

int ipsec_firewall_rules(char op) {
    // The check covers deletion as well: 'D' removes nothing once the IPSEC line is gone.
    if (line_present(process_status_path, "IPSEC") != 1) return 1;
    const std::string verb = std::string("-") + op;
    using namespace fw_chain;
    shown({verb, IPSEC_INPUT, "-s", "0/0", "-d", "0/0", "-p", "esp", "-j", LOGACCEPT_INPUT});
    shown({verb, IPSEC_OUTPUT, "-s", "0/0", "-d", "0/0", "-p", "esp", "-j", LOGACCEPT_OUTPUT});
    shown({verb, IPSEC_INPUT, "-s", "0/0", "-d", "0/0", "-p", "udp", "--sport", "500", "--dport", "500", "-j", LOGACCEPT_INPUT});
    shown({verb, IPSEC_OUTPUT, "-s", "0/0", "-d", "0/0", "-p", "udp", "--sport", "500", "--dport", "500", "-j", LOGACCEPT_OUTPUT});
    // An insert without a number goes to the head, so loopback traffic is accepted ahead of the
    // other rules; deletion goes by the match and needs no position.
    const std::string loopback_verb = op == 'A' ? "-I" : verb;
    shown({loopback_verb, "INPUT", "-i", "lo", "-j", LOGACCEPT_INPUT});
    shown({loopback_verb, "OUTPUT", "-o", "lo", "-j", LOGACCEPT_OUTPUT});
    return 1;
}

void proxy_source_rules(const std::string& source, const char* op, int position) {
    const bool insert = std::string_view(op) == "-I";
    auto rule = [&](std::vector<std::string> head, std::vector<std::string> match) {
        // iptables wants the rule number right after the chain name, hence the split into head and
        // match. Numbers start at 1, so "-I" needs a real position, not the default 0.
        if (insert) head.push_back(std::to_string(position));
        head.insert(head.end(), match.begin(), match.end());
        run_iptables(std::move(head));
    };
    rule({"-t", "nat", op, fw_chain::HTTP_PROXY_REDIRECT},
         {"-s", source, "-p", "tcp", "--dport", "80", "-j", "REDIRECT", "--to-port", "8888"});
    // After the redirect the packets reach INPUT with destination port 8888, so that port is
    // opened, not 80. HTTPS is not redirected and passes through the forward chain instead.
    rule({op, fw_chain::ALLOW_PORTS_D_INPUT}, {"-s", source, "-p", "tcp", "--dport", "8888", "-j", fw_chain::LOGACCEPT_INPUT});
    rule({op, fw_chain::HTTP_PROXY_FORWARD}, {"-s", source, "-p", "tcp", "--dport", "443", "-j", fw_chain::LOGACCEPT_FORWARD});
}

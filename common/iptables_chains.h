// The fixed tree of iptables user chains below the built-in chains, and the functions that
// create it and flush parts of it. Each feature of the packet filter owns one of these chains,
// which its handlers flush and refill; they name the chains through the constants below.
//
// Every command runs "/bin/iptables" through the runner with an argument vector, its output
// discarded and its result not looked at.
#pragma once

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* iptables_program = "/bin/iptables";

// Runs /bin/iptables with the arguments, its output discarded unless keep_output; the exit
// status of the command (see run_command).
int run_iptables(std::vector<std::string> args, bool keep_output = false);

namespace fw_chain {
// Logging chains.
inline constexpr char LOGACCEPT_INPUT[] = "LOGACCEPT_INPUT";
inline constexpr char LOGACCEPT_OUTPUT[] = "LOGACCEPT_OUTPUT";
inline constexpr char LOGACCEPT_FORWARD[] = "LOGACCEPT_FORWARD";
inline constexpr char LOGADMIN_INPUT[] = "LOGADMIN_INPUT";
inline constexpr char LOGREJECT_INPUT[] = "LOGREJECT_INPUT";
inline constexpr char LOGREJECT_FORWARD[] = "LOGREJECT_FORWARD";
inline constexpr char USERLOG_FORWARD[] = "USERLOG_FORWARD";
// Below INPUT.
inline constexpr char SYN_FLOOD_INPUT[] = "SYN_FLOOD_INPUT";
inline constexpr char BLOCK_IPSPOOF_INPUT[] = "BLOCK_IPSPOOF_INPUT";
inline constexpr char UNCLEAN_INPUT[] = "UNCLEAN_INPUT";
inline constexpr char KEEP_STATE_INPUT[] = "KEEP_STATE_INPUT";
inline constexpr char ALLOW_ICMP_INPUT[] = "ALLOW_ICMP_INPUT";
inline constexpr char SRC_INGRESS_INPUT[] = "SRC_INGRESS_INPUT";
inline constexpr char MAC_CHAIN_INPUT[] = "MAC_CHAIN_INPUT";
inline constexpr char ADMIN_PORTS_INPUT[] = "ADMIN_PORTS_INPUT";
inline constexpr char ALLOW_PORTS_D_INPUT[] = "ALLOW_PORTS_D_INPUT";
inline constexpr char ALLOW_PORTS_S_INPUT[] = "ALLOW_PORTS_S_INPUT";
inline constexpr char NETBIOS_IN[] = "NETBIOS_IN";
inline constexpr char IPSEC_INPUT[] = "IPSEC_INPUT";
inline constexpr char DROP_INPUT[] = "DROP_INPUT";
// Below FORWARD.
inline constexpr char SYN_FLOOD_FORWARD[] = "SYN_FLOOD_FORWARD";
inline constexpr char BLOCK_IPSPOOF_FORWARD[] = "BLOCK_IPSPOOF_FORWARD";
inline constexpr char UNCLEAN_FORWARD[] = "UNCLEAN_FORWARD";
inline constexpr char KEEP_STATE_FORWARD[] = "KEEP_STATE_FORWARD";
inline constexpr char ALLOW_ICMP_FORWARD[] = "ALLOW_ICMP_FORWARD";
inline constexpr char MAC_CHAIN_FORWARD[] = "MAC_CHAIN_FORWARD";
inline constexpr char ALLOW_PORTS_S_FORWARD[] = "ALLOW_PORTS_S_FORWARD";
inline constexpr char ALLOW_PORTS_D_FORWARD[] = "ALLOW_PORTS_D_FORWARD";
inline constexpr char HTTP_PROXY_FORWARD[] = "HTTP_PROXY_FORWARD";
inline constexpr char DEFAULT_OUTBOUND_POLICY[] = "DEFAULT_OUTBOUND_POLICY";
inline constexpr char USER_DNAT_FORWARD[] = "USER_DNAT_FORWARD";
inline constexpr char USER_FORWARD[] = "USER_FORWARD";
inline constexpr char IPSEC_FORWARD[] = "IPSEC_FORWARD";
inline constexpr char DROP_FORWARD[] = "DROP_FORWARD";
// Below OUTPUT.
inline constexpr char UNCLEAN_OUTPUT[] = "UNCLEAN_OUTPUT";
inline constexpr char KEEP_STATE_OUTPUT[] = "KEEP_STATE_OUTPUT";
inline constexpr char ALLOW_ICMP_OUTPUT[] = "ALLOW_ICMP_OUTPUT";
inline constexpr char DST_INGRESS_OUTPUT[] = "DST_INGRESS_OUTPUT";
inline constexpr char ALLOW_PORTS_S_OUTPUT[] = "ALLOW_PORTS_S_OUTPUT";
inline constexpr char ALLOW_PORTS_D_OUTPUT[] = "ALLOW_PORTS_D_OUTPUT";
inline constexpr char NETBIOS_OUT[] = "NETBIOS_OUT";
inline constexpr char IPSEC_OUTPUT[] = "IPSEC_OUTPUT";
inline constexpr char DROP_OUTPUT[] = "DROP_OUTPUT";
// Below the DROP_ chains.
inline constexpr char LOGDROP_INPUT[] = "LOGDROP_INPUT";
inline constexpr char LOGDROP_OUTPUT[] = "LOGDROP_OUTPUT";
inline constexpr char LOGDROP_FORWARD[] = "LOGDROP_FORWARD";
// nat table.
inline constexpr char SKIP_REDIRECTION[] = "SKIP_REDIRECTION";
inline constexpr char HTTP_ADMIN_ACCEPT[] = "HTTP_ADMIN_ACCEPT";
inline constexpr char HTTP_PROXY_REDIRECT[] = "HTTP_PROXY_REDIRECT";
inline constexpr char USER_DNAT[] = "USER_DNAT";
inline constexpr char LOOPBACK_ACCEPT[] = "LOOPBACK_ACCEPT";
inline constexpr char USER_SNAT[] = "USER_SNAT";
inline constexpr char IP_MASQUERADE[] = "IP_MASQUERADE";
}  // namespace fw_chain

struct chain_policy {
    const char* chain;
    const char* policy;
};

struct chain_row {
    const char* table;
    const char* parent;
    const char* chain;
};

struct base_rule {
    const char* table;
    const char* chain;
    std::array<const char*, 8> args;  // the rule's arguments; unused entries null
};

namespace firewall_chain_tree {

inline constexpr chain_policy default_policies[] = {
    {"INPUT", "DROP"},
    {"OUTPUT", "DROP"},
    {"FORWARD", "DROP"},
};

// Created first, in this order.
inline constexpr const char* logging_chains[] = {
    fw_chain::LOGACCEPT_INPUT, fw_chain::LOGACCEPT_OUTPUT,  fw_chain::LOGACCEPT_FORWARD,
    fw_chain::LOGADMIN_INPUT,  fw_chain::LOGREJECT_INPUT,   fw_chain::LOGREJECT_FORWARD,
    fw_chain::USERLOG_FORWARD,
};

// Each user chain is created and a jump to it appended to its parent, in this order.
inline constexpr chain_row chain_rows[] = {
    {"filter", "INPUT", fw_chain::SYN_FLOOD_INPUT},
    {"filter", "INPUT", fw_chain::BLOCK_IPSPOOF_INPUT},
    {"filter", "INPUT", fw_chain::UNCLEAN_INPUT},
    {"filter", "INPUT", fw_chain::KEEP_STATE_INPUT},
    {"filter", "INPUT", fw_chain::ALLOW_ICMP_INPUT},
    {"filter", "INPUT", fw_chain::SRC_INGRESS_INPUT},
    {"filter", "INPUT", fw_chain::MAC_CHAIN_INPUT},
    {"filter", "INPUT", fw_chain::ADMIN_PORTS_INPUT},
    {"filter", "INPUT", fw_chain::ALLOW_PORTS_D_INPUT},
    {"filter", "INPUT", fw_chain::ALLOW_PORTS_S_INPUT},
    {"filter", "INPUT", fw_chain::NETBIOS_IN},
    {"filter", "INPUT", fw_chain::IPSEC_INPUT},
    {"filter", "INPUT", fw_chain::DROP_INPUT},
    {"filter", "FORWARD", fw_chain::SYN_FLOOD_FORWARD},
    {"filter", "FORWARD", fw_chain::BLOCK_IPSPOOF_FORWARD},
    {"filter", "FORWARD", fw_chain::UNCLEAN_FORWARD},
    {"filter", "FORWARD", fw_chain::KEEP_STATE_FORWARD},
    {"filter", "FORWARD", fw_chain::ALLOW_ICMP_FORWARD},
    {"filter", "FORWARD", fw_chain::MAC_CHAIN_FORWARD},
    {"filter", "FORWARD", fw_chain::ALLOW_PORTS_S_FORWARD},
    {"filter", "FORWARD", fw_chain::ALLOW_PORTS_D_FORWARD},
    {"filter", "FORWARD", fw_chain::HTTP_PROXY_FORWARD},
    {"filter", "FORWARD", fw_chain::DEFAULT_OUTBOUND_POLICY},
    {"filter", "FORWARD", fw_chain::USER_DNAT_FORWARD},
    {"filter", "FORWARD", fw_chain::USER_FORWARD},
    {"filter", "FORWARD", fw_chain::IPSEC_FORWARD},
    {"filter", "FORWARD", fw_chain::DROP_FORWARD},
    {"filter", "OUTPUT", fw_chain::UNCLEAN_OUTPUT},
    {"filter", "OUTPUT", fw_chain::KEEP_STATE_OUTPUT},
    {"filter", "OUTPUT", fw_chain::ALLOW_ICMP_OUTPUT},
    {"filter", "OUTPUT", fw_chain::DST_INGRESS_OUTPUT},
    {"filter", "OUTPUT", fw_chain::ALLOW_PORTS_S_OUTPUT},
    {"filter", "OUTPUT", fw_chain::ALLOW_PORTS_D_OUTPUT},
    {"filter", "OUTPUT", fw_chain::NETBIOS_OUT},
    {"filter", "OUTPUT", fw_chain::IPSEC_OUTPUT},
    {"filter", "OUTPUT", fw_chain::DROP_OUTPUT},
    {"filter", fw_chain::DROP_INPUT, fw_chain::LOGDROP_INPUT},
    {"filter", fw_chain::DROP_OUTPUT, fw_chain::LOGDROP_OUTPUT},
    {"filter", fw_chain::DROP_FORWARD, fw_chain::LOGDROP_FORWARD},
    {"nat", "PREROUTING", fw_chain::SKIP_REDIRECTION},
    {"nat", "PREROUTING", fw_chain::HTTP_ADMIN_ACCEPT},
    {"nat", "PREROUTING", fw_chain::HTTP_PROXY_REDIRECT},
    {"nat", "PREROUTING", fw_chain::USER_DNAT},
    {"nat", "POSTROUTING", fw_chain::LOOPBACK_ACCEPT},
    {"nat", "POSTROUTING", fw_chain::USER_SNAT},
    {"nat", "POSTROUTING", fw_chain::IP_MASQUERADE},
    // The same chain as below PREROUTING; creating it again fails harmlessly.
    {"nat", "OUTPUT", fw_chain::USER_DNAT},
};

// Appended to their chains, in this order.
inline constexpr base_rule base_rules[] = {
    {"filter", fw_chain::UNCLEAN_INPUT, {"-s", "0/0", "-d", "0/0", "-m", "unclean", "-j", fw_chain::LOGDROP_INPUT}},
    {"filter", fw_chain::UNCLEAN_OUTPUT, {"-s", "0/0", "-d", "0/0", "-m", "unclean", "-j", fw_chain::LOGDROP_OUTPUT}},
    {"filter", fw_chain::UNCLEAN_FORWARD, {"-s", "0/0", "-d", "0/0", "-m", "unclean", "-j", fw_chain::LOGDROP_FORWARD}},
    {"filter", fw_chain::LOGDROP_INPUT, {"-s", "0.0.0.0/0.0.0.0", "-d", "0.0.0.0/0.0.0.0", "-j", "DROP"}},
    {"filter", fw_chain::LOGDROP_OUTPUT, {"-s", "0.0.0.0/0.0.0.0", "-d", "0.0.0.0/0.0.0.0", "-j", "DROP"}},
    {"filter", fw_chain::LOGDROP_FORWARD, {"-s", "0.0.0.0/0.0.0.0", "-d", "0.0.0.0/0.0.0.0", "-j", "DROP"}},
    {"filter", fw_chain::LOGADMIN_INPUT, {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "ACCEPT"}},
    {"filter", fw_chain::LOGACCEPT_INPUT, {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "ACCEPT"}},
    {"filter", fw_chain::LOGACCEPT_OUTPUT, {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "ACCEPT"}},
    {"filter", fw_chain::LOGACCEPT_FORWARD, {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "ACCEPT"}},
    {"filter", fw_chain::LOGREJECT_INPUT, {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "REJECT"}},
    {"filter", fw_chain::LOGREJECT_FORWARD, {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "REJECT"}},
    {"filter", fw_chain::USERLOG_FORWARD,
     {"-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "LOG", "--log-prefix", "kvozUSR: "}},
    {"filter", fw_chain::ALLOW_PORTS_S_INPUT, {"-i", "lo", "-p", "udp", "--dport", "32000", "-j", fw_chain::LOGACCEPT_INPUT}},
    {"filter", fw_chain::ALLOW_PORTS_S_OUTPUT, {"-o", "lo", "-p", "udp", "--dport", "32000", "-j", fw_chain::LOGACCEPT_OUTPUT}},
    {"filter", fw_chain::ALLOW_PORTS_S_OUTPUT, {"-p", "udp", "--dport", "53", "-j", fw_chain::LOGACCEPT_OUTPUT}},
    {"filter", fw_chain::ALLOW_PORTS_S_OUTPUT, {"-p", "tcp", "--dport", "53", "-j", fw_chain::LOGACCEPT_OUTPUT}},
    {"filter", fw_chain::ALLOW_PORTS_S_INPUT, {"-i", "lo", "-j", fw_chain::LOGACCEPT_INPUT}},
    {"filter", fw_chain::ALLOW_PORTS_S_OUTPUT, {"-o", "lo", "-j", fw_chain::LOGACCEPT_OUTPUT}},
    {"nat", fw_chain::LOOPBACK_ACCEPT, {"-i", "lo", "-o", "lo", "-j", "ACCEPT"}},
};

static_assert(std::size(default_policies) == 3);
static_assert(std::size(logging_chains) == 7);
static_assert(std::size(chain_rows) == 47);
static_assert(std::size(base_rules) == 20);

}  // namespace firewall_chain_tree

// Sets the DROP policies, creates the logging chains, then creates every user chain with its
// jump from the parent (SYN_FLOOD_ chains only for TCP SYN packets). Adds no rule that accepts
// anything: run iptables_base_rules right after it. Returns 1.
int iptables_base_setup();

// Creates the logging chains. Returns 1.
int iptables_log_chains();

// Appends the base rules (among them the loopback accepts). Returns 1.
int iptables_base_rules();

// Table "All": flushes and then deletes the user chains of mangle, nat and filter (the chain
// is not used), returns 1. Another table: flushes the chain there, returns 0. An empty table
// becomes "filter" (written back to the caller) and the chain is flushed there, returns 0.
int iptables_flush(std::string& table, std::string_view chain);

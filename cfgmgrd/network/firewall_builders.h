// The builders that fill the fixed user chains of the firewall with the rules the firewall
// options ask for: MAC filtering, ICMP permissions, the default outbound policy,
// anti-spoofing, connection-state checks, ingress filtering of reserved addresses, log rules
// and IPsec pass-through. Each reads its settings and runs its iptables commands; the
// handlers flush a chain where needed and call the builder. Failures of iptables itself are
// not seen.
#pragma once

#include "cfgmgrd/network/objects.h"

#include <string>
#include <string_view>

inline constexpr const char* process_status_path = "/var/config/process_status";

// The prefixes of the firewall's LOG rules.
inline constexpr const char* log_prefix_thru_firewall = "kvozThFWd: ";          // LOGDROP_FORWARD
inline constexpr const char* log_prefix_thru_firewall_reject = "kvozThFWdR: ";  // LOGREJECT_FORWARD
inline constexpr const char* log_prefix_to_firewall = "kvozToFWd: ";            // LOGDROP_INPUT
inline constexpr const char* log_prefix_admin = "kvozAR: ";                     // LOGADMIN_INPUT

// The transparent-proxy rules of one source network: its web traffic redirected to the proxy,
// the proxy's port opened to it and its HTTPS let through. Op "-A" adds, "-D" deletes, "-I"
// inserts each rule at position.
void proxy_source_rules(const std::string& source, const char* op, int position = 0);

// A macfilter row "MAC network service target" in the chain with op "-A", "-D" or "-I" (at
// position): passed over when the WLAN gate stops its network or an object is not found. 1
// when rules were run, else 0.
int mac_rule_from_line(std::string_view row, std::string_view chain, std::string_view op, int position);

// The rules of one MAC row: from any source to the network, matching the MAC address and the
// service (tcp/udp: the tcp rule, then the udp rule at the next position). In MAC_CHAIN_INPUT
// ACCEPT, DROP and REJECT go to the INPUT logging chains, elsewhere to target_log_chain. 1
// when rules were run, 0 for a protocol that makes none.
int mac_rule_command(std::string_view chain, std::string_view op, int position, std::string_view mac,
                     std::string_view target, const service_record& service, const network_record& network);

// Anti-spoofing drops of the network's addresses arriving on the interface, in
// BLOCK_IPSPOOF_INPUT and BLOCK_IPSPOOF_FORWARD: op 1 adds, 0 deletes, another op does
// nothing. Returns 1.
int ipspoof_rules(std::string_view interface, std::string_view address, std::string_view mask, int op);

// KEEP_STATE_FORWARD: redirects of established connections dropped, with tcp_strict
// "enable" invalid packets and new TCP connections without SYN dropped, then established and
// related traffic accepted. 1, or 0 when tcp_strict is missing (after the first rule).
int keep_state_forward_rules();

// ALLOW_ICMP_FORWARD, _INPUT and _OUTPUT from /var/config/icmp.cfg. 1, or -1 with a message on
// standard output when the file is missing.
int allow_icmp_rules();

// The default outbound services accepted from the zone's network out of the interface (op 1,
// only while the key's value is "enable") or deleted (op 0, whatever the value). 1; -1 when
// the zone's network object is not found; 0 when the key is not in /var/config/def_outbound.
int default_outbound_rules(std::string_view interface, std::string_view zone, std::string_view key, int op);

// The same for a network given by address and mask, while the key's value is "enable" for
// both ops (another value runs nothing). 1, or 0 when the key is not in /var/config/def_outbound.
int outbound_policy_rules(std::string_view interface, std::string_view address, std::string_view mask,
                          std::string_view key, int op);

// Reserved address ranges dropped in and out of the interface while private_addr is
// "disable". 1, or 0 when private_addr is missing.
int ingress_rules(std::string_view interface);

// The LOG rules that the switches of /var/config/packetfilterlog enable, inserted at the head
// of their logging chains. 0, or -1 when the file is missing.
int firewall_log_rules();

// IPsec pass-through in IPSEC_FORWARD while the ipsec option is "enable". 1, or 0 when the
// option is missing.
int ipsec_forward_rules();

// The IPsec daemon's own traffic ('A' adds, 'D' deletes) while IPSEC is an enabled service,
// with the loopback accepts at the head of INPUT and OUTPUT. Returns 1.
int ipsec_firewall_rules(char op);

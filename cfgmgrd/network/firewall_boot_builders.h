// Builders for constructing the whole firewall at boot, beside the live builders. In this
// system the boot-time firewall comes from the outside start script, so nothing calls these
// yet; they build exactly what the chains of the firewall tree expect.
#pragma once

#include <string_view>

inline constexpr const char* boa_conf_path = "/var/config/boa.conf";
inline constexpr const char* inetd_conf_path = "/var/config/inetd.conf";
inline constexpr const char* admin_networks_path = "/var/config/admin_networks";
inline constexpr const char* rsyslog_conf_path = "/var/config/rsyslog.conf";

// Installs every packetfilt row with -A, writes each row's rule count to /var/run/rulecount
// and asks the configuration manager ("set pktfilt_rulearr 1") to load them; so it runs in a
// process of its own, never inside the configuration manager. 1; -1 when packetfilt is missing
// (nothing sent) or a group file is (those rows count 0, the counts are still sent).
int rebuild_packet_filter();

// Every macfilter row appended to the chain. 1, or -1 when the file is missing.
int apply_all_mac_rules(std::string_view chain);

// The SYN-flood limits of SYN_FLOOD_FORWARD. Returns 1.
int syn_flood_forward_rules();

// Anti-spoofing of the LAN (and, with the WLAN a subnet of its own, the WLAN) on the WAN
// patterns. 1, or -1 when an object or the WLAN key is missing.
int apply_ipspoof_rules();

// Connection-state checks of KEEP_STATE_INPUT and KEEP_STATE_OUTPUT. Return 1.
int keep_state_input_rules();
int keep_state_output_rules();

// LAN traffic between the LAN port and the WLAN radio in BRIDGE_FORWARD. Returns 1.
int bridge_forward_rules();

// The administrator ports (web, telnet, dial-out) for the administrator networks and
// interface aliases, the IPsec output accepts of the web and telnet ports, the LAN (and WLAN)
// web redirect accepts and the SYN-flood limits of the ports. 0; -1 when boa.conf, inetd.conf
// or admin_networks is missing.
int rebuild_admin_access_rules();

// The remote syslog port opened for output while rsyslog.conf's status is "enable". Returns 1.
int remote_syslog_output_rule();

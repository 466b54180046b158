// Rule-position counters: where the rules of a NAT or MAC-filter row stand in their chains.
// Each walks its rule file from the top, adding up the rules every earlier row installed
// (with the same tests that decided whether the row was installed), up to the first row that
// begins with the given row text. The result, counted from 1, is the position for an iptables
// insert; with no such row, the position after all rules; -1 when the file cannot be opened.
// Only rows that parse into all their fields, and whose service is found, take part.
#pragma once

#include <string_view>

// 1 while /proc/internet_stat_wanN holds no "1"; set by read_wan_internet_flags, 0
// until then.
extern int wan1_internet_flag;
extern int wan2_internet_flag;
void read_wan_internet_flags();

// 1 when /proc/internet_stat_wan<wan> holds a "1": the kernel sees that WAN's
// internet link up.
int wan_internet_up(int wan);

// The USER_SNAT position over /var/config/snat; also the mangle PREROUTING and OUTPUT
// positions of the row's failover marks. All three start at 1.
int snat_rule_position(std::string_view text, int& prerouting_position, int& output_position);

// The USER_DNAT position over /var/config/dnat.
int dnat_rule_position(std::string_view text);

// The IP_MASQUERADE position over /var/config/masq.
int masq_rule_position(std::string_view text);

// The position in MAC_CHAIN_FORWARD and MAC_CHAIN_INPUT over /var/config/macfilter.
int macfilter_rule_position(std::string_view text);

// A USER_FORWARD position over /var/config/packetfilt, counted like a MAC row.
int filter_rule_position(std::string_view text);

// The packet-filter rule engine: one row of /var/config/packetfilt ("source service
// destination target", where source, destination and service may each name a group of
// objects) becomes iptables rules in USER_FORWARD, one for every combination of members (two
// for a tcp/udp service). The rule count table remembers how many rules each row installed, so
// that a row's rules are found, replaced and removed by the row's position.
//
// Group files (/var/config/network_groups, /var/config/service_groups): the group names one a
// line up to a line holding "-----", then a block per group: "[<name> START]>", the member
// names one a line, and a line holding "END]".
#pragma once

#include <string>
#include <vector>

// Entry i - 1: the number of rules row i of packetfilt installed; empty at start. An entry
// never recorded counts as 0.
extern std::vector<int> rule_count_table;

// Replaces the table by the counts of /var/run/rulecount (one decimal number a line, a
// negative one read as 0) and removes the file; nothing when it is missing.
void load_rule_counts();

// Installs the row of the count words with -A and records its count as a new last entry.
// 1 done, 0 skipped (WLAN gate), -1 a group file missing; the last two record 0.
int append_filter_rule(int count, const char* const* words);

// Installs the row of the last count/2 words (callers pass the old row, then the new) from
// position 1 + the counts of rows 1 to index - 1 on, and records its count as entry index,
// the entries from index on moving up; an index beyond the end records last, one below 1
// installs nothing (0). Results as append_filter_rule. Only rules iptables took are counted.
int insert_filter_rule(int count, const char* const* words, int index);

// Deletes the rules of row index (as many deletes at its first position as its entry says,
// ending at the first that fails) and removes the entry. An index outside the table deletes
// nothing. Returns 1.
int delete_filter_rule(int index);

// Installs one row text at a position (0: appended). The result as above; rules receives the
// number of rules run.
int install_filter_row(const std::string& row, int position, int& rules);

// Row operations of /var/config/snat, whose rows end with the failover flag that the other
// row operations would compare: rows are matched by their first four words.
#pragma once

#include <string>

// Drops every row that begins with the first count - 1 words joined. 0, or 10.
int delete_snat_line(const std::string& path, int count, const char* const* words);

// Old text: words 0 to count/2 - 2 joined (the old flag left out); new text: words count/2
// to count - 1. Every row that begins with the old text becomes the new one; the number of the
// last such row, 0 when none (nothing is appended), 10 on failure.
int replace_snat_line(const std::string& path, int count, const char* const* words);

// Row n (from 1) of /var/config/snat gets the failover flag. While the WAN that the row
// translates to has its internet link up, flag 1 removes the row's rules and flag 0 installs
// them at the row's own positions; otherwise the rules stay as they are.
void set_snat_failover(int n, int flag);

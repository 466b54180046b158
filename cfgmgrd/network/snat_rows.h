// Row operations of /var/config/snat, whose rows end with the failover flag that the other
// row operations would compare: rows are matched by their first four words.
#pragma once

#include <optional>
#include <string>

// Drops every row that begins with the first count - 1 words joined, ending at a word. 0, or 10.
int delete_snat_line(const std::string& path, int count, const char* const* words);

// Old text: words 0 to count/2 - 2 joined (the old flag left out); new text: words count/2
// to count - 1. Every row that begins with the old text, ending at a word, becomes the new one; the number of the
// last such row, 0 when none (nothing is appended), 10 on failure.
int replace_snat_line(const std::string& path, int count, const char* const* words);
// The same, with nothing for a failure (a replaced row 10 would read as one above).
std::optional<int> replace_snat_row(const std::string& path, int count, const char* const* words);

// Row n (from 1) of /var/config/snat gets the failover flag. While the WAN that the row
// translates to has its internet link up, a change to flag 1 removes the row's rules and a
// change to flag 0 installs them at the row's own positions; otherwise the rules stay as they
// are. False, with nothing changed, for a flag other than 0 or 1, a row that does not exist or
// a file that cannot be read or written.
bool set_snat_failover(int n, int flag);

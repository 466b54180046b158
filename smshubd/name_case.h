// The one case fold of names (contacts, groups, keywords): ASCII letters only, over unsigned
// bytes, and the comparisons built on it.
#pragma once

#include <cstddef>
#include <string_view>

unsigned char fold_name_char(char c);

// Whether a sorts before b once both are lower-cased, as bytes: the order of trie siblings.
bool sorts_before_nocase(char a, char b);

// The number of leading characters of a that equal those of b after lower-casing.
std::size_t common_prefix_nocase(std::string_view a, std::string_view b);

// Whole-text equality ignoring case, and case-insensitive order (negative, 0, positive).
bool names_equal_nocase(std::string_view a, std::string_view b);
int compare_nocase(std::string_view a, std::string_view b);

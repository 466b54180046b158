// The one case fold of names (contacts, groups, keywords): ASCII letters only, over unsigned
// bytes, and the comparisons built on it.
#pragma once

#include <cstddef>
#include <string_view>

// Inline: the trie walks fold every character they compare.
inline unsigned char fold_name_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Whether a sorts before b once both are lower-cased, as bytes: the order of trie siblings.
inline bool sorts_before_nocase(char a, char b) { return fold_name_char(a) < fold_name_char(b); }

// The number of leading characters of a that equal those of b after lower-casing.
std::size_t common_prefix_nocase(std::string_view a, std::string_view b);

// Whole-text equality ignoring case, and case-insensitive order (negative, 0, positive).
bool names_equal_nocase(std::string_view a, std::string_view b);
int compare_nocase(std::string_view a, std::string_view b);

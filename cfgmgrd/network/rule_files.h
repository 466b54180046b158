// The rule files under /var/config (one rule a row, words separated by single blanks) and the
// row operations every firewall, NAT, route and object handler uses on them. A row "begins
// with" a text when its first characters equal it (a plain prefix test); removal and
// replacement also need the text to end at a word of the row. A file is changed by
// writing its new rows to a temporary file beside it that replaces it. A result of 10 means a
// file could not be opened or written: a trace is printed and the file is unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* packetfilt_path = "/var/config/packetfilt";
inline constexpr const char* snat_path = "/var/config/snat";
inline constexpr const char* dnat_path = "/var/config/dnat";
inline constexpr const char* masq_path = "/var/config/masq";
inline constexpr const char* macfilter_path = "/var/config/macfilter";
inline constexpr const char* icmp_cfg_path = "/var/config/icmp.cfg";
inline constexpr const char* packetfilterlog_path = "/var/config/packetfilterlog";
inline constexpr const char* def_outbound_path = "/var/config/def_outbound";
inline constexpr const char* advanced_path = "/var/config/advanced";
inline constexpr const char* network_groups_path = "/var/config/network_groups";
inline constexpr const char* service_groups_path = "/var/config/service_groups";
inline constexpr const char* rulecount_path = "/var/run/rulecount";

inline constexpr int rule_file_error = 10;

// The rows of a rule file without their newlines, or nothing when it cannot be read.
std::optional<std::vector<std::string>> read_rows(const std::string& path);

// Replaces the file with the rows, each ended by a newline. False when it cannot be written.
bool write_rows(const std::string& path, const std::vector<std::string>& rows);

// The first count words joined by single blanks.
std::string join_words(int count, const char* const* words);

// 1 when the name is given and shorter than 32 characters.
int name_length_ok(const char* name);

// 1 when words first to end - 1 all pass name_length_ok.
int names_length_ok(const char* const* words, int first, int end);

// 1 when no word holds a control character, so the words can go into a row as they are.
int row_words_ok(int count, const char* const* words);

// 0 when the row is present, 1 when absent, 10 when a file cannot be opened (callers treat
// it as absent). The key is the words joined; a row that begins with it is present. For rows
// of an address and mask (the last two words): a new host (mask 255.255.255.255) inside a
// listed /24 network counts as present, except for the verb "edit" when that network row is
// not the first row, which is then dropped; a new network drops the hosts it covers. Dropped
// rows leave the file only when the result is absent.
int check_rule_line(const std::string& path, int count, const char* const* words, std::string_view verb);

// A row is the key's row when it begins with the key and the key ends at a word: the next
// character is a blank or the end of the row ("static NET1 10.0.0.1" is not the row of
// "static NET1 10.0.0.10").
bool row_of_key(std::string_view row, std::string_view key);

// The number (from 1) of the first row equal to the text, 0 when none is or the file is missing.
int row_number(const std::string& path, std::string_view text);

// 1 when a row of the file begins with the text, 0 otherwise or when the file is missing.
int row_begins_with(const std::string& path, std::string_view text);

// 1 when a row other than the one equal to `except` begins with the text: an edit to that text
// would make two rows of one rule. 0 otherwise or when the file is missing.
int row_begins_with_except(const std::string& path, std::string_view except, std::string_view text);

// Appends the words joined as a row, creating a missing file. 0, or 10 (also, with the file
// unchanged, for an empty word or one holding a blank, TAB, CR or LF).
int append_rule_line(const std::string& path, int count, const char* const* words);

// Old text: the first count/2 words joined; new text: the others. Every row that begins with
// the old text followed by a blank or the row's end becomes the new text; returns the number (from 1) of the last such row, or 0
// when none did and the new row was appended; 10 when the file is missing or not written, or
// a new word is empty or holds a blank, TAB, CR or LF (the file unchanged).
int replace_rule_line(const std::string& path, int count, const char* const* words);
// The same, with nothing for a failure: a replaced row numbered 10 and the failure share one
// result above, so handlers that act on the outcome use this form.
std::optional<int> replace_rule_row(const std::string& path, int count, const char* const* words);

// Moves the row given by the last count/2 words (compared whole) up or down: from < to puts
// it before the row numbered to + 1 (last when there is none), from > to before the row
// numbered to, numbers counted as the rows stand before the move; a row that is not in the file
// leaves it unchanged. 0, or 10.
int move_rule_line(const std::string& path, int count, const char* const* words, int from, int to);

// Drops every row that begins with the words joined followed by a blank or the row's end.
// 0, or 10.
int delete_rule_line(const std::string& path, int count, const char* const* words);

// delete_rule_line for a handler that changes rules after the file: false only when the file
// exists and could not be rewritten (a missing file holds no row to drop).
bool rule_file_dropped(const std::string& path, int count, const char* const* words);

// Splits the text in place at the delimiter characters into tokens[count], ..., raising
// count; count becomes 0 when the text holds no token. capacity bounds the array.
void split_tokens(char* text, char** tokens, int& count, const char* delimiters, int capacity);

// Four decimal octets, each at most 255, the first below 224 and the last not 255.
int valid_host_address(std::string_view text);
// 255.255.255.255, or a mask of contiguous one bits from the top whose first octet is at
// least 128.
int valid_netmask(std::string_view text);

// A decimal request word read as atoi does, clamped to 32 bits.
int decimal_word(const char* text);

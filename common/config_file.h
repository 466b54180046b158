// The settings-file library: every program reads and edits its settings files through these
// functions.
//
// Formats:
// - key=value files: lines "key=value\n"; a line belongs to a key when it begins with the key
//   immediately followed by '='; the value is the rest of the line (it may hold '=').
//   Case-sensitive, no comments or quoting. Writers keep the order of the lines and append a
//   new key at the end.
// - "key value" files (pppd options, routes): the key, a blank and the value, or a bare key.
// - list files: one item a line, compared whole.
// - pppd secrets files: "user\t*\tsecret\t\n", an empty secret written as two double quotes;
//   read as the first three blank-separated words.
// - table files: rows of fields split at delimiter characters.
//
// Every reader takes lines whole, however long, and compares them without their newline (a last
// line without newline as it stands). No function edits a file in place: a changed file is
// written to a temporary file beside it that replaces it through rename() (file_replace.h), so
// the target keeps its mode and a new secret file is created 0600 (file_modes.h). Writers refuse
// values that would break the line format (CR, LF, and the format's separators); a refusal is
// the function's failure result with the file unchanged. The functions never print or log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The replies of the functions that answer with a text.
inline constexpr std::string_view reply_success = "SUCCESS";
inline constexpr std::string_view reply_error = "ERROR";

// ---- key=value files ----

// The value of the first line of the key: 1 and the value in out, or 0 (key absent or file
// missing) with out untouched, so callers may preset a default.
int get_config_value(const std::string& path, std::string_view key, std::string& out);

// Several keys in one pass. The key list ends at its first empty key; values is grown to the
// number of keys used and a key's entry is written only when its line is found. A line without
// '=' is skipped; the text before its first '=' must equal a key. A key met twice takes the
// later value while fewer than count values were found; reading stops once count values were
// found. 1, or 0 when the file is missing or count is below 1.
int get_config_values(const std::string& path, int count, const std::vector<std::string>& keys,
                      std::vector<std::string>& values);

// Rewrites every line of the key as key=value, appends the line when none matched, creates a
// missing file holding just the line. 1, or 0 when the file cannot be written or the key holds
// '=', CR or LF or the value holds CR or LF.
int set_config_value(const std::string& path, std::string_view key, std::string_view value);

// 1 when the text is a prefix of "enable" or of "disable" (the empty text included).
int is_enable_disable(std::string_view text);

// ---- "key value" and pppd options files ----

// The value of the first line that begins with the key followed by a blank: 1 and the text
// after that blank, or 0 with out untouched.
int get_option_value(const std::string& path, std::string_view key, std::string& out);

// Mode 0: every line that begins with the key (a plain prefix: "mtu" also takes "mtu-extra")
// becomes "key value", or "key" without a value. Mode 1: every line that holds ':' becomes the
// new line. When nothing was replaced the new line is appended; a missing file is created.
// "SUCCESS", or "ERROR" when the file cannot be written or key or value hold CR or LF.
std::string set_option_line(const std::string& path, std::string_view key,
                            std::optional<std::string_view> value, int mode);

// Replaces every line that holds the pattern by the text (a newline is added when the text has
// none). "SUCCESS" when at least one line was replaced; otherwise "ERROR" with the file left as
// it was, also for an empty path or pattern, a missing file, or a text holding CR or a LF other
// than its last character.
std::string replace_lines_containing(const std::string& path, std::string_view pattern,
                                     std::string_view text);

// 1 when some line begins with a word, a blank, and holds the delimiter after them; else 0
// (also for a missing file). The file is not changed.
int split_multi_value_lines(const std::string& path, char delimiter);

// ---- pppd secrets files ----

// The text written for an empty secret.
inline constexpr std::string_view empty_secret_text = "\"\"";

// Mode 1 appends "user\t*\tS\t\n", S being secret_to_write when secret is not empty and
// secret_to_write is given and not empty, else two double quotes; it never looks for an
// existing line. Mode 2 drops the first line of the user whose secret field equals secret, or,
// with an empty secret, every line of the user whose secret field is two double quotes. A
// missing file counts as empty. "SUCCESS", or "ERROR" for an empty path, another mode, a user
// or secret holding a blank, TAB, CR or LF, or a file that cannot be written.
std::string pppd_secrets_edit(const std::string& path, std::string_view user, std::string_view secret,
                              std::optional<std::string_view> secret_to_write, int mode);

// ---- list files ----

// 1 when a line equal to the text exists or the text was appended; 0 when the file is missing
// (it is never created), cannot be written, or the text holds CR or LF.
int add_line_if_absent(const std::string& path, std::string_view text);

// 1 when a line equal to the text exists, else 0 (also for a missing file).
int line_present(const std::string& path, std::string_view text);

// Removes every line equal to the text. 1, or 0 for a missing or unwritable file.
int delete_matching_lines(const std::string& path, std::string_view text);

// Removes the first line equal to the text. 1, or 0 for a missing or unwritable file.
int delete_first_matching_line(const std::string& path, std::string_view text);

// ---- table files ----

// In rows "name address mask", the first row whose first word is the name: its address (mode
// 'i'), its mask ('m') or "address/prefix" ('b', prefix by netmask_to_prefix). "ERROR" when the
// row or file is missing, the mode is another character, or (mode 'b') the mask is not valid.
std::string lookup_network_field(const std::string& path, std::string_view name, char mode);

// Names a field of a delimited table file, to find whether a value is still referenced.
// Tables of these end with a record whose field is -1.
struct field_reference {
    std::string_view path;
    std::string_view label;       // the name callers show in their messages
    std::string_view delimiter;   // set of separator characters; empty: the whole line
    char prefix = 0;              // 0: none
    char suffix = 0;              // 0: none
    std::int32_t field = 0;       // 1 = first field
};

// 1 when a line of the referenced file that holds a delimiter character has, as its field N
// (split at any delimiter character, runs counting as one), exactly prefix + value + suffix.
// With an empty delimiter the whole line is compared. 0 otherwise or for a missing file.
int field_value_present(std::string_view value, const field_reference& ref);

// The static-route rows "type name gateway" of "/var/config/routes".
inline constexpr const char* routes_path = "/var/config/routes";

// The gateway (third word) of the first row whose second word is the name: 1, or 0.
int route_lookup(std::string_view name, std::string& gateway_out);
int route_lookup(const std::string& path, std::string_view name, std::string& gateway_out);

// The fields of the text (at most its first 255 bytes) split at the delimiter characters, runs
// counting as one; at most max_fields fields.
std::vector<std::string> split_fields(std::string_view text, std::string_view delimiters,
                                      std::size_t max_fields = 255);

// In every line that holds a delimiter character and the old value, every field (split at each
// delimiter character, runs not merged) equal to the old value becomes the new value and the
// fields are joined again by the delimiter text; other lines, and lines of more than 64 fields
// or with a field over 127 characters, are kept byte for byte. 0, or -1 when the file cannot be
// read or written or the new value holds a delimiter character, CR or LF.
int replace_field_value(const std::string& path, std::string_view old_value,
                        std::string_view new_value, std::string_view delimiter);

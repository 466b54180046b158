#include "cfgmgrd/network/rule_files.h"

#include "cfgmgrd/network/trace.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/text_lines.h"
#include "common/text_split.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr const char* reading_failed = "error opening config file for reading\n";
constexpr const char* writing_failed = "unable to open file for writing \n";

// Joins words first up to but not including end with single blanks; an empty range gives empty
// text.
std::string joined_range(const char* const* words, int first, int end) {
    std::string text;
    for (int i = first; i < end; ++i) {
        if (i > first) text += ' ';
        text += words[i];
    }
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> read_rows(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    // No value means the file could not be read, which callers keep apart from a file that has no
    // rows.
    if (!text) return std::nullopt;
    return split_lines(*text);
}

bool write_rows(const std::string& path, const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return replace_file_contents(path, text);
}

std::string join_words(int count, const char* const* words) { return joined_range(words, 0, count); }

// Names of 1 to 31 characters pass; null, empty and 32 or more fail.
int name_length_ok(const char* name) { return name != nullptr && name[0] != '\0' && std::string_view(name).size() < 32; }

int names_length_ok(const char* const* words, int first, int end) {
    // The range excludes end, and an empty range passes.
    for (int i = first; i < end; ++i)
        if (name_length_ok(words[i]) != 1) return 0;
    return 1;
}

int row_words_ok(int count, const char* const* words) {
    // A newline inside a word would split the row in two when the file is read back, so control
    // characters are refused. The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning
    // negative and failing the test.
    for (int i = 0; i < count; ++i)
        for (const char* c = words[i]; *c != '\0'; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return 0;
    return 1;
}

// Decides whether a row may be added but does not add it: 1 means go ahead, 0 that an existing row
// already covers it. The last two words are taken as address and mask and compared with the first
// two words of each row. Host rows that a new network takes in are removed on the way.
int check_rule_line(const std::string& path, int count, const char* const* words, std::string_view verb) {
    auto rows = read_rows(path);
    if (!rows) {
        module_trace(functions_module, 107, "error opening config file for appending\n");
        return rule_file_error;
    }
    const std::string key = join_words(count, words);
    const std::string address = count >= 2 ? words[count - 2] : "";
    const std::string mask = count >= 1 ? words[count - 1] : "";
    const bool host_mode = mask == "255.255.255.255";

    std::vector<std::string> kept;
    bool dropped = false;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const std::string& row = (*rows)[i];
        if (row.starts_with(key)) return 0;
        std::vector<std::string> w = split_fields(row, " ");
        const std::string w1 = w.size() > 0 ? w[0] : "";
        const std::string w2 = w.size() > 1 ? w[1] : "";
        if (host_mode && w2 == "255.255.255.0" && w1 == network_address(address, w2)) {
            if (verb != "edit" || i == 0) return 0;
            dropped = true;
            continue;
        }
        if (!host_mode && w2 == "255.255.255.255" && network_address(w1, mask) == address) {
            dropped = true;
            continue;
        }
        kept.push_back(row);
    }
    // Rows are dropped only in memory until here, so an earlier return of 0 leaves the file as it
    // was.
    if (dropped && !write_rows(path, kept)) {
        module_trace(functions_module, 112, "error opening temp config file for appending\n");
        return rule_file_error;
    }
    return 1;
}

int row_begins_with(const std::string& path, std::string_view text) {
    if (auto rows = read_rows(path))
        for (const std::string& row : *rows)
            if (row.starts_with(text)) return 1;
    return 0;
}

namespace {

// Words that can stand in a row: not empty, no blank, TAB, CR or LF, since readers split rows
// at any white space.
bool row_words_fit(int first, int end, const char* const* words) {
    for (int i = first; i < end; ++i) {
        const std::string_view w = words[i];
        if (w.empty() || w.find_first_of(" \t\r\n") != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

bool row_of_key(std::string_view row, std::string_view key) {
    return row.starts_with(key) && (row.size() == key.size() || row[key.size()] == ' ');
}

int row_number(const std::string& path, std::string_view text) {
    auto rows = read_rows(path);
    if (!rows) return 0;
    auto found = std::find(rows->begin(), rows->end(), text);
    return found == rows->end() ? 0 : static_cast<int>(found - rows->begin()) + 1;
}

int row_begins_with_except(const std::string& path, std::string_view except, std::string_view text) {
    for (const std::string& row : read_rows(path).value_or(std::vector<std::string>{}))
        if (row != except && row.starts_with(text)) return 1;
    return 0;
}

int append_rule_line(const std::string& path, int count, const char* const* words) {
    if (!row_words_fit(0, count, words)) return rule_file_error;
    std::string text = read_file_contents(path).value_or("");
    // A last row without its newline keeps its own line.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += join_words(count, words) + "\n";
    if (!replace_file_contents(path, text)) {
        module_trace(functions_module, 225, reading_failed);
        return rule_file_error;
    }
    return 0;
}

int replace_rule_line(const std::string& path, int count, const char* const* words) {
    return replace_rule_row(path, count, words).value_or(rule_file_error);
}

std::optional<int> replace_rule_row(const std::string& path, int count, const char* const* words) {
    if (!row_words_fit(count / 2, count, words)) return std::nullopt;
    auto rows = read_rows(path);
    if (!rows) {
        module_trace(functions_module, 288, reading_failed);
        return std::nullopt;
    }
    const std::string old_text = joined_range(words, 0, count / 2);
    const std::string new_text = joined_range(words, count / 2, count);
    int last = 0;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (row_of_key((*rows)[i], old_text)) {
            (*rows)[i] = new_text;
            last = static_cast<int>(i) + 1;
        }
    }
    if (last == 0) rows->push_back(new_text);
    if (!write_rows(path, *rows)) {
        module_trace(functions_module, 318, writing_failed);
        return std::nullopt;
    }
    return last;
}

int move_rule_line(const std::string& path, int count, const char* const* words, int from, int to) {
    auto rows = read_rows(path);
    if (!rows) {
        module_trace(functions_module, 417, reading_failed);
        return rule_file_error;
    }
    const std::string moved = joined_range(words, count - count / 2, count);
    // A row that is not in the file is not added by a move.
    if (from != to && std::find(rows->begin(), rows->end(), moved) != rows->end()) {
        // The row goes before the row numbered `before` (counted as they stand now).
        const long before = from < to ? static_cast<long>(to) + 1 : to;
        std::vector<std::string> out;
        bool placed = false;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            if (static_cast<long>(i) + 1 == before) {
                out.push_back(moved);
                placed = true;
            }
            if ((*rows)[i] != moved) out.push_back((*rows)[i]);
        }
        if (!placed) out.push_back(moved);
        *rows = std::move(out);
    }
    if (!write_rows(path, *rows)) {
        module_trace(functions_module, 446, writing_failed);
        return rule_file_error;
    }
    return 0;
}

int delete_rule_line(const std::string& path, int count, const char* const* words) {
    auto rows = read_rows(path);
    if (!rows) {
        module_trace(functions_module, 539, reading_failed);
        return rule_file_error;
    }
    const std::string key = join_words(count, words);
    std::vector<std::string> kept;
    for (const std::string& row : *rows)
        if (!row_of_key(row, key)) kept.push_back(row);
    if (!write_rows(path, kept)) {
        module_trace(functions_module, 569, writing_failed);
        return rule_file_error;
    }
    return 0;
}

bool rule_file_dropped(const std::string& path, int count, const char* const* words) {
    return !read_rows(path) || delete_rule_line(path, count, words) != rule_file_error;
}

void split_tokens(char* text, char** tokens, int& count, const char* delimiters, int capacity) {
    // A failed split reports no tokens, so a caller looping up to count does nothing.
    if (split_to_array(text, tokens, count, delimiters, capacity) == -1) count = 0;
}

int valid_host_address(std::string_view text) {
    unsigned parts[4];
    return parse_dotted_quad(text, parts) && valid_host_ip(text) ? 1 : 0;
}

// A prefix length of 0 is refused along with malformed masks.
int valid_netmask(std::string_view text) { return netmask_to_prefix(text) > 0 ? 1 : 0; }

int decimal_word(const char* text) {
    // Parsed wider than int so that the limits can be applied: "3000000000" gives 2147483647. Text
    // without a leading number gives 0, and "12abc" gives 12.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

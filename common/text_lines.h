// Splitting a text into its lines, and a line into its words or fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines of a text without their newlines; a last line with no newline after it counts too.
std::vector<std::string> split_lines(const std::string& text);

// The lines of a file, as split_lines gives them; nothing when the file cannot be read.
std::optional<std::vector<std::string>> read_lines(const std::string& path);

// The words of a line: the runs of characters other than the blanks (blank, tab and CR unless
// the caller names its own).
std::vector<std::string> split_words(std::string_view line, std::string_view blanks = " \t\r");

// The fields of a line split at every separator: empty fields are kept, so n separators
// always give n + 1 fields.
std::vector<std::string> split_at(std::string_view line, char separator);

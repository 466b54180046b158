#include "tools/lib/three_column_rows.h"

#include "common/file_replace.h"
#include "common/text_lines.h"

#include <vector>

namespace {

bool acceptable_column(std::string_view value) {
    return !value.empty() && value.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

int update_three_column_row(const std::string& path, std::string_view name, std::string_view column2,
                            std::string_view column3, int row_number) {
    if (!acceptable_column(name) || !acceptable_column(column2) || !acceptable_column(column3)) return -1;
    auto lines = read_lines(path);
    if (!lines) return -1;
    const std::string new_row = std::string(name) + " " + std::string(column2) + " " + std::string(column3);
    bool named = false;
    for (const std::string& line : *lines) {
        const std::vector<std::string> words = split_words(line);
        named = named || (words.size() >= 3 && words[0] == name);
    }
    std::string text;
    int row = 0;
    bool placed = named;
    for (const std::string& line : *lines) {
        const std::vector<std::string> words = split_words(line);
        if (words.size() < 3) {
            text += line + "\n";
            continue;
        }
        ++row;
        if (!placed && row == row_number) {
            text += new_row + "\n";
            placed = true;
        }
        text += (words[0] == name ? new_row : words[0] + " " + words[1] + " " + words[2]) + "\n";
    }
    if (!placed) text += new_row + "\n";
    return replace_file_contents(path, text) ? 0 : -1;
}

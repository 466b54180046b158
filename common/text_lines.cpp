/*
 * Cuts text into owned strings: files into lines, and lines into words or fields. read_lines loads
 * the file and passes its text to split_lines. The two line splitters differ in how they treat
 * neighbouring separators: split_words merges them, split_at keeps an empty field between them.
 */
#include "common/text_lines.h"

#include "common/file_replace.h"

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Stepping past the newline ends the loop when it was the last character: "a\nb\n" gives
        // two lines, while "a\n\nb" gives three with an empty one in the middle.
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> read_lines(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    return split_lines(*text);
}

std::vector<std::string> split_words(std::string_view line, std::string_view blanks) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(blanks, at);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(blanks, start);
        if (end == std::string_view::npos) end = line.size();
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

std::vector<std::string> split_at(std::string_view line, char separator) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        std::size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            // After a trailing separator start equals the size of the line, and substr then gives
            // the empty last field.
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
}

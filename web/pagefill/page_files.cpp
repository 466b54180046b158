/*
 * Turns a text file into lines and a line into words for the generators; an unreadable file looks
 * the same as an empty one.
 */
#include "web/pagefill/page_files.h"

#include <algorithm>

#include "common/file_replace.h"
#include "common/text_lines.h"

std::vector<std::string> file_lines(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    return text ? split_lines(*text) : std::vector<std::string>{};
}

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    constexpr std::string_view blanks = " \t\r";
    for (std::size_t at = line.find_first_not_of(blanks); at != std::string_view::npos;
         at = line.find_first_not_of(blanks, at)) {
        // The last word may have no blank after it; find_first_of then returns npos, which min
        // cuts to the line's length.
        std::size_t end = std::min(line.find_first_of(blanks, at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

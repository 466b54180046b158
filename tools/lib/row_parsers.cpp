/*
 * Cuts settings text into fields without touching files; malformed input gives fewer rows, nothing
 * or an empty state instead of an error.
 */
#include "tools/lib/row_parsers.h"

#include "common/config_file.h"

std::vector<alias_row> parse_alias_rows(std::string_view text) {
    std::vector<alias_row> rows;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break;  // a row without its newline does not count
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);

        std::string_view fields[4];
        bool complete = true;
        for (int i = 0; i < 3 && complete; ++i) {
            std::size_t colon = line.find(':');
            complete = colon != std::string_view::npos && colon > 0;
            if (complete) {
                fields[i] = line.substr(0, colon);
                line.remove_prefix(colon + 1);
            }
        }
        // The row was already cut from the text above, so skipping it cannot stall the loop.
        if (!complete || line.empty()) continue;
        fields[3] = line;
        rows.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                        std::string(fields[3])});
    }
    return rows;
}

std::optional<route_row> parse_route_row(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') return std::nullopt;
    std::vector<std::string> words = split_fields(line, " \t", 3);
    if (words.size() < 3) return std::nullopt;
    return route_row{words[0], words[1], words[2]};
}

std::string load_balancer_state(std::string_view first_line) {
    std::size_t end = first_line.find('\n');
    if (end != std::string_view::npos) first_line = first_line.substr(0, end);
    std::size_t blank = first_line.find(' ');
    if (blank == std::string_view::npos) return {};
    // "master enable" gives "enable"; a further blank stays, so "a b c" gives "b c".
    return std::string(first_line.substr(blank + 1));
}

// Readers for the rows of the settings files the tools walk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* if_aliases_path = "/var/config/if-aliases";

// A row "interface:number:address:mask\n" of the interface alias file.
struct alias_row {
    std::string interface;
    std::string number;
    std::string address;
    std::string mask;
};

// The rows of the alias file's text that have four non-empty fields and end with a newline;
// the mask is the rest of the row after the third ':'. Other rows are passed over.
std::vector<alias_row> parse_alias_rows(std::string_view text);

// A row "type name gateway" of the route table.
struct route_row {
    std::string type;
    std::string name;
    std::string gateway;
};

// The first three blank-separated words of a row; nothing for a '#' row or a row of fewer
// than three words. Only the first 255 characters of a row count.
std::optional<route_row> parse_route_row(std::string_view line);

// The state of a load-balancer line "role state": the text after the first blank up to the
// end of the line (without its newline); empty when the line has no blank.
std::string load_balancer_state(std::string_view first_line);

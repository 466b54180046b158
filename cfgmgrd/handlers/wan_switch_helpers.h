// Small pieces shared by the handlers of the WAN address clients (PPPoE and DHCP client).
#pragma once

#include "cfgmgrd/handlers/settings_change.h"
#include "common/config_file.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

// The value of a key of a key=value file; empty when it is missing.
inline std::string stored_value(const char* path, std::string_view key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

// These handlers answer a switch that is off with a single blank.
inline const char* checked_or_blank(bool on) { return on ? "checked" : " "; }

// The number at the start of a text as atoi reads it, clamped to 32 bits.
inline long long clamped_integer(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

// What a client switch does to the client's line of the process list.
enum class process_line_change { none, add, remove };

// Stores the client's switch (the key of its settings file) and the change of its line in the
// process list together: true when both are stored, false (nothing stored) otherwise, also
// when the process list is missing and the line has to change.
inline bool store_client_switch(const char* settings, std::string_view key, std::string_view state,
                                const char* process_list, std::string_view line, process_line_change change) {
    settings_change files;
    files.set(settings, key, state);
    if (change != process_line_change::none) {
        files.edit(
            process_list,
            [&](const std::string& copy) {
                return (change == process_line_change::add ? add_line_if_absent : delete_matching_lines)(copy, line) == 1;
            },
            settings_change::if_missing::fail);
    }
    return files.commit();
}

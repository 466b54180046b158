// Small pieces shared by the handlers of the WAN address clients (PPPoE and DHCP client).
#pragma once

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

// Small text helpers of the fake modem: byte escaping for transcripts and control lines,
// case-insensitive prefixes, phone numbers and service-centre time stamps.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Printable ASCII stays as it is; '\\' becomes "\\\\", CR "\\r", LF "\\n", every other byte "\\xHH".
std::string escape_bytes(std::string_view bytes);

// The reverse: "\\xHH", "\\r", "\\n", "\\t", "\\\\"; any other backslash stays literal.
std::string unescape_text(std::string_view text);

// ASCII case folding over unsigned bytes.
bool starts_with_nocase(std::string_view text, std::string_view prefix);
std::string upper_ascii(std::string_view text);

// A leading '+' and the decimal digits of a number, in order.
std::string phone_digits(std::string_view number);

// A time stamp as the network gives it: "yy/MM/dd,hh:mm:ss+zz" in local time, the zone in
// quarter hours.
std::string scts_text(std::chrono::system_clock::time_point when);

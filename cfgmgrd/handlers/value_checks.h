// Checks of request words before a handler stores them or builds a command of them: numbers in
// their field's range, IPv4 addresses and masks, words that stay inside their line.
#pragma once

#include <string_view>

// Plain decimal within low..high: digits only, no sign, no leading zero ("0" itself allowed).
bool decimal_in_range(std::string_view text, unsigned long low, unsigned long high);

// Four decimal numbers 0..255 joined by dots and nothing else.
bool dotted_quad(std::string_view text);

// A dotted mask that is one run of ones followed by zeros (0.0.0.0 included).
bool contiguous_mask(std::string_view text);

// A usable host address (the host test of the address checks) with a contiguous mask of at
// least one bit.
bool host_address_and_mask(std::string_view address, std::string_view mask);

// No control byte (below 0x20, or 0x7F): the word stays inside its line and field.
bool printable(std::string_view text);

// An object name (network or service): 1 to 31 characters, no ':' or '=' (the separators of
// the files that store names) and no leading '#' (a comment row).
bool object_name_ok(std::string_view name);

// A service's protocol word and its two port words as the rule builders read them: ports in
// decimal 0..65535 or a range "low:high" of them; an ah or esp service holds its SPI in both.
bool service_words_ok(std::string_view type, std::string_view source_port, std::string_view destination_port);

// Checks and arithmetic on dotted IPv4 texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The four numbers of a strict dotted text "a.b.c.d" (decimal digits only, each 0..255, nothing
// before or after); false for any other text.
bool parse_dotted_quad(std::string_view text, unsigned (&parts)[4]);

// A dotted quad as one 32-bit number (first part highest), or nothing when it is not one.
std::optional<std::uint32_t> address_value(std::string_view text);

// A 32-bit number as a dotted quad.
std::string address_text(std::uint32_t value);

// 1 for a dotted text whose first number is below 224 and whose last is not 255, else 0.
int valid_host_ip(std::string_view text);

// The prefix length of a mask that is one run of ones followed only by zeros and whose first
// number is at least 128 (128.0.0.0 gives 1, 255.255.255.255 gives 32); 0 for anything else.
int netmask_to_prefix(std::string_view text);

// The dotted mask of a prefix length given as decimal text: 0 or less gives "0.0.0.0",
// 32 or more "255.255.255.255".
std::string prefix_to_netmask(std::string_view text);

// The following take texts as inet_aton reads them; a text it cannot convert counts as 0.0.0.0.

// The dotted text of address AND mask.
std::string network_address(std::string_view address, std::string_view mask);

// 1 when the address has bits set outside the mask (it is not the network itself), else 0.
int has_host_bits(std::string_view address, std::string_view mask);

// The number of one bits of the mask over all 32 bits (255.0.255.0 gives 16).
int mask_bit_count(std::string_view mask);

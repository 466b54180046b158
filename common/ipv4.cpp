/*
 * Converts between dotted IPv4 texts and 32-bit host-order numbers, where masks and shifts work
 * with the first part in the top byte. Two readers exist: parse_dotted_quad rejects anything but
 * four decimal parts, while aton_or_zero takes the looser forms of inet_aton, so "010" is 10 to
 * the first and octal 8 to the second.
 */
#include "common/ipv4.h"

#include <arpa/inet.h>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>

namespace {

// The address as a host-order number; 0 when inet_aton cannot convert the text.
std::uint32_t aton_or_zero(std::string_view text) {
    // inet_aton needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    in_addr addr{};
    if (inet_aton(copy.c_str(), &addr) == 0) return 0;
    return ntohl(addr.s_addr);
}

std::string dotted(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xff) + "." +
           std::to_string((value >> 8) & 0xff) + "." + std::to_string(value & 0xff);
}

}  // namespace

bool parse_dotted_quad(std::string_view text, unsigned (&parts)[4]) {
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            // Tested after each digit, so value never exceeds 2559 and a long run of digits cannot
            // overflow.
            if (value > 255) return false;
            ++pos;
        }
        // Rejects an empty part, as in "1..2.3".
        if (pos == start) return false;
        parts[i] = value;
    }
    return pos == text.size();
}

int valid_host_ip(std::string_view text) {
    unsigned parts[4];
    if (!parse_dotted_quad(text, parts)) return 0;
    return parts[0] < 224 && parts[3] != 255 ? 1 : 0;
}

int netmask_to_prefix(std::string_view text) {
    unsigned parts[4];
    if (!parse_dotted_quad(text, parts) || parts[0] < 128) return 0;
    std::uint32_t mask = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    int ones = std::countl_one(mask);
    // Contiguous: nothing set after the leading run of ones.
    if (ones < 32 && (mask << ones) != 0) return 0;
    return ones;
}

std::string prefix_to_netmask(std::string_view text) {
    std::string copy(text);
    // Text without a leading number reads as 0; characters after the digits are ignored.
    long long prefix = std::strtoll(copy.c_str(), nullptr, 10);
    if (prefix <= 0) return "0.0.0.0";
    if (prefix >= 32) return "255.255.255.255";
    // The prefix is 1 to 31 here, keeping the shift in range: 20 shifts by 12 and gives
    // 255.255.240.0.
    return dotted(~std::uint32_t{0} << (32 - prefix));
}

std::string network_address(std::string_view address, std::string_view mask) {
    return dotted(aton_or_zero(address) & aton_or_zero(mask));
}

int has_host_bits(std::string_view address, std::string_view mask) {
    return (aton_or_zero(address) & ~aton_or_zero(mask)) != 0 ? 1 : 0;
}

int mask_bit_count(std::string_view mask) { return std::popcount(aton_or_zero(mask)); }

std::optional<std::uint32_t> address_value(std::string_view text) {
    unsigned parts[4];
    if (!parse_dotted_quad(text, parts)) return std::nullopt;
    return (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
}

std::string address_text(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
           std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

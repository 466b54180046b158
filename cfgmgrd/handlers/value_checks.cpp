#include "cfgmgrd/handlers/value_checks.h"

#include "common/ipv4.h"

bool decimal_in_range(std::string_view text, unsigned long low, unsigned long high) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value >= low && value <= high;
}

bool dotted_quad(std::string_view text) { return address_value(text).has_value(); }

bool contiguous_mask(std::string_view text) {
    const std::optional<std::uint32_t> mask = address_value(text);
    // One run of ones from the top: the bits below the lowest one are all set in ~mask.
    return mask && ((~*mask + 1) & ~*mask) == 0;
}

bool host_address_and_mask(std::string_view address, std::string_view mask) {
    return valid_host_ip(address) == 1 && netmask_to_prefix(mask) != 0;
}

bool printable(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool object_name_ok(std::string_view name) {
    return !name.empty() && name.size() <= 31 && name.find_first_of(":=") == std::string_view::npos &&
           name[0] != '#' && printable(name);
}

namespace {

bool port_or_range(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return decimal_in_range(text, 0, 65535);
    return decimal_in_range(text.substr(0, colon), 0, 65535) && decimal_in_range(text.substr(colon + 1), 0, 65535);
}

}  // namespace

bool service_words_ok(std::string_view type, std::string_view source_port, std::string_view destination_port) {
    if (type == "ah" || type == "esp")
        return decimal_in_range(source_port, 0, 4294967295UL) && decimal_in_range(destination_port, 0, 4294967295UL);
    for (std::string_view known : {"any", "tcp", "udp", "tcp/udp", "icmp", "gre"})
        if (type == known) return port_or_range(source_port) && port_or_range(destination_port);
    return false;
}

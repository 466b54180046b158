// Network objects: a name standing for an IPv4 address and mask, kept in the network files
// as rows "name address mask".
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* live_networks_path = "/var/run/networks";
inline constexpr const char* config_networks_path = "/var/config/networks";

struct network_record {
    std::string name;
    std::string address;
    std::string mask;
};

// 1 and the record filled when a row of the name is found, 0 when it is not, -1 when neither
// network file can be opened. The live copy is searched when it can be opened, otherwise the
// configured one (never both). '#' rows and rows of fewer than three words are passed over; a
// row whose address or mask is not a dotted quad counts as not found.
int lookup_network(std::string_view name, network_record& out);
int lookup_network_in(const std::string& live_path, const std::string& config_path,
                      std::string_view name, network_record& out);

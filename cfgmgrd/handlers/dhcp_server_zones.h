// The DHCP server's two zones and the pieces of their configuration files that the zone-file
// operations and the DHCP server handlers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct dhcp_zone {
    const char* name;         // as listed in dns_proxy_config and dhcpd_conf
    const char* config;       // the zone's dhcpd configuration
    const char* fixed_hosts;  // the zone's fixed-host list
    const char* device;       // the interface the zone is served on
};

inline constexpr dhcp_zone lan_zone = {"LAN", "/var/config/dhcpd_lan.conf", "/var/config/dhcpfixedhostlan.conf",
                                       "eth1"};
inline constexpr dhcp_zone wlan_zone = {"WLAN", "/var/config/dhcpd_wlan.conf", "/var/config/dhcpfixedhostwlan.conf",
                                        "ra0"};

// "dhcp_wlan" selects the WLAN, any other word the LAN.
const dhcp_zone& zone_of(std::string_view zone_word);

struct address_range {
    std::string first;
    std::string last;
};

// Default range modes: the whole network (from its first address to the one before the
// broadcast address), or the range a moved subnet starts with (from the second address, at most
// up to network + 100).
inline constexpr int whole_network_range = 0;
inline constexpr int moved_subnet_range = 100;

// The default range of a network; nothing for an invalid network or mask.
std::optional<address_range> default_dhcp_range(std::string_view network, std::string_view mask, int mode);

// The subnet line "subnet N netmask M{" that opens a zone's block, without its newline.
std::string dhcp_subnet_line(std::string_view network, std::string_view mask);

// The range line "range first last;" without its newline.
std::string dhcp_range_line(const address_range& range);

// The words of a subnet line "subnet N netmask M{": the network and the mask.
void subnet_line_words(const std::string& line, std::string& network, std::string& mask);

// Kills the DHCP server, waits a second, starts the start script in the background and waits a
// second more. Returns 1.
int restart_dhcp_server_with(const char* start_script);

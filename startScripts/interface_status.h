// The interface files of the appliance and their readers and writers: the address table
// "/var/config/interface" (rows "device address mask"), the alias files (rows
// "device:number:address:mask"), the WAN status files (rows "TAG device address mask gateway",
// one "PREV" row followed by one "CURR" row), the device/zone names and the overlap test of a
// new interface address against the network objects.
#pragma once

#include "common/model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iface_files {
inline constexpr const char* interface_table = "/var/config/interface";
inline constexpr const char* config_aliases = "/var/config/if-aliases";
inline constexpr const char* live_aliases = "/var/run/if-aliases";
inline constexpr const char* wan1_status = "/var/run/wan1status";
inline constexpr const char* wan2_status = "/var/run/wan2status";
inline constexpr const char* wan_gateways = "/var/run/def_gateway";
inline constexpr const char* lan_gateway = "/var/config/def_gateway";
inline constexpr const char* proxy_arp_status = "/var/config/proxyarpstatus";
inline constexpr const char* dhcp_client = "/var/config/dhcpcd_conf";
inline constexpr const char* wan1_pppoe = "/var/config/wan1_pppoe_conf";
inline constexpr const char* wan2_pppoe = "/var/config/wan2_pppoe_conf";
inline constexpr const char* wifi_ap = "/var/config/wifi_ap_config";
inline constexpr const char* live_networks = "/var/run/networks";
}  // namespace iface_files

// "eth1" <-> "WAN1", "eth0" <-> "LAN", "eth2" <-> "WAN2", "ra0" <-> "WLAN", compared exactly;
// any other name gives the empty text.
const char* interface_zone_name(std::string_view name);

// A row of the address table.
struct interface_row {
    std::string device;
    std::string address;
    std::string mask;
};

// The rows of the address table at the path, in file order: empty and '#' lines and lines of
// fewer than three blank-separated words are passed over. Nothing when the file is missing.
std::optional<std::vector<interface_row>> read_interface_rows(const std::string& path);

// A row of an alias file.
struct alias_entry {
    std::string device;
    std::string number;
    std::string address;
    std::string mask;
};

// The rows of the alias file at the path with four ':'-separated fields, in file order; '#'
// lines and shorter rows are passed over. Nothing when the file is missing.
std::optional<std::vector<alias_entry>> read_alias_rows(const std::string& path);

// The first row "name address mask" of the file whose first word is the name: 0 and the
// address and mask, or -1 when there is none or the file is missing.
int find_interface_row(const std::string& path, std::string_view name, std::string& address,
                       std::string& mask);

// The same for five-word rows "name device address mask gateway".
int read_status_row(const std::string& path, std::string_view name, std::string& device,
                    std::string& address, std::string& mask, std::string& gateway);

// Word 2 ('i'), 3 ('p'), 4 ('m') or 5 ('g') of the first row whose first word is the name: 0,
// or -1 when the row, the word or the file is missing or the letter is another.
int interface_field(const std::string& path, std::string_view name, char letter, std::string& value);

// Replaces the address and mask of every row of the name in a three-word file; the other lines
// stay as they are. 0, or -1 when the file cannot be read or replaced or a value is empty or
// holds a blank or line break.
int update_interface_row(const std::string& path, std::string_view name, std::string_view address,
                         std::string_view mask);

// Rewrites a WAN status file: its last "CURR" row becomes the "PREV" row (other rows are
// dropped) and the new values become the "CURR" row; a missing file, or one without a "CURR"
// row, gets both rows with the new values. A gateway that is not a dotted quad is "0.0.0.0".
// 0, or -1 (with a message on standard output) when the file cannot be written or a value is
// empty or holds a blank or line break.
int update_wan_status(const std::string& path, std::string_view device, std::string_view address,
                      std::string_view mask, std::string_view gateway);

// 1 when the address and mask of the zone collide with another object of "/var/run/networks":
// its network and mask equal theirs, or its address is the host address itself. The zone's own
// objects, the other WAN's network and, on a model of one WAN port, WAN2's objects are passed
// over, as are the objects of a WAN that takes its address by DHCP or PPPoE. 0 otherwise, also
// when the file is missing.
int subnet_overlaps_interface(const model_record& model, std::string_view zone, std::string_view address,
                              std::string_view mask);

// Rebuilding the rules that name an object or a zone after its values changed: routes,
// masquerading, source and destination NAT, packet and MAC filter rows, administrator access,
// HTTP proxy redirections, IPsec connections and the default outbound policy are deleted with
// the old values and built again with the new ones, in place, the other rules untouched.
//
// The rule files are read as they stand: callers rewrite the object rows before they ask for
// the rules to be added. Shell commands are not examined; a delete of a rule that is not
// installed fails quietly.
#pragma once

#include <string_view>

inline constexpr const char* admin_access_ports_path = "/var/config/admin_access_ports";
inline constexpr const char* http_proxy_hosts_path = "/var/config/http_proxy_hosts";

// What a refresh does: add the rules with the new values, delete those built with the old
// values, or both (delete, then add, row by row).
inline constexpr int refresh_add = 0;
inline constexpr int refresh_delete = 1;
inline constexpr int refresh_both = 2;

// After the network object `name` changed from old address and mask to new ones. Returns 1.
int refresh_network_rules(std::string_view name, std::string_view old_address, std::string_view old_mask,
                          std::string_view new_address, std::string_view new_mask, int mode);

// After the service `name` changed: the DNAT, SNAT and MAC-filter rows that use it are deleted
// with the old type and ports and added with the new ones, whatever the mode. Returns 1.
int refresh_service_rules(std::string_view name, std::string_view old_type, std::string_view old_source_port,
                          std::string_view old_destination_port, std::string_view new_type,
                          std::string_view new_source_port, std::string_view new_destination_port, int mode);

// The packet-filter rows that use the service, deleted and installed again (the filter looks
// the service up itself), whatever the mode. Same arguments as refresh_service_rules. Returns 1.
int refresh_service_filter_rules(std::string_view name, std::string_view old_type, std::string_view old_source_port,
                                 std::string_view old_destination_port, std::string_view new_type,
                                 std::string_view new_source_port, std::string_view new_destination_port, int mode);

// The rules of a zone ("WAN1", "WAN2", "WLAN", "LAN") and its interface object ("<zone>Interface"):
// a row naming the zone takes the network and mask, a row naming the interface object the
// interface address and mask. Mode as above, the same values for both passes. 1, or 0 for
// another zone.
int refresh_zone_rules(std::string_view zone, std::string_view network, std::string_view mask,
                       std::string_view interface_address, std::string_view interface_mask, int mode);

// The LAN's web administrator accept of HTTP_ADMIN_ACCEPT (LAN network to the LAN interface
// address on the web port): mode refresh_delete deletes it, other modes append it. Nothing
// when an object or the web port is missing. Returns 1.
int lan_admin_http_rule(int mode);

// Stops and starts the IPsec daemon when IPSEC is an enabled service: the exit status of the
// start, or 0 when IPsec is off.
int restart_ipsec_if_running();

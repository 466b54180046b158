// The DHCP server's settings as other handlers change them: one configuration file per zone
// (LAN: /var/config/dhcpd_lan.conf on eth1, WLAN: /var/config/dhcpd_wlan.conf on ra0), the
// option lines derived from the name servers, WINS servers and interface addresses, the move of a
// zone's subnet block, and the restarts of the DHCP server and the DNS proxy.
//
// A zone is named by a zone word: "dhcp_wlan" selects the WLAN, any other word the LAN.
#pragma once

#include <string_view>

// Kills the DHCP server, waits a second, starts its start script in the background and waits a
// second more. Returns 1.
int restart_dhcp_server();

// Starts the DHCP server's start script in the background.
void start_dhcp_server();

// Restarts the DNS proxy; the exit status of its script.
int restart_dns_proxy();

inline constexpr int option_line_set = 1;
inline constexpr int option_line_delete = 2;

// Set mode: the first line that begins with the anchor gets the line key, separator, value
// written before it, or the first line that begins with key and separator is replaced by it,
// whichever comes first; every later line is copied as it is; with neither the line is
// appended. A missing file is created holding "key value". Delete mode: every line that begins
// with the key is dropped (a missing file is created empty). 1, or 0 when the file cannot be
// written or key or value hold CR or LF.
int update_option_line(const char* path, std::string_view key, std::string_view value, char separator,
                       int mode, std::string_view anchor);

inline constexpr int dhcpd_name_servers = 1;
inline constexpr int dhcpd_wins_servers = 2;

// Rewrites "option domain-name-servers" (dhcpd_name_servers: from /var/config/resolv.conf, or
// the zone's own address where its DNS proxy is on) or the WINS line (dhcpd_wins_servers: from
// /var/config/wins) of both zones. 1, or 0 when the source file is missing or a zone file cannot
// be written.
int update_dhcpd_name_servers(int mode);

// Rewrites one zone's "option domain-name-servers": with mode 1 and the zone's DNS proxy off the
// name servers of /var/config/resolv.conf, otherwise (or without any) the zone's interface
// address. 1 on success or when the interface has no address (nothing changes then).
int update_dhcpd_dns_option(int mode, std::string_view zone_word);

// Rewrites one zone's "option routers" with the zone's interface address. 1 on success or when
// the interface has no address.
int update_dhcpd_routers(std::string_view zone_word);

// Moves a zone's subnet block to a new network after the zone's address changed: the subnet
// line, routers (and the name server where the zone's DNS proxy is on) become the new ones, the
// ranges and fixed hosts are dropped, the default range of the new network is inserted, the
// zone's fixed-host list is emptied and the change journaled. Nothing changes when the network
// stays. 1, or 0 when the zone file is missing.
int update_dhcpd_subnet(std::string_view router, std::string_view network, std::string_view mask,
                        std::string_view zone_word);

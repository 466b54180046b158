// The DHCP server's command handlers: subnet, range, fixed hosts, lease time, on/off. No
// semantics line binds them yet. Request words: word 0 the verb, word 1 the zone word
// ("dhcp_wlan" or the LAN's), word 2 the setting, words 3 onwards the operands.
#pragma once

#include <string_view>

// get <zone> subnet <what>: the zone's network address ("subnet"), its mask ("mask") or the
// address of its interface row ("interface") in /var/run/networks, "ERROR" when absent; the empty
// text for another word.
const char* dhcp_subnet_get(const char* const* words, int count);

// set|del|edit <zone> subnet ...: the subnet set, delete or edit below, then a restart of the
// DHCP server when it succeeded. "ERROR" for another verb.
const char* dhcp_subnet_handler(const char* const* words, int count);

// <verb> <zone> subnet network mask days hours minutes router domain: replaces every subnet
// block of the zone file by the one of this network (lease time, routers unless "NULL", domain
// name, name server of the zone's interface) and drops the journaled ranges of the old blocks.
const char* dhcp_subnet_set(const char* const* words, int count);

// <verb> <zone> subnet network mask: removes that subnet's block and its journaled ranges.
const char* dhcp_subnet_delete(const char* const* words, int count);

// <verb> <zone> subnet network mask days hours minutes router domain: rewrites the block's lease
// time, routers and domain name, keeping its ranges and its name-server line.
const char* dhcp_subnet_edit(const char* const* words, int count);

// set|del <zone> range ...: the range set or delete below, then a restart of the DHCP server
// when it succeeded. "ERROR" for another verb.
const char* dhcp_range_handler(const char* const* words, int count);

// <verb> <zone> range network mask first last: adds the range to the subnet's block after its
// other ranges; a range other than the network's whole-network default replaces that default.
const char* dhcp_range_set(const char* const* words, int count);

// <verb> <zone> range network mask first last: drops that range line of the subnet's block.
const char* dhcp_range_delete(const char* const* words, int count);

// set|del <zone> fixed mac address: fixed host add or delete. "ERROR" for another verb.
const char* dhcp_fixed_host_handler(const char* const* words, int count);

// <verb> <zone> fixed mac address: numbers the host with the raised counter, appends it to the
// zone's fixed-host list and its host block to the zone file, restarts the DHCP server. Refuses a
// MAC address or IP address that is already assigned.
const char* dhcp_fixed_host_add(const char* const* words, int count);

// <verb> <zone> fixed mac address: removes the host from the fixed-host list, its block from the
// zone file and its lines from the server's fixed-host state, restarts the DHCP server.
const char* dhcp_fixed_host_delete(const char* const* words, int count);

// get <zone> <setting> network mask: the subnet block's lease time in seconds, router address or
// domain name; the empty text when the block or line is missing, "ERROR" for a missing zone file
// or an invalid subnet.
const char* dhcp_lease_time_get(const char* const* words, int count);
const char* dhcp_routers_get(const char* const* words, int count);
const char* dhcp_domain_name_get(const char* const* words, int count);

// set <zone> status enable|disable: lists or unlists the zone in /var/config/dhcpd_conf, keeps the
// lease-update job in the scheduler while a zone is served, restarts the DHCP server. get <zone>
// status: "checked" when the zone is served, else the empty text.
const char* dhcp_server_status_handler(const char* const* words, int count);

// The lease time in seconds, or -1 when all three are 0, a value is not a number, days are 365
// or more, hours 24 or more or minutes 60 or more.
int lease_seconds(std::string_view days, std::string_view hours, std::string_view minutes);

// The fixed-host counter of /var/config/dhcpval: its value (0 when missing or not a number), and
// the raised value after writing it (-1 when it cannot be written).
int fixed_host_counter();
int raise_fixed_host_counter();

// 1 when first and last lie between network + 1 and the broadcast address of the subnet, first
// below last; else 0 (also for invalid addresses or mask).
int dhcp_range_in_subnet(std::string_view network, std::string_view mask, std::string_view first,
                         std::string_view last);

// Kills the DHCP server, waits a second and starts it through its direct start script. Returns 1.
int restart_dhcpd_directly();

// The interface handlers' helpers that other handlers share: the allowed LAN network, the host
// name line of the hosts file and the administrator rules of alias networks.
#pragma once

#include <string_view>

inline constexpr const char* allowed_networks_path = "/var/config/allowed_networks";
inline constexpr const char* hosts_path = "/var/config/hosts";
inline constexpr const char* def_gateway_path = "/var/config/def_gateway";

// The first line of the allowed-networks file becomes "network mask", later lines that begin
// with that text are dropped and the others kept. 1 when the file had a line, 0 when it was
// empty, 10 when it cannot be read or written.
int set_allowed_lan_network(const char* path, std::string_view network, std::string_view mask);

// The host name (second TAB field) of the 127.0.0.1 line of the hosts file becomes the name;
// lines of 8 characters or fewer are dropped. 0, or -1 when the file is missing or not written.
int rewrite_hosts_line(std::string_view name);

// Before an alias of the device is added (mode 0) or deleted (mode 1): the first alias of a
// network gets the administrator-port accepts of that network, and the last one takes them
// away unless an administrator network object has that network.
void alias_subnet_admin_rules(std::string_view device, std::string_view address, std::string_view mask, int mode);

// 1 when a network object named in the administrator networks has this network, else 0.
int admin_network_covers(std::string_view device, std::string_view network);

// What the sandbox's network shows of its devices, routes and packet filter, read back with ip
// and iptables-save.
#pragma once

#include <string>
#include <vector>

namespace netdev_view {

// The standard output of a command.
std::string output_of(const std::vector<std::string>& argv);

// The IPv4 addresses of a device as "address/prefix label", in the order ip lists them.
std::vector<std::string> addresses(const std::string& device);

// The device's flags word as ip prints it ("<BROADCAST,MULTICAST,UP,LOWER_UP>"), and the bridge
// it is a port of (empty when none, or when the device does not exist).
std::string flags(const std::string& device);
std::string master(const std::string& device);
bool exists(const std::string& device);

// The rules of a filter chain as iptables-save prints them ("-A CHAIN ...").
std::vector<std::string> chain_rules(const std::string& chain);

}  // namespace netdev_view

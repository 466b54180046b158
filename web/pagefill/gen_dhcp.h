// The DHCP server pages: the files they read and the parsed form of the DHCP daemon's
// configuration that the generators share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct dhcp_files {
    std::string lan_conf = "/var/config/dhcpd_lan.conf";
    std::string wlan_conf = "/var/config/dhcpd_wlan.conf";
    std::string live_conf = "/var/run/configfiles/dhcpd.conf";
    std::string networks = "/var/config/networks";
    std::string leases = "/var/run/dhcpd.leases";
    std::string lease_durations = "/var/dhcpd/dhcpd_leasetimeduration";
    std::string fixed_hosts = "/var/run/configfiles/dhcpfixedhost.conf";
    std::string live_fixed_hosts = "/var/run/dhcpd.fixedhosts";
    std::string process_status = "/var/run/process_status";
};

// The files in use; tests point them elsewhere.
dhcp_files& dhcp_paths();

struct dhcp_range_text {
    std::string first;
    std::string last;
};

// One subnet block of a dhcpd configuration file.
struct dhcp_subnet_record {
    std::string address;
    std::string netmask;
    std::string lease_time;
    int lease_days = 0;
    int lease_hours = 0;
    int lease_minutes = 0;
    std::string host_range;  // first host '-' last host of the subnet
    std::string routers;
    std::string domain_name;
    std::vector<dhcp_range_text> ranges;
};

// One host block: its MAC address and fixed address.
struct dhcp_host_record {
    std::string mac;
    std::string address;
};

struct dhcp_config {
    std::vector<dhcp_subnet_record> subnets;
    std::vector<dhcp_host_record> hosts;
};

// The subnet and host blocks of a configuration file, in file order; false when it cannot be
// read.
bool parse_dhcp_config(const std::string& path, dhcp_config& config);

// The first and last host address of the subnet joined by '-' into out; the number of host
// addresses, 0 (out untouched) when the address or mask is not valid.
int subnet_host_range(std::string& out, std::string_view address, std::string_view mask);

// 1 when the mask or an address is not valid, or the candidate is not a host address of the
// address's subnet (the network address or below, the broadcast address or above); else 0.
int address_outside_subnet(std::string_view address, std::string_view mask, std::string_view candidate);

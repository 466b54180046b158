// Bringing the interfaces up from the interface files: addresses, the LAN bridge br0 of eth0
// and the WLAN radio ra0, the IP aliases, the administrator-port rules of WLAN aliases, the
// WLAN MAC file and proxy ARP.
//
// Devices: eth0 is the LAN (bridged with ra0 into br0 on WLAN models whose WLAN has no subnet
// of its own), eth1 WAN1, eth2 WAN2. Commands run "/bin/ifconfig", "/bin/brctl" and
// "/bin/iptables" through the runner with their output discarded; their results are not
// looked at.
//
// The configuration manager runs these after an address change; the boot tool runs the boot
// pass of the same functions once at start.
#pragma once

#include "common/model.h"

#include <string>
#include <string_view>

// Which bring-up runs.
enum class bringup_pass {
    // After an address change: the WLAN decides how the LAN comes up, the WANs update their
    // status files, the aliases are renumbered into "/var/run/if-aliases" and raised from it.
    runtime,
    // At boot: eth0 takes its row followed by the LAN default gateway, and the aliases of the
    // LAN, WAN1 and WAN2 are raised from "/var/config/if-aliases" as they stand.
    boot,
};

// What the bring-up keeps between calls: its own model record and the WLAN's subnet mode.
struct bringup_state {
    model_record model{};
    std::string wifi_ind_subnet;   // "wifi-ind-subnet" of the WLAN settings, up to 32 characters
    bool independent_wlan = false; // the text begins with 'e'
};

// The process's bring-up state; its model record is read from the model file on first use.
bringup_state& current_bringup_state();

// Applies the row of the device from the address table. Runtime: eth0 by the WLAN's subnet mode
// (bridged or not) or plainly on models without WLAN; ra0 on its own when the WLAN is
// independent; eth1 and eth2 only when neither their DHCP nor their PPPoE client is used, and
// then their status file is updated. Boot: only eth0, plainly, then the LAN default gateway.
// 1 when a row was applied, 0 when none was, -1 when the table is missing.
int configure_interface(std::string_view device, bringup_pass pass = bringup_pass::runtime);

// The full re-initialisation after an address change of the device (runtime), or the whole boot
// bring-up (boot: the device is eth0): refreshes the model and the WLAN's subnet mode, applies
// the device's row and raises the aliases. Returns 0.
int reinit_interface(std::string_view device, bringup_pass pass = bringup_pass::runtime);

// Raises every alias of the device listed in the pass's alias file ("/var/run/if-aliases" at
// run time, "/var/config/if-aliases" at boot) as <device>:0, <device>:1, ... in file order.
// 0, or -1 when the file is missing.
int raise_interface_aliases(std::string_view device, bringup_pass pass = bringup_pass::runtime);

// Renumbers the rows of "/var/config/if-aliases" per device from 0 into "/var/run/if-aliases"
// (eth0 and br0 share one LAN counter and take the LAN's device name) and copies the result
// back. 0, or -1 when the configuration file is missing.
int renumber_interface_aliases();

// For "br0" only: takes down the eth0 and ra0 aliases of "/var/config/if-aliases" before they
// move onto the bridge, one second apart. 0, or -1 when the file is missing.
int lower_bridged_aliases(std::string_view device);

// Mode 1: makes sure the administrator-port rules of every ra0 alias network exist once;
// mode 0: removes them.
void wlan_alias_admin_rules(int mode);

// The administrator-port rules (TCP 80, 2222, 5000) of one source network: appended for a mode
// other than 0, deleted for mode 0.
void alias_admin_port_rules(int mode, std::string_view address, std::string_view mask);

// Mode 0 builds br0 of eth0 and ra0 and gives it the address; mode 1 takes the ports and br0
// down (the bridge stays); other modes do nothing.
void bridge_lan(std::string_view address, std::string_view mask, int mode);
void bridge_lan_up(std::string_view address, std::string_view mask);
// Dissolves br0.
void bridge_lan_down();
// Takes eth0 and ra0 down.
void lan_ports_down();

// For a zone beginning with "LAN": raises (action 0) or lowers (action 1) the address-table rows
// of eth0 (mode 0), eth0 and ra0 (mode 1) or br0 (mode 2, with the bridge itself).
void lan_readdress(std::string_view zone, int mode, int action);

// Writes "wifi-mac=<MAC of ra0>" (no newline) to "/var/run/wifi-mac", or
// "wifi-mac=FF:FF:FF:FF:FF:FF" when the MAC cannot be read. Returns 1.
int store_wifi_mac();

// The text of the WLAN MAC file for the first line that ifconfig prints for ra0.
std::string wifi_mac_text(std::string_view first_line);

// Adds the default route through the gateway "LAN" of "/var/config/def_gateway". Returns 0.
int add_default_gateway();

// Turns on proxy ARP of the device. 1, or 0 for a name that is no plain device name.
int enable_proxy_arp(std::string_view device);

// Turns on proxy ARP of every device whose row in "/var/config/proxyarpstatus" says "enable".
// 1, or -1 when the file is missing.
int apply_proxy_arp_config();

// What the model record and the WLAN settings decide for the rule builders: two WAN ports,
// and the WLAN gate (rules that name the WLAN zone are made only while the WLAN is a subnet
// of its own).
#pragma once

#include <string_view>

inline constexpr const char* wifi_ap_config_path = "/var/config/wifi_ap_config";

// 1 for the names of the WLAN zone objects, "WLAN" and "WLANInterface".
int names_wlan(std::string_view name);

// 1 when the model has a WLAN (the configuration manager's model record).
int wlan_model();

// 1 when the model has two WAN ports.
int dual_wan_model();

// 1 when the key wifi-ind-subnet of /var/config/wifi_ap_config is present and not "disable".
int wlan_subnet_on();

// 1 when wifi-ind-subnet is "enable": the WLAN is a subnet of its own ("disable": bridged
// into the LAN; a missing key counts as "disable").
int wlan_subnet_enabled();

// Whether a rule naming the WLAN objects is made: on a WLAN model while the WLAN subnet is on;
// on a model without WLAN only when skip_without_wlan is false.
int wlan_gate_open(bool skip_without_wlan);

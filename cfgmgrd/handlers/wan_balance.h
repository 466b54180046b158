// The weighted default route over both WANs: one multipath route in the routing table
// "default" with a next hop on each WAN, weighted by WEIGHT_WAN1 and WEIGHT_WAN2 of
// "/var/config/lb_config". Here WAN1 is eth0 and WAN2 is eth2; the next hops come from the
// "CURR" rows of the WAN status files. (The plain default gateway of one-WAN models,
// add_default_gateway, is part of the interface bring-up, which the boot tool shares.)
#pragma once

#include <string_view>

// Rebuilds the route after the address of one WAN changed: this WAN's next hop first, then the
// other WAN's when its status row is complete; a single next hop otherwise. Returns 1.
int set_weighted_default_route(std::string_view interface, std::string_view gateway);

// Rebuilds the route from both status files (WAN1 first) after a weight change; changes
// nothing unless both rows are complete. Returns 0.
int apply_weighted_default_route();

// Interface names and the zones they serve, in both directions.
#pragma once

#include <string_view>

// "eth1" <-> "LAN", "eth0" <-> "WAN1", "eth2" <-> "WAN2", "ra0" <-> "WLAN"; any other name
// gives the empty text.
std::string_view interface_zone_map(std::string_view name);

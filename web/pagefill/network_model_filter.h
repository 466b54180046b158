// Which network objects and zones the pages show on this unit: WAN2 only on a model with two
// WAN ports, WLAN only on a WLAN model whose WLAN has a subnet of its own.
#pragma once

#include <string_view>

// False for "WAN2" and "WAN2Interface" on a one-WAN model, and for "WLAN" and "WLANInterface"
// unless the model has a WLAN with its own subnet; true for every other name.
bool network_name_shown(std::string_view name);

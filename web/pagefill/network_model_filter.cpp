/*
 * Decides by name whether a WAN2 or WLAN entry appears, reading the unit's settings from page().
 */
#include "web/pagefill/network_model_filter.h"

#include "web/pagefill/pagefill.h"

bool network_name_shown(std::string_view name) {
    if (name == "WAN2" || name == "WAN2Interface") return page().model.wan_ports == 2;
    if (name == "WLAN" || name == "WLANInterface") return page().model.wlan == 1 && page().wifi_subnet_flag == 1;
    return true;
}

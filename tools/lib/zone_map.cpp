/*
 * Translates between interface names and zones with one table searched in both directions, which
 * works because no name stands on both sides.
 */
#include "tools/lib/zone_map.h"

#include <utility>

std::string_view interface_zone_map(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
        {"eth1", "LAN"}, {"eth0", "WAN1"}, {"eth2", "WAN2"}, {"ra0", "WLAN"}};
    for (const auto& [interface, zone] : pairs) {
        if (name == interface) return zone;
        if (name == zone) return interface;
    }
    return {};
}

// The WLAN's own subnet: switching the WLAN between bridged into the LAN and a subnet of its
// own, with the interface row, the WLAN network objects, the WLAN DHCP configuration, the
// rules that name the WLAN zone and the restarts that follow an address change.
#pragma once

#include <string>
#include <string_view>

// The "independent-sub" setting: state "enable..." gives the WLAN the address and mask, any
// state beginning with 'd' bridges it into the LAN again. The reply of the request.
const char* set_independent_subnet(std::string_view state, std::string_view address, std::string_view mask);

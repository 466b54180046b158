// The WLAN's own subnet: switching the WLAN between bridged into the LAN and a subnet of its
// own, with the interface row, the WLAN network objects, the WLAN DHCP configuration, the
// rules that name the WLAN zone and the restarts that follow an address change.
#pragma once

#include <string>
#include <string_view>

// In a file of rows "name column2 column3": the row of the name gets the two columns in place;
// a name that no row has is placed as row N (N counted from 1), or appended when N is 0 or the
// file has fewer rows. Lines that are not rows of three words are kept as they stand. 0, or -1
// when the file is missing or cannot be replaced or a value is empty or holds a blank or line
// break.
int update_three_column_row(const std::string& path, std::string_view name, std::string_view column2,
                            std::string_view column3, int row_number);

// The "independent-sub" setting: state "enable..." gives the WLAN the address and mask, any
// state beginning with 'd' bridges it into the LAN again. The reply of the request.
const char* set_independent_subnet(std::string_view state, std::string_view address, std::string_view mask);

// What the network, firewall and VPN generators share: the zones this unit shows, the zone
// names of devices, the rows of their settings files, and the cells, links and script calls
// they print.
#pragma once

#include "web/pagefill/sms_pages.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* interface_mapping_path = "/var/config/interface_mapping";

// ---- zones ----

// The model has a WLAN and the WLAN has a subnet of its own.
bool wlan_own_subnet();
// The model has a WLAN bridged into the LAN.
bool wlan_bridged();
// The model filter: a row naming "WAN2" or "WAN2Interface" is hidden on a one-WAN model, one
// naming "WLAN" or "WLANInterface" unless the WLAN has its own subnet.
bool zone_hidden(std::string_view name);
// A device whose zone the unit does not show: eth2 on a one-WAN model, ra0 unless the WLAN has
// its own subnet.
bool device_hidden(std::string_view device);
// The LAN device as the pages name it: "br0" when the WLAN is bridged, else "eth1".
std::string_view lan_device();
// The pages' device names: eth0 WAN1, eth1 and br0 LAN, eth2 WAN2, ra0 WLAN (only while the
// WLAN has its own subnet). The empty text for any other device.
std::string_view device_zone(std::string_view device);
// The zone of a device by the mapping file: "LAN" for br0 while the WLAN is bridged and for
// eth1 while it has its own subnet, else the text before '=' of the file's first line holding
// the device name. 0 and the zone in out, or -1 with out untouched.
int mapped_interface_name(std::string_view device, std::string& out,
                          const std::string& mapping_path = interface_mapping_path);

// ---- settings files ----

// The rows of a file that hold at least min_words words (their words); '#' lines are skipped
// when asked. Empty when the file is missing.
std::vector<std::vector<std::string>> file_rows(const std::string& path, std::size_t min_words,
                                                bool skip_comments = false);

// The rows of a file split at the separator (empty fields kept) that hold at least min_fields
// fields; '#' lines are skipped when asked. Empty when the file is missing.
std::vector<std::vector<std::string>> file_field_rows(const std::string& path, char separator,
                                                      std::size_t min_fields, bool skip_comments = false);

// ---- markup ----

// A text for a quoted JavaScript string inside an HTML attribute: escaped for both.
std::string script_arg(std::string_view text);
// A script call of quoted arguments, ready for an attribute: name('a','b').
std::string script_call(std::string_view function, const std::vector<std::string>& args);
// A link that runs the call (already escaped for the attribute).
std::string call_link(std::string_view label, std::string_view call);
// A link to a page of the GUI: the page, '?', the user id, then '&' and each field, the
// fields URL-encoded; escaped for the attribute.
std::string page_link(std::string_view label, std::string_view page_name,
                      const std::vector<std::string>& fields);
// A cell of the table row: "<td id='PREFIX<row><column>' class="normal"> TEXT</td>"; the
// text is printed as it stands.
void print_named_cell(std::string_view prefix, int row, int column, std::string_view text);
// A cell spanning the two link columns of a built-in row.
void print_static_cells();
void print_row_end();
// The first argument of the marker (a page argument), escaped for where it stands.
void print_page_argument(int count, char** words);
// An option whose value and text are both the (escaped) text.
void print_option(std::string_view text);

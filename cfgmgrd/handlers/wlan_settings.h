// The WLAN access point's two settings files and what every WLAN handler does with them:
// "/var/config/wifi_ap_config" holds the values the WLAN script hands to the driver (shell
// characters escaped), "/var/config/wifi_ot_acl_config" the values as typed and, after its key
// lines, the station block between "#WLAN ACL Config" and "#WLAN EOF". Both hold keys, so they
// are kept private (0600).
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* wifi_ap_config_path = "/var/config/wifi_ap_config";
inline constexpr const char* wifi_typed_config_path = "/var/config/wifi_ot_acl_config";
inline constexpr std::string_view acl_block_start = "#WLAN ACL Config";
inline constexpr std::string_view acl_block_end = "#WLAN EOF";

// The value of a key, or the fallback when the key or the file is missing.
std::string wlan_value(const char* path, std::string_view key, std::string_view fallback = "");

// Stores key=value in the driver's file. A key that the typed file lacks goes in before its
// "aclaction=" line (or its station block), so only the block follows that line. False when the file cannot be
// written or the value holds CR or LF.
bool store_driver_value(std::string_view key, std::string_view value);
bool store_typed_value(std::string_view key, std::string_view value);

// Starts the WLAN script in the background and gives the driver four seconds to take the
// settings.
void apply_wlan_settings();

// The text with a backslash before each of & ` ( ) | \ ; ' < > $ and the blank: the form the
// WLAN script passes on to the shell.
std::string escape_shell_chars(std::string_view text);

// The checks every change of a service port goes through, for the administration services
// (web, telnet, dial-out) and the two send APIs: a port may not be taken by another
// administration service nor by another send-API setting. Both checks read "key=value" files
// and name the owner of the port by its key.
#pragma once

#include <string_view>

inline constexpr const char* admin_access_ports_path = "/var/config/admin_access_ports";
inline constexpr const char* api_conf_path = "/var/config/api.conf";

// Whether the administration services hold the port: 1 free, 0 in use, -2 already the port of
// the service the request names (word 1: telnet, telnet-dialout, http), -1 when the file
// cannot be read. A request whose word 2 is "api-port" may share the web administration port.
int port_used_by_admin_access(std::string_view port, const char* const* words, int count);

// Whether a send-API setting holds the port: 1 free, 0 in use, -2 already the port of the
// setting that word 2 names, -1 when the file cannot be read. A request for the web port
// (word 1 "http") may share the HTTP send API's port.
int port_used_by_send_api(std::string_view port, const char* const* words, int count);

// Creates the marker by which the web form learns that a port change was refused or changed
// nothing, so it returns to the settings page.
void mark_admin_access_error();

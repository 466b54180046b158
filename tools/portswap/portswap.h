// Moving the administrator web interface from one TCP port to another: the web server is
// stopped (the start scripts bring it up again on the new port) and the firewall rules that
// admit the administrator networks follow the port.
#pragma once

#include "common/model.h"

#include <string>

inline constexpr const char* admin_networks_path = "/var/config/admin_networks";
inline constexpr const char* wifi_ap_config_path = "/var/config/wifi_ap_config";

// Adds (letter 'A') or deletes ('D') the rules admitting the administrator networks, the
// interface aliases and the answers of the web port. Nothing is done when the list of
// administrator networks is missing.
void portswap_admin_rules(const model_record& model, const std::string& port, char letter);

// The whole run with the program's arguments (without the program name); the exit status.
int portswap_main(int argc, char** argv);

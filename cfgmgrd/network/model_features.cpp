/*
 * Reduces the model record and one WLAN setting to 1 or 0 answers for the rule builders, keeping
 * no copy between calls.
 */
#include "cfgmgrd/network/model_features.h"

#include "cfgmgrd/startup.h"
#include "common/config_file.h"

#include <string>

int names_wlan(std::string_view name) { return name == "WLAN" || name == "WLANInterface" ? 1 : 0; }

int wlan_model() { return main_model_info.wlan == 1 ? 1 : 0; }

int dual_wan_model() { return main_model_info.wan_ports == 2 ? 1 : 0; }

// Differs from wlan_subnet_enabled for an unknown word, which counts as on here and as not enabled
// there.
int wlan_subnet_on() {
    std::string value;
    return get_config_value(wifi_ap_config_path, "wifi-ind-subnet", value) == 1 && value != "disable" ? 1 : 0;
}

int wlan_subnet_enabled() {
    std::string value;
    return get_config_value(wifi_ap_config_path, "wifi-ind-subnet", value) == 1 && value == "enable" ? 1 : 0;
}

int wlan_gate_open(bool skip_without_wlan) {
    if (wlan_model() == 1) return wlan_subnet_on();
    return skip_without_wlan ? 0 : 1;
}

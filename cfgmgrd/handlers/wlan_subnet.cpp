#include "cfgmgrd/handlers/wlan_subnet.h"

#include "cfgmgrd/handlers/dhcp_server.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/handlers/wlan_settings.h"
#include "cfgmgrd/network/dependent_rules.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/startup.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/text_lines.h"
#include "startScripts/interface_status.h"
#include "startScripts/user_interface_network.h"
#include "tools/lib/three_column_rows.h"

#include <vector>

namespace {

constexpr const char* wlan_zone = "WLAN";
constexpr const char* wlan_dhcp_zone = "dhcp_wlan";
constexpr const char* host_mask = "255.255.255.255";
constexpr const char* overlap_reply = "ERROR:Network Already Present with same IP and Mask";
// The rows of the WLAN objects in the network files.
constexpr int wlan_network_row = 4;
constexpr int wlan_interface_row = 5;

// The network address of the WLAN object as it stands now; empty when there is none.
std::string wlan_network() {
    network_record record;
    return lookup_network(wlan_zone, record) == 1 ? record.address : std::string();
}

void delete_dns_proxy_rules() { run_command({"/bin/dns_init", "delete_rules"}, quiet()); }

// The WLAN objects of both network files for the new address and mask.
void write_wlan_objects(std::string_view address, std::string_view mask) {
    const std::string network = network_address(address, mask);
    for (const char* path : {config_networks_path, live_networks_path}) {
        update_three_column_row(path, wlan_zone, network, mask, wlan_network_row);
        update_three_column_row(path, "WLANInterface", address, host_mask, wlan_interface_row);
    }
}

// The DHCP server and IPsec after the WLAN's address or mode changed.
void restart_dhcp_and_ipsec() {
    restart_dhcp_server();
    restart_ipsec_if_running();
}

// Stores only the switch: the address, the mask and the WLAN objects keep their values. The rules
// are deleted with the old values passed in by the caller.
const char* bridge_into_lan(const std::string& old_network, const std::string& old_address, const std::string& old_mask) {
    refresh_zone_rules(wlan_zone, old_network, old_mask, old_address, host_mask, refresh_delete);
    delete_dns_proxy_rules();
    if (!store_driver_value("wifi-ind-subnet", "disable")) return "ERROR";
    apply_wlan_settings();
    reinit_interface("eth0");
    restart_dns_proxy();
    update_dhcpd_dns_option(1, wlan_dhcp_zone);
    update_dhcpd_routers(wlan_dhcp_zone);
    restart_dhcp_and_ipsec();
    return "SUCCESS";
}

}  // namespace

const char* set_independent_subnet(std::string_view state, std::string_view address, std::string_view mask) {
    const std::string stored_state = wlan_value(wifi_ap_config_path, "wifi-ind-subnet");
    const std::string stored_address = wlan_value(wifi_ap_config_path, "wifi-ipaddr");
    const std::string stored_mask = wlan_value(wifi_ap_config_path, "wifi-subnet");
    const std::string old_network = wlan_network();
    if (state.starts_with('d')) return bridge_into_lan(old_network, stored_address, stored_mask);

    // Words that are no host address and mask change nothing.
    if (!host_address_and_mask(address, mask)) return "ERROR";
    if (stored_state == "disable") delete_dns_proxy_rules();
    if (!store_driver_value("wifi-ind-subnet", "enable")) return "ERROR";
    if (subnet_overlaps_interface(main_model_info, wlan_zone, address, mask) == 1) return overlap_reply;
    if (!store_driver_value("wifi-ipaddr", address) || !store_driver_value("wifi-subnet", mask)) return "ERROR";

    update_three_column_row(iface_files::interface_table, "ra0", address, mask, 0);
    write_wlan_objects(address, mask);
    const std::string network = network_address(address, mask);
    update_dhcpd_dns_option(1, wlan_dhcp_zone);
    update_dhcpd_routers(wlan_dhcp_zone);
    update_dhcpd_subnet(address, network, mask, wlan_dhcp_zone);

    const bool changed = address != stored_address || mask != stored_mask;
    if (stored_state == "disable") {
        refresh_zone_rules(wlan_zone, wlan_network(), mask, address, host_mask, refresh_add);
    } else if (stored_state == "enable" && changed) {
        refresh_zone_rules(wlan_zone, old_network, stored_mask, stored_address, host_mask, refresh_delete);
        refresh_zone_rules(wlan_zone, wlan_network(), mask, address, host_mask, refresh_add);
    }

    apply_wlan_settings();
    const bool lan_bridged = run_shell("/bin/ifconfig | grep br0", {}, quiet()) == 0;
    reinit_interface("ra0");
    if (lan_bridged) reinit_interface("eth0");
    update_dhcpd_routers(wlan_dhcp_zone);
    update_dhcpd_dns_option(1, wlan_dhcp_zone);
    restart_dns_proxy();
    restart_dhcp_and_ipsec();
    return "SUCCESS";
}

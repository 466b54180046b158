#include "tools/firewallboot/firewallboot.h"

#include "cfgmgrd/network/firewall_boot_builders.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/iptables_chains.h"

int boot_firewall() {
    if (run_iptables({"-n", "-L", fw_chain::USER_FORWARD}) != 0) {
        iptables_base_setup();
        iptables_base_rules();
    }
    for (const char* chain : {fw_chain::USER_FORWARD, fw_chain::MAC_CHAIN_FORWARD, fw_chain::MAC_CHAIN_INPUT})
        run_iptables({"-F", chain});
    apply_all_mac_rules(fw_chain::MAC_CHAIN_FORWARD);
    apply_all_mac_rules(fw_chain::MAC_CHAIN_INPUT);
    // Without a packet-filter file (a fresh appliance) there is nothing to re-apply, and the
    // table stays empty.
    if (!read_rows(packetfilt_path)) return 0;
    return rebuild_packet_filter() == -1 ? 1 : 0;
}

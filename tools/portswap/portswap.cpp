/*
 * Moves the firewall's admission of the web interface from one port to another. portswap_main
 * stops the web server, then runs portswap_admin_rules twice: first adding the rules of the new
 * port, then deleting those of the old. Both passes rebuild the rules from the same files, since a
 * deletion must spell a rule exactly as it was added.
 */
#include "tools/portswap/portswap.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/runner.h"
#include "common/time_scale.h"
#include "tools/lib/network_objects.h"
#include "tools/lib/quiet.h"
#include "tools/lib/row_parsers.h"

#include <fstream>
#include <vector>

namespace {

void admin_port_rule(char letter, const std::string& address, const std::string& mask,
                     const std::string& port) {
    run_command({iptables_program, std::string("-") + letter, fw_chain::ADMIN_PORTS_INPUT, "-s",
                 address + "/" + mask, "-p", "tcp", "--dport", port, "-j", fw_chain::LOGADMIN_INPUT},
                quiet());
}

// The WLAN names stand for the WLAN, which administers only on a model with WLAN whose
// WLAN has a subnet of its own.
bool wlan_may_administer(const model_record& model) {
    if (model.wlan != 1) return false;
    std::string subnet;
    // A failed lookup of the key counts like "disable".
    return get_config_value(wifi_ap_config_path, "wifi-ind-subnet", subnet) == 1 && subnet != "disable";
}

}  // namespace

void portswap_admin_rules(const model_record& model, const std::string& port, char letter) {
    std::ifstream names(admin_networks_path);
    if (!names) return;
    const bool wlan = wlan_may_administer(model);
    std::string name;
    while (std::getline(names, name)) {
        if ((name == "WLAN" || name == "WLANInterface") && !wlan) continue;
        network_record network;
        // A name without a network object is passed over; the names after it still get their
        // rules.
        if (lookup_network(name, network) == 1) admin_port_rule(letter, network.address, network.mask, port);
    }

    // Answers leave from the web port, so this rule matches the source port and names no address.
    run_command({iptables_program, std::string("-") + letter, fw_chain::IPSEC_OUTPUT, "-p", "tcp", "--sport",
                 port, "-j", fw_chain::LOGACCEPT_OUTPUT},
                quiet());

    auto aliases = read_file_contents(if_aliases_path);
    if (!aliases) return;
    for (const alias_row& row : parse_alias_rows(*aliases)) admin_port_rule(letter, row.address, row.mask, port);
}

int portswap_main(int argc, char** argv) {
    if (argc != 2) return 1;
    const std::string old_port = argv[0];
    const std::string new_port = argv[1];
    model_record model{};
    load_model_info(model);

    scaled_sleep(10);
    run_command({"killall", "-9", "boa"}, quiet());
    // Adding comes before deleting. With equal ports a rule already present gets a second copy,
    // and -D then removes just one of the two.
    portswap_admin_rules(model, new_port, 'A');
    scaled_sleep(2);
    portswap_admin_rules(model, old_port, 'D');
    return 1;
}

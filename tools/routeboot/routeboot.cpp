#include "tools/routeboot/routeboot.h"

#include "common/config_file.h"
#include "common/ipv4.h"
#include "common/model.h"
#include "common/runner.h"
#include "tools/lib/network_objects.h"
#include "tools/lib/quiet.h"
#include "tools/lib/row_parsers.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string setting(const char* path, const char* key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

struct wan_link {
    const char* zone;
    const char* device;
    const char* pppoe_path;
    const char* weight_key;
};

constexpr wan_link wan_links[] = {
    {"WAN1", "eth0", wan1_pppoe_conf_path, "WEIGHT_WAN1"},
    {"WAN2", "eth2", wan2_pppoe_conf_path, "WEIGHT_WAN2"},
};

// A WAN whose gateway this tool routes through: a valid host address that neither a DHCP nor
// a PPPoE client of the WAN replaces with its own.
bool takes_static_gateway(const wan_link& wan, const std::string& gateway) {
    return !gateway.empty() && valid_host_ip(gateway) == 1 &&
           setting(dhcpcd_conf_path, wan.zone) != "enable" &&
           setting(wan.pppoe_path, "pppoe_status") != "enable";
}

// The route weight of the WAN: at most 4 characters, "1" when empty or absent.
std::string route_weight(const wan_link& wan) {
    std::string weight = setting(lb_config_path, wan.weight_key).substr(0, 4);
    return weight.empty() ? "1" : weight;
}

}  // namespace

int routeboot_static_routes() {
    std::ifstream table(routes_path);
    if (!table) return -1;
    std::string line;
    while (std::getline(table, line)) {
        std::optional<route_row> row = parse_route_row(line);
        if (!row || row->type != "static") continue;
        network_record network;
        if (lookup_network(row->name, network) != 1) continue;
        run_command({route_program, "add", "-net", network.address, "netmask", network.mask, "gw", row->gateway},
                    quiet());
    }
    return 0;
}

void routeboot_default_gateways() {
    for (const wan_link& wan : wan_links) {
        std::vector<std::string> argv{route_program, "add", "default", "gw"};
        // An absent gateway leaves the command without one; it fails harmlessly.
        std::string gateway = setting(def_gateway_path, wan.zone);
        if (!gateway.empty()) argv.push_back(gateway);
        run_command(argv, quiet());
    }
}

int routeboot_multipath_route() {
    struct hop {
        const wan_link* wan;
        std::string gateway;
    };
    std::vector<hop> hops;
    for (const wan_link& wan : wan_links) {
        std::string gateway = setting(def_gateway_path, wan.zone);
        if (takes_static_gateway(wan, gateway)) hops.push_back({&wan, gateway});
    }
    if (hops.empty()) return -1;
    std::vector<std::string> argv{ip_program, "route", "add", "default", "table", "default"};
    for (const hop& h : hops) {
        argv.insert(argv.end(), {"nexthop", "via", h.gateway, "dev", h.wan->device});
        // Weights only when both WANs carry the route.
        if (hops.size() == 2) argv.insert(argv.end(), {"weight", route_weight(*h.wan)});
    }
    run_command(argv, quiet());
    return 0;
}

int routeboot_main() {
    routeboot_static_routes();
    model_record model{};
    load_model_info(model);
    if (model.wan_ports == 2)
        routeboot_multipath_route();
    else
        routeboot_default_gateways();
    return 0;
}

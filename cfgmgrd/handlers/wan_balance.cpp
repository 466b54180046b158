// WAN load balancing: the route weights, the addresses the outside link check pings, its ping
// settings and the anti-spoofing switch, and the weighted default route they feed.
#include "cfgmgrd/handlers/wan_balance.h"

#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "common/config_file.h"
#include "startScripts/interface_status.h"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* lb_config_path = "/var/config/lb_config";
constexpr const char* lb_spoofing_path = "/var/config/lb_spoofing";
constexpr const char* lb_ping_program = "/sbin/lb_ping";
constexpr const char* load_balancing_program = "/sbin/load_balancing";

struct next_hop {
    std::string gateway;
    std::string device;
    std::string weight;
};

// A route weight; missing or empty counts as "1".
std::string route_weight(const char* key) {
    std::string weight;
    get_config_value(lb_config_path, key, weight);
    return weight.empty() ? "1" : weight;
}

// The WAN's next hop from its status file's "CURR" row, when that row has all four fields.
std::optional<next_hop> current_hop(const char* status_path, const char* weight_key) {
    std::string device, address, mask, gateway;
    if (read_status_row(status_path, "CURR", device, address, mask, gateway) != 0) return std::nullopt;
    return next_hop{gateway, device, route_weight(weight_key)};
}

// Replaces the default route of table "default" by one over the next hops; weights only when
// there are two.
void replace_default_route(const std::vector<next_hop>& hops) {
    run_command({"ip", "route", "del", "default", "table", "default"}, quiet());
    std::vector<std::string> argv{"/bin/ip", "route", "add", "default", "table", "default"};
    for (const next_hop& hop : hops) {
        argv.insert(argv.end(), {"nexthop", "via", hop.gateway, "dev", hop.device});
        if (hops.size() == 2) argv.insert(argv.end(), {"weight", hop.weight});
    }
    run_command(argv, quiet());
}

// The two keys of lb_config a handler serves and the word 3 of a get that names each.
struct key_pair {
    const char* first_word;
    const char* first_key;
    const char* second_word;
    const char* second_key;
};

// get (4 words): the value of the key that word 3 names; set (5 words): word 3 and word 4 into
// the two keys, then the follow-up. Anything else, or a key that cannot be written: "ERROR".
const char* key_pair_handler(const char* const* words, int count, const key_pair& keys, void (*after_set)()) {
    std::string_view verb(words[0]);
    if (verb == "get" && count == 4) {
        std::string_view name(words[3]);
        const char* key = name == keys.first_word ? keys.first_key : name == keys.second_word ? keys.second_key : nullptr;
        if (key == nullptr) return "ERROR";
        static std::string reply;
        reply.clear();
        get_config_value(lb_config_path, key, reply);
        return reply.c_str();
    }
    if (verb == "set" && count == 5) {
        if (set_config_value(lb_config_path, keys.first_key, words[3]) != 1) return "ERROR";
        if (set_config_value(lb_config_path, keys.second_key, words[4]) != 1) return "ERROR";
        if (after_set != nullptr) after_set();
        return "SUCCESS";
    }
    return "ERROR";
}

void rebuild_weighted_route() { apply_weighted_default_route(); }

void run_link_check() { run_command({lb_ping_program}, quiet()); }

}  // namespace

int set_weighted_default_route(std::string_view interface, std::string_view gateway) {
    const char* this_weight = nullptr;
    std::optional<next_hop> other;
    if (interface == "eth0") {
        this_weight = "WEIGHT_WAN1";
        other = current_hop(iface_files::wan2_status, "WEIGHT_WAN2");
    } else if (interface == "eth2") {
        this_weight = "WEIGHT_WAN2";
        other = current_hop(iface_files::wan1_status, "WEIGHT_WAN1");
    }
    std::vector<next_hop> hops{{std::string(gateway), std::string(interface),
                                this_weight != nullptr ? route_weight(this_weight) : "1"}};
    if (other) hops.push_back(*other);
    replace_default_route(hops);
    return 1;
}

int apply_weighted_default_route() {
    std::optional<next_hop> wan1 = current_hop(iface_files::wan1_status, "WEIGHT_WAN1");
    std::optional<next_hop> wan2 = current_hop(iface_files::wan2_status, "WEIGHT_WAN2");
    if (wan1 && wan2) replace_default_route({*wan1, *wan2});
    return 0;
}

const char* lb_weight_config(const char* const* words, int count) {
    static constexpr key_pair keys{"WAN1", "WEIGHT_WAN1", "WAN2", "WEIGHT_WAN2"};
    return key_pair_handler(words, count, keys, rebuild_weighted_route);
}

const char* lb_url_config(const char* const* words, int count) {
    static constexpr key_pair keys{"URL1", "URL1", "URL2", "URL2"};
    return key_pair_handler(words, count, keys, run_link_check);
}

const char* lb_ping_config(const char* const* words, int count) {
    static constexpr key_pair keys{"ping-count", "ping-count", "ping-timeout", "ping-timeout"};
    return key_pair_handler(words, count, keys, nullptr);
}

const char* lb_no_spoofing_config(const char* const* words, int count) {
    std::string_view verb(words[0]);
    std::string status;
    get_config_value(lb_spoofing_path, "status", status);
    if (verb == "get") return status == "enable" ? "checked" : "";
    // A set without the new status has nothing to store.
    if (verb != "set" || count < 4) return "ERROR";
    std::string_view wanted(words[3]);
    if (status == wanted) return "SUCCESS";
    // The load-balancing script hears of the change before the switch turns on (-d) and after
    // it turns off (-a).
    if (wanted == "enable") run_command({load_balancing_program, "-d"}, quiet());
    if (set_config_value(lb_spoofing_path, "status", wanted) != 1) return "ERROR";
    if (wanted == "disable") run_command({load_balancing_program, "-a"}, quiet());
    return "SUCCESS";
}

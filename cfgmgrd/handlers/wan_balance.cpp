// WAN load balancing: the route weights, the addresses the outside link check pings, its ping
// settings and the anti-spoofing switch, and the weighted default route they feed.
#include "cfgmgrd/handlers/wan_balance.h"

#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "common/ipv4.h"
#include "common/config_file.h"
#include "startScripts/interface_status.h"

#include <cctype>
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

// A weight as ip reads it: plain decimal 1..256.
bool weight_ok(std::string_view weight) { return decimal_in_range(weight, 1, 256); }

// A stored route weight; missing, empty or out of range counts as "1".
std::string route_weight(const char* key) {
    std::string weight;
    get_config_value(lb_config_path, key, weight);
    return weight_ok(weight) ? weight : "1";
}

bool device_name_ok(std::string_view device) {
    if (device.empty() || device.size() > 15) return false;
    for (char c : device)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// The WAN's next hop from its status file's "CURR" row, when that row has all four fields, a
// usable gateway and a device name.
std::optional<next_hop> current_hop(const char* status_path, const char* weight_key) {
    std::string device, address, mask, gateway;
    if (read_status_row(status_path, "CURR", device, address, mask, gateway) != 0) return std::nullopt;
    if (valid_host_ip(gateway) != 1 || !device_name_ok(device)) return std::nullopt;
    return next_hop{gateway, device, route_weight(weight_key)};
}

// Replaces the default route of table "default" by one over the next hops in one step, so a
// route ip refuses leaves the present one; weights only when there are two.
void replace_default_route(const std::vector<next_hop>& hops) {
    std::vector<std::string> argv{"/bin/ip", "route", "replace", "default", "table", "default"};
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
// the two keys when both pass the check, then the follow-up. Anything else, or keys that
// cannot be written: "ERROR" with neither key changed.
const char* key_pair_handler(const char* const* words, int count, const key_pair& keys, bool (*value_ok)(std::string_view),
                             void (*after_set)()) {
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
        if (!value_ok(words[3]) || !value_ok(words[4])) return "ERROR";
        // Both keys in one rewrite: a failure leaves both as they were.
        if (!set_config_values_together(lb_config_path, {{keys.first_key, words[3]}, {keys.second_key, words[4]}}))
            return "ERROR";
        if (after_set != nullptr) after_set();
        return "SUCCESS";
    }
    return "ERROR";
}

// A host name or address the link check pings: no ping option, nothing outside its line.
bool ping_target_ok(std::string_view target) {
    if (target.empty() || target.size() > 255 || target[0] == '-') return false;
    for (char c : target)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("._:/-").find(c) == std::string_view::npos)
            return false;
    return true;
}

bool ping_setting_ok(std::string_view value) { return decimal_in_range(value, 0, 4294967295UL); }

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
    // This WAN's gateway must be usable ("via 0.0.0.0" is a device route), or nothing changes.
    if (valid_host_ip(gateway) != 1) return 1;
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
    return key_pair_handler(words, count, keys, weight_ok, rebuild_weighted_route);
}

const char* lb_url_config(const char* const* words, int count) {
    static constexpr key_pair keys{"URL1", "URL1", "URL2", "URL2"};
    return key_pair_handler(words, count, keys, ping_target_ok, run_link_check);
}

const char* lb_ping_config(const char* const* words, int count) {
    static constexpr key_pair keys{"ping-count", "ping-count", "ping-timeout", "ping-timeout"};
    return key_pair_handler(words, count, keys, ping_setting_ok, nullptr);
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

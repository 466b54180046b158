// The address of the LAN and the WANs: the interface table, the built-in zone objects, the
// gateways, the allowed LAN network and the web sessions, the zone's WAN clients switched off,
// the device brought up again and every rule that depends on the zone rebuilt.
#include "cfgmgrd/handlers/interfaces.h"

#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/journaled_call.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/handlers/wan_balance.h"
#include "cfgmgrd/network/dependent_rules.h"
#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/nat_rules.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/startup.h"
#include "common/cgi_common_api/web_session.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/runner.h"
#include "common/text_lines.h"
#include "common/time_scale.h"
#include "startScripts/interface_status.h"
#include "startScripts/user_interface_network.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* interface_log_path = "/var/run/interface.log";
constexpr const char* host_mask = "255.255.255.255";

// The word is wrapped in a view so that == compares characters; two plain C strings would compare
// as pointers. The match is whole and case sensitive.
bool is(const char* word, std::string_view text) { return std::string_view(word) == text; }

// The text of a request word that stands for nothing.
std::string or_empty(const char* word) { return is(word, "NULL") ? std::string() : std::string(word); }

// Append mode keeps the earlier lines, and a log that cannot be opened is skipped without telling
// the caller.
void append_interface_log(const std::string& line) {
    if (FILE* log = std::fopen(interface_log_path, "a+")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }
}

// The web sessions: created when missing (0600), emptied in place when empty is set, so a
// login writing its record meanwhile never writes into a removed file.
void reset_sessions(bool empty) {
    const int fd = open(session_file_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    flock(fd, LOCK_EX);
    if (empty && ftruncate(fd, 0) != 0) std::perror(session_file_path);
    futimens(fd, nullptr);
    close(fd);
}

// LAN: every web user logs in again when the LAN network changes.
void lan_address_changed(const std::string& old_network, const std::string& network) {
    append_interface_log("lan_net.ip=" + old_network + "\n");
    reset_sessions(network != old_network);
}

// The WAN clients of the zone (PPPoE, DHCP) switched off, as if requested.
void static_address_for(const std::string& zone) {
    call_and_journal("set pppoe_status " + zone + " disable", pppoe_status, 3);
    call_and_journal("set dhcpclient_status " + zone + " disable", dhcpclient_status, 3);
}

// The words of an address change: a zone of the appliance, a usable host address, a contiguous
// mask and a gateway that is "NULL" or a dotted quad.
bool address_change_ok(const char* const* words) {
    const std::string_view zone(words[2]);
    if (zone != "LAN" && zone != "WAN1" && zone != "WAN2") return false;
    return host_address_and_mask(words[3], words[4]) && (is(words[5], "NULL") || dotted_quad(words[5]));
}

// The files of an address change, staged: the device's row of the interface table, the zone's
// gateway, the zone's two objects in both networks files (rows are replaced, never added) and,
// for the LAN, the allowed LAN network that follows it.
void stage_address_files(settings_change& files, const std::string& zone, const std::string& address,
                         const std::string& network, const std::string& mask, const char* gateway) {
    auto row = [](const std::string& name, const std::string& row_address, const std::string& row_mask) {
        return [=](const std::string& copy) { return update_interface_row(copy, name, row_address, row_mask) == 0; };
    };
    if (zone == "LAN")
        files.edit(allowed_networks_path,
                   [&](const std::string& copy) { return set_allowed_lan_network(copy.c_str(), network, mask) != 10; });
    const std::string device = interface_zone_name(zone);
    if (!device.empty()) files.edit(iface_files::interface_table, row(device, address, mask));
    if (zone != "WAN1") files.set(def_gateway_path, zone, or_empty(gateway));
    for (const char* networks : {config_networks_path, live_networks_path}) {
        files.edit(networks, row(zone, network, mask));
        files.edit(networks, row(zone + "Interface", address, host_mask));
    }
}

// The address change is all or nothing for its own files: they are staged before any rule or
// device changes, and a change that cannot be stored answers "ERROR" with nothing run. The
// commands then run in their usual order on the stored files.
const char* set_interface_address(const char* const* words) {
    if (!address_change_ok(words)) return "ERROR";
    const std::string zone = words[2];
    const std::string address = words[3];
    const std::string mask = words[4];
    if (subnet_overlaps_interface(main_model_info, zone, address, mask) == 1)
        return "ERROR:Network Already Present with same IP and Mask";

    network_record old_zone, old_interface;
    lookup_network(zone, old_zone);
    lookup_network(zone + "Interface", old_interface);
    std::string lan_gateway;
    get_config_value(def_gateway_path, "LAN", lan_gateway);
    const std::string network = network_address(address, mask);
    settings_change files;
    stage_address_files(files, zone, address, network, mask, words[5]);
    if (!files.intact()) return "ERROR";

    refresh_zone_rules(zone, old_zone.address, old_zone.mask, old_interface.address, host_mask, refresh_delete);
    if (!files.commit()) {
        refresh_zone_rules(zone, old_zone.address, old_zone.mask, old_interface.address, host_mask, refresh_add);
        return "ERROR";
    }
    if (zone == "LAN") lan_address_changed(old_zone.address, network);
    if (zone == "WAN1") {
        const int lan_mode = wlan_model() != 1 ? 0 : wlan_subnet_enabled() == 1 ? 1 : 2;
        lan_readdress("LAN", lan_mode, 0);
    } else {
        run_command({route_program, "del", "default", "gw", lan_gateway}, quiet());
    }

    if (zone == "LAN") {
        static_address_for(zone);
        reinit_interface("eth0");
    } else if (zone == "WAN1") {
        reinit_interface("eth0");
    } else if (zone == "WAN2") {
        static_address_for(zone);
        scaled_sleep(2);
        reinit_interface("eth2");
    }

    refresh_zone_rules(zone, network, mask, address, host_mask, refresh_add);
    if (zone == "WAN1") {
        lan_admin_http_rule(refresh_add);
    } else if (zone == "LAN") {
        // A "NULL" gateway gives no route to build: the present one stays.
        if (dual_wan_model() != 1) add_default_gateway();
        else if (!is(words[5], "NULL")) set_weighted_default_route("eth0", words[5]);
    } else if (zone == "WAN2") {
        if (!is(words[5], "NULL")) set_weighted_default_route("eth2", words[5]);
        run_command({"/sbin/iptBootScript", "-u"}, quiet());
        run_command({"/bin/ddns_check", "WAN2", "update"}, quiet_background());
        run_command({"/sbin/lb_ping"}, quiet());
    }
    return "SUCCESS";
}

// The answer lives in a static string, so the pointer stays valid after the return but the next
// get overwrites it.
const char* get_interface_value(const char* const* words, int count) {
    static std::string value;
    if (count < 4) return "ERROR";
    if (is(words[3], "ipaddress") || is(words[3], "mask")) {
        if (auto rows = read_interface_rows(iface_files::interface_table)) {
            for (const interface_row& row : *rows) {
                // The table is keyed by device, so each device is translated to its zone name; the
                // first row that matches the asked zone answers.
                if (interface_zone_name(row.device) != std::string_view(words[2])) continue;
                value = is(words[3], "ipaddress") ? row.address : row.mask;
                return value.c_str();
            }
        }
        // Reached both when the table cannot be read and when no row belongs to the zone.
        return "ERROR";
    }
    if (is(words[2], "default_gw")) {
        // Cleared first so that a zone without a stored gateway does not answer with the text of
        // an earlier get.
        value.clear();
        get_config_value(def_gateway_path, words[3], value);
        return value.c_str();
    }
    return "ERROR";
}

}  // namespace

int set_allowed_lan_network(const char* path, std::string_view network, std::string_view mask) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return 10;
    const std::vector<std::string> lines = split_lines(*text);
    // An empty file stays empty: the new network is not written into it.
    if (lines.empty()) return 0;
    const std::string first = std::string(network) + " " + std::string(mask);
    std::string out = first + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].starts_with(first)) out += lines[i] + "\n";
    return replace_file_contents(path, out) ? 1 : 10;
}

const char* interface_ipmask_handler(const char* const* words, int count) {
    // Exactly six words are required, which is what lets set_interface_address read words 2 to 5
    // without checks of its own.
    if (is(words[0], "set")) return count == 6 ? set_interface_address(words) : "ERROR";
    if (is(words[0], "get")) return get_interface_value(words, count);
    return "ERROR";
}

const char* interface_ip_handler(const char* const* words, int count) {
    const bool set = is(words[0], "set");
    if ((set || is(words[0], "del")) && count >= 5) {
        if (!dotted_quad(words[3]) || !contiguous_mask(words[4])) return "ERROR";
        refresh_zone_rules(words[2], network_address(words[3], words[4]), words[4], words[3], host_mask,
                           set ? refresh_add : refresh_delete);
    }
    return "SUCCESS";
}

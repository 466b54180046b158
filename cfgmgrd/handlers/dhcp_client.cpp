// The DHCP client of each WAN port: its on/off switch, the choice of the WAN whose name servers
// are used, and the lease the client obtained. The DHCP client and PPPoE exclude each other on
// a WAN: switching the client on switches the WAN's PPPoE off.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/journaled_call.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/wan_switch_helpers.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/runner.h"
#include "common/text_lines.h"
#include "common/time_scale.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* dhcpcd_conf_path = "/var/config/dhcpcd_conf";
constexpr const char* process_status_path = "/var/config/process_status";
// One line stands for the clients of both WANs: it is added when either is switched on and removed
// only when the other is off too.
constexpr const char* client_line = "DHCP_CLIENT";

// Holds everything that differs between the WANs, so the handlers below run the same steps for
// either one.
struct dhcp_client_wan {
    const char* word;  // also the switch's key in dhcpcd_conf
    const char* device;
    const char* use_dns_key;
    const char* lease;       // written by the DHCP client
    const char* lease_time;  // when the lease was obtained
};

constexpr dhcp_client_wan wan1 = {"WAN1", "eth0", "use_dns_from_wan1", "/var/run/dhcpc/dhcpcd-eth0.info",
                                  "/var/run/dhcpc/dhcpcd_time_wan1.conf"};
constexpr dhcp_client_wan wan2 = {"WAN2", "eth2", "use_dns_from_wan2", "/var/run/dhcpc/dhcpcd-eth2.info",
                                  "/var/run/dhcpc/dhcpcd_time_wan2.conf"};

const dhcp_client_wan* wan_of(std::string_view word) {
    if (word == wan1.word) return &wan1;
    if (word == wan2.word) return &wan2;
    return nullptr;
}

// Compares addresses, not contents, so the argument must be wan1 or wan2 itself, as wan_of returns
// it; a copy of wan1 would be answered with wan1.
const dhcp_client_wan& other_wan(const dhcp_client_wan& wan) { return &wan == &wan1 ? wan2 : wan1; }

bool client_enabled(const dhcp_client_wan& wan) { return stored_value(dhcpcd_conf_path, wan.word) == "enable"; }

// The local time, in the asctime form without its newline, of the lease start plus the seconds.
const char* lease_time_text(long long seconds, const dhcp_client_wan& wan) {
    std::optional<std::string> text = read_file_contents(wan.lease_time);
    if (!text) return "ERROR";
    const std::vector<std::string> lines = split_lines(*text);
    const std::string first = lines.empty() ? "" : lines[0].substr(0, 49);
    // This mark has to be caught before the conversion: strtoll would read it as 0 and the reply
    // would be a date counted from 1970.
    if (first.starts_with("connect_")) return "SNTP has not yet obtained the time";
    const std::time_t when = static_cast<std::time_t>(std::strtoll(first.c_str(), nullptr, 10) + seconds);
    std::tm local{};
    // Static because the caller gets a pointer to it; the next call overwrites the text. The
    // format pads the day with a blank as asctime does, for example "Thu Jan  1 00:00:00 1970".
    static char reply[64];
    if (localtime_r(&when, &local) == nullptr ||
        std::strftime(reply, sizeof reply, "%a %b %e %H:%M:%S %Y", &local) == 0) {
        return "ERROR";
    }
    return reply;
}

// A value of the WAN's lease file, " " when it is missing.
const char* lease_value(const dhcp_client_wan& wan, std::string_view key) {
    static std::string reply;
    if (get_config_value(wan.lease, key, reply) != 1) return " ";
    return reply.c_str();
}

// Turns a duration of the lease file into a point in time: a lease begun at second 1000000 with a
// LEASETIME of 86400 ends at 1086400, shown as local time.
const char* lease_moment(const dhcp_client_wan& wan, std::string_view key) {
    std::string seconds;
    if (get_config_value(wan.lease, key, seconds) != 1) return " ";
    return lease_time_text(clamped_integer(seconds.c_str()), wan);
}

struct lease_item {
    std::string_view item;
    std::string_view key;
};

// These items are answered with the file's text as it stands, whereas the lease_moments hold
// seconds and pass through lease_moment first. A new item needs just a row in the fitting table.
constexpr lease_item lease_values[] = {
    {"ipaddress", "IPADDR"}, {"mask", "NETMASK"}, {"server-address", "DHCPSID"},
    {"dns-address", "DNS"},  {"gateway-address", "GATEWAY"},
};

constexpr lease_item lease_moments[] = {{"lease-renew", "RENEWALTIME"}, {"lease-expiry", "LEASETIME"}};

}  // namespace

const char* dhcpclient_status(const char* const* words, int count) {
    const std::string_view verb(words[0]);
    if (verb == "get") {
        if (count < 4 || std::string_view(words[3]) != "status") return "ERROR";
        const dhcp_client_wan* wan = wan_of(words[2]);
        return checked_or_blank(wan != nullptr && client_enabled(*wan));
    }
    if (verb != "set" || count != 4) return "ERROR";
    const dhcp_client_wan* wan = wan_of(words[2]);
    if (wan == nullptr) return "ERROR";
    const std::string_view state(words[3]);
    const std::string current = stored_value(dhcpcd_conf_path, wan->word);
    if (!current.empty() && current[0] == state[0]) return "SUCCESS";
    // The switch and the process line change together, before the client starts or stops. The
    // line stays while the other WAN's client is on.
    const process_line_change line = state == "enable"                                             ? process_line_change::add
                                     : state == "disable" && !client_enabled(other_wan(*wan)) ? process_line_change::remove
                                                                                                : process_line_change::none;
    if (!store_client_switch(dhcpcd_conf_path, wan->word, state, process_status_path, client_line, line)) return "ERROR";
    if (state == "enable") {
        run_command({"/bin/ifconfig", wan->device, "0.0.0.0"}, quiet());
        call_and_journal(std::string("set pppoe_status ") + wan->word + " disable", pppoe_status, 3);
        scaled_sleep(3);
        run_command({"dhcpcd_init", "start", wan->device});
    } else if (state == "disable") {
        run_command({"dhcpcd_init", "stop", wan->device});
    }
    return "SUCCESS";
}

const char* dhcpcd_handler(const char* const* words, int count) {
    const std::string_view verb(words[0]);
    if (verb == "set") {
        if (count != 4) return "ERROR";
        const dhcp_client_wan* wan = wan_of(words[2]);
        // Storing comes before update_resolv, so that it runs with the new choice in place. A word
        // that names no WAN stores nothing and still gets the refresh.
        if (wan != nullptr && set_config_value(dhcpcd_conf_path, wan->use_dns_key, words[3]) != 1) return "ERROR";
        run_command({"update_resolv"}, quiet());
        return "SUCCESS";
    }
    if (verb != "get" || count != 4) return "ERROR";
    const dhcp_client_wan* wan = wan_of(words[2]);
    if (wan == nullptr) return "ERROR";
    const std::string_view item(words[3]);
    if (item == "status") return checked_or_blank(client_enabled(*wan));
    if (item == "usednsip") return checked_or_blank(stored_value(dhcpcd_conf_path, wan->use_dns_key) == "enable");
    for (const lease_item& value : lease_values) {
        // Lease items are served only while the client is on; once off, the reply is "ERROR" even
        // if a lease file is still there. A missing key gives " " instead.
        if (item == value.item) return client_enabled(*wan) ? lease_value(*wan, value.key) : "ERROR";
    }
    for (const lease_item& moment : lease_moments) {
        if (item == moment.item) return client_enabled(*wan) ? lease_moment(*wan, moment.key) : "ERROR";
    }
    return "ERROR";
}

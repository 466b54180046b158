// The DHCP server's zone files as the interface, DNS proxy and WLAN handlers change them, and the
// restarts of the DHCP server and the DNS proxy.
#include "cfgmgrd/handlers/dhcp_server.h"
#include "cfgmgrd/handlers/dhcp_server_zones.h"

#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/journal.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/runner.h"
#include "common/text_lines.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* interface_path = "/var/config/interface";
constexpr const char* resolv_conf_path = "/var/config/resolv.conf";
constexpr const char* wins_path = "/var/config/wins";
constexpr const char* dns_proxy_config_path = "/var/config/dns_proxy_config";
// After a first insertion the option line stands right before this anchor, so the next update
// meets it first and replaces it instead of adding a second.
constexpr std::string_view lease_anchor = "default-lease-time";
constexpr std::string_view name_servers_key = "option domain-name-servers";
constexpr std::string_view wins_key = "option netbios-name-servers";
constexpr std::string_view routers_key = "option routers";
constexpr std::string_view no_address = "ERROR";

// The device's address in the interface rows, or "ERROR".
// The device's address from the interface table; one that is no address counts as missing.
std::string interface_address(const char* device) {
    std::string address = lookup_network_field(interface_path, device, 'i');
    return dotted_quad(address) ? address : std::string(no_address);
}

bool dns_proxy_on(const dhcp_zone& zone) { return line_present(dns_proxy_config_path, zone.name) == 1; }

// The address of every "nameserver" line: the text after the word and one separator character.
std::optional<std::vector<std::string>> resolv_name_servers() {
    std::optional<std::string> text = read_file_contents(resolv_conf_path);
    if (!text) return std::nullopt;
    constexpr std::string_view word = "nameserver";
    std::vector<std::string> servers;
    for (const std::string& line : split_lines(*text)) {
        // Only an address enters the zone files.
        if (line.starts_with(word) && line.size() > word.size() + 1 && dotted_quad(line.substr(word.size() + 1)))
            servers.push_back(line.substr(word.size() + 1));
    }
    return servers;
}

void append_to_list(std::string& list, const std::string& address) {
    if (!list.empty()) list += ", ";
    list += address;
}

// Sets the option line of one zone file before its lease-time anchor, unless the list is the
// missing-address mark.
int set_zone_option(const dhcp_zone& zone, std::string_view key, const std::string& list) {
    if (list == no_address) return 1;
    return update_option_line(zone.config, key, list + ";", ' ', option_line_set, lease_anchor);
}

// The journal lines of a subnet that moved: the old network's ranges and the zone's fixed hosts
// go, the new subnet line is recorded.
void journal_dhcp_subnet_change(const std::string& old_network, const std::string& old_mask, std::string_view router,
                                std::string_view network, std::string_view mask, std::string_view zone_word) {
    const std::string zone(zone_word);
    // The key stops at the mask, without first and last address, because it stands for all ranges
    // of the old network.
    const char* const old_ranges[] = {"del", zone.c_str(), "range", old_network.c_str(), old_mask.c_str()};
    rewrite_running_config(5, old_ranges, old_ranges, journal_mode_delete);
    const char* const fixed_hosts[] = {"del", zone.c_str(), "fixed"};
    rewrite_running_config(3, fixed_hosts, fixed_hosts, journal_mode_delete);
    const std::string net(network), netmask(mask), gateway(router);
    // Word order as dhcp_subnet_set takes it: lease days, hours and minutes, router, domain.
    // "NULL" marks what is not known at this point.
    const char* const subnet[] = {"set", zone.c_str(), "subnet", net.c_str(), netmask.c_str(),
                                  "NULL", "NULL", "NULL", gateway.c_str(), "NULL"};
    record_running_config(subnet, 3);
}

void start_in_background(const char* script) {
    run_options background;
    background.background = true;
    run_command({script}, background);
}

}  // namespace

const dhcp_zone& zone_of(std::string_view zone_word) { return zone_word == "dhcp_wlan" ? wlan_zone : lan_zone; }

std::optional<address_range> default_dhcp_range(std::string_view network, std::string_view mask, int mode) {
    if (valid_host_ip(network) != 1 || netmask_to_prefix(mask) == 0) return std::nullopt;
    // Dereferencing without a check relies on the validation just above.
    const std::uint32_t net = *address_value(network);
    const std::uint32_t hosts = ~*address_value(mask);
    const std::uint32_t first = mode == moved_subnet_range ? net + 2 : net + 1;
    const std::uint32_t last = mode == moved_subnet_range && hosts >= 100 ? net + 100 : (net | hosts) - 1;
    address_range range{address_text(first), address_text(last)};
    if (valid_host_ip(range.first) != 1 || valid_host_ip(range.last) != 1) return std::nullopt;
    return range;
}

// subnet_line_words takes this line apart again by position: word 1 is the network, word 3 the
// mask up to the brace.
std::string dhcp_subnet_line(std::string_view network, std::string_view mask) {
    return "subnet " + std::string(network) + " netmask " + std::string(mask) + "{";
}

// dhcp_range_set and dhcp_range_delete recognise a range by comparing its whole line with this
// text, so a change of format would leave ranges already in the files unmatched.
std::string dhcp_range_line(const address_range& range) { return "range " + range.first + " " + range.last + ";"; }

// A line with too few words leaves the outputs untouched, so callers pass in empty strings.
void subnet_line_words(const std::string& line, std::string& network, std::string& mask) {
    const std::vector<std::string> words = split_fields(line, " ");
    if (words.size() > 1) network = words[1];
    if (words.size() > 3) mask = words[3].substr(0, words[3].find('{'));
}

// Blocks the caller for both waits. The first gives the killed process time to end before a new
// one starts; the result does not tell whether the start script succeeded.
int restart_dhcp_server_with(const char* start_script) {
    run_command({"killall", "-9", "dhcpd"}, quiet());
    scaled_sleep(1);
    start_in_background(start_script);
    scaled_sleep(1);
    return 1;
}

int restart_dhcp_server() { return restart_dhcp_server_with("dhcp_server_init"); }

void start_dhcp_server() { start_in_background("dhcp_server_init"); }

int restart_dns_proxy() { return run_command({"/bin/dns_init", "restart"}, quiet()); }

int update_option_line(const char* path, std::string_view key, std::string_view value, char separator, int mode,
                       std::string_view anchor) {
    // A line break in either part would put a further line into the file, so it is refused before
    // anything is read.
    for (std::string_view part : {key, value}) {
        if (part.find_first_of("\r\n") != std::string_view::npos) return 0;
    }
    const std::string new_line = std::string(key) + separator + std::string(value) + "\n";
    std::optional<std::string> text = read_file_contents(path);
    if (!text) {
        return replace_file_contents(path, mode == option_line_set ? std::string(key) + " " + std::string(value) + "\n" : "")
                   ? 1
                   : 0;
    }
    // Setting compares the key together with its separator, so "option domain-name" does not hit
    // "option domain-name-servers". Deleting compares the bare key and would drop both.
    const std::string key_with_separator = std::string(key) + separator;
    std::string out;
    bool written = false;
    for (const std::string& line : split_lines(*text)) {
        if (mode == option_line_delete) {
            if (!line.starts_with(key)) out += line + "\n";
            continue;
        }
        if (!written && !anchor.empty() && line.starts_with(anchor)) {
            out += new_line + line + "\n";
            written = true;
        } else if (!written && line.starts_with(key_with_separator)) {
            out += new_line;
            written = true;
        } else {
            out += line + "\n";
        }
    }
    if (mode == option_line_set && !written) out += new_line;
    return replace_file_contents(path, out) ? 1 : 0;
}

int update_dhcpd_name_servers(int mode) {
    std::string lan_list, wlan_list;
    std::string_view key;
    if (mode == dhcpd_wins_servers) {
        std::optional<std::string> text = read_file_contents(wins_path);
        if (!text) return 0;
        std::vector<std::string> lines;
        for (std::string& line : split_lines(*text))
            if (dotted_quad(line)) lines.push_back(std::move(line));
        if (!lines.empty()) lan_list = wlan_list = lines[0];
        if (lines.size() > 1) wlan_list += ", " + lines[1];
        key = wins_key;
    } else {
        std::optional<std::vector<std::string>> servers = resolv_name_servers();
        if (!servers) return 0;
        // A zone whose DNS proxy is on is its own name server.
        const bool lan_fixed = dns_proxy_on(lan_zone);
        const bool wlan_fixed = dns_proxy_on(wlan_zone);
        if (lan_fixed) lan_list = interface_address("eth0");
        if (wlan_fixed) wlan_list = interface_address(wlan_zone.device);
        for (const std::string& server : *servers) {
            if (!lan_fixed) append_to_list(lan_list, server);
            if (!wlan_fixed) append_to_list(wlan_list, server);
        }
        key = name_servers_key;
    }
    if (lan_list.empty()) lan_list = interface_address(lan_zone.device);
    if (wlan_list.empty()) wlan_list = interface_address(wlan_zone.device);
    if (set_zone_option(lan_zone, key, lan_list) != 1) return 0;
    return set_zone_option(wlan_zone, key, wlan_list);
}

int update_dhcpd_dns_option(int mode, std::string_view zone_word) {
    const dhcp_zone& zone = zone_of(zone_word);
    std::string list;
    if (mode == 1 && !dns_proxy_on(zone)) {
        // Here a missing resolv.conf counts like one without servers, and the interface address
        // below takes over.
        for (const std::string& server : resolv_name_servers().value_or(std::vector<std::string>{})) {
            append_to_list(list, server);
        }
    }
    if (list.empty()) list = interface_address(zone.device);
    return set_zone_option(zone, name_servers_key, list);
}

// The address is read from the stored interface rows, so a changed address must be in that file
// before this is called.
int update_dhcpd_routers(std::string_view zone_word) {
    const dhcp_zone& zone = zone_of(zone_word);
    return set_zone_option(zone, routers_key, interface_address(zone.device));
}

int update_dhcpd_subnet(std::string_view router, std::string_view network, std::string_view mask,
                        std::string_view zone_word) {
    const dhcp_zone& zone = zone_of(zone_word);
    if (valid_host_ip(router) != 1 || valid_host_ip(network) != 1 || netmask_to_prefix(mask) == 0) return 0;
    std::optional<std::string> text = read_file_contents(zone.config);
    if (!text) return 0;
    const std::optional<address_range> range = default_dhcp_range(network, mask, moved_subnet_range);
    const std::string gateway(router);
    long long lease_seconds = 0;
    std::string out;
    for (const std::string& line : split_lines(*text)) {
        if (line.starts_with("subnet")) {
            std::string old_network, old_mask;
            subnet_line_words(line, old_network, old_mask);
            // A new mask on the same network is a new subnet too.
            if (old_network == network && old_mask == mask) return 1;
            journal_dhcp_subnet_change(old_network, old_mask, router, network, mask, zone_word);
            out += dhcp_subnet_line(network, mask) + "\n";
            // The new network's default range goes right after its subnet line.
            if (range) out += dhcp_range_line(*range) + "\n";
        } else if (line.starts_with("range")) {
            continue;
        } else if (line.starts_with(routers_key)) {
            out += std::string(routers_key) + " " + gateway + ";\n";
        } else if (line.starts_with(name_servers_key) && dns_proxy_on(zone)) {
            out += std::string(name_servers_key) + " " + gateway + ";\n";
        } else if (line.starts_with("host")) {
            break;
        } else {
            if (line.starts_with("max-lease-time")) {
                const std::string value = line.substr(std::string_view("max-lease-time").size());
                lease_seconds = std::atoll(value.substr(0, value.empty() ? 0 : value.size() - 1).c_str());
            }
            out += line + "\n";
        }
    }
    if (!replace_file_contents(zone.config, out)) return 0;

    const std::string zone_text(zone_word), net(network), netmask(mask);
    if (range) {
        const char* const range_words[] = {"set", zone_text.c_str(), "range", net.c_str(), netmask.c_str(),
                                           range->first.c_str(), range->last.c_str()};
        record_running_config(range_words, 7);
    }
    const std::string days = std::to_string(lease_seconds / 86400);
    const std::string hours = std::to_string(lease_seconds % 86400 / 3600);
    const std::string minutes = std::to_string(lease_seconds % 3600 / 60);
    const char* const subnet_words[] = {"set", zone_text.c_str(), "subnet", net.c_str(), netmask.c_str(),
                                        days.c_str(), hours.c_str(), minutes.c_str(), gateway.c_str(), "NULL"};
    record_running_config(subnet_words, 5);
    return replace_file_contents(zone.fixed_hosts, "") ? 1 : 0;
}

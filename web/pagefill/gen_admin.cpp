// Generators of the administration pages: notification addresses and events, the networks the
// GUI may be administered from, the allowed networks, the backup file name, and where the
// browser goes after the unit's address or web port changed.
#include "web/pagefill/network_model_filter.h"
#include "web/pagefill/page_files.h"
#include "web/pagefill/pagefill.h"

#include "common/config_file.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fills in the variable parts of the administration pages: option lists, table rows and single
// values, worked out from configuration and run-time files when the page is built. Generators that
// take a selector read it from words[2] and write nothing when it is missing or unknown. The
// redirect helpers form a chain: access_address finds how the browser came in, access_zone turns
// that address into an interface object, and redirect_address looks up what that interface is
// configured to now. Nothing is kept between calls; the page record supplies the WAN count, the
// model name and the WLAN subnet flag.
constexpr const char* admin_emailid_path = "/var/config/admin_emailid";
constexpr const char* admin_networks_path = "/var/config/admin_networks";
constexpr const char* run_networks_path = "/var/run/networks";
constexpr const char* config_networks_path = "/var/config/networks";
constexpr const char* email_notify_path = "/var/config/email_notify";
constexpr const char* allowed_networks_path = "/var/config/allowed_networks";
constexpr const char* http_access_ip_path = "/var/run/http_access_ip";
constexpr const char* ip_redirect_path = "/var/run/ip-redirect";
constexpr const char* boa_conf_path = "/var/config/boa.conf";
constexpr const char* interface_path = "/var/config/interface";
constexpr const char* dhcpcd_conf_path = "/var/config/dhcpcd_conf";

// The notification events a page offers; wan_ports 0: every model, else only that model.
struct notify_event {
    // Serves both as the key looked up in the notification file and as the value of the page's
    // option, so changing it changes both.
    std::string_view key;
    std::string_view text;
    int wan_ports;
};
constexpr notify_event email_notify_events[] = {
    {"Log_File_Full", "Log File Full", 0},
    {"Invalid_Telnet_Login", "Invalid Telnet Login", 0},
    {"Invalid_Web_Login", "Invalid Web Login", 0},
    {"Wan_Link_Down", "Wan Link Down", 2},
};

// How each WAN may get its address from outside clients.
struct wan_port {
    std::string_view device;
    // access_zone returns this name and redirect_address matches on it, so it must stay spelled
    // like the literals in access_zone.
    std::string_view zone;
    // Key in the DHCP client settings; the value "disable" there is one of the two conditions for
    // a static address.
    std::string_view dhcp_key;
    const char* pppoe_conf;
    // The two info files hold the address obtained from outside, under "IPADDR" for DHCP and
    // "localip" for PPP.
    const char* dhcp_info;
    const char* ppp_info;
};
constexpr wan_port wan_ports[] = {
    {"eth0", "WAN1Interface", "WAN1", "/var/config/wan1_pppoe_conf", "/var/run/dhcpc/dhcpcd-eth0.info",
     "/var/run/ppp-eth0.info"},
    {"eth2", "WAN2Interface", "WAN2", "/var/config/wan2_pppoe_conf", "/var/run/dhcpc/dhcpcd-eth2.info",
     "/var/run/ppp-eth2.info"},
};

// The lookup's result is dropped and the caller gets whatever was left in value, which starts
// empty. Code that must know whether the key was found calls get_config_value itself, as
// gen_admin_email_notify does.
std::string config_value(const std::string& path, std::string_view key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

// Escapes both parts, so callers pass raw file text. The option has no end tag, which HTML allows.
void print_option(std::string_view value, std::string_view text) {
    page_write("<option value=\"" + html_escape(value) + "\">" + html_escape(text) + "\n");
}

// Rows "name address mask" of a networks file, '#' lines skipped.
std::vector<std::vector<std::string>> network_rows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : file_lines(path)) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> words = words_of(line);
        // Shorter rows are dropped here, so callers may index words 0 to 2 without a check.
        if (words.size() >= 3) rows.push_back(std::move(words));
    }
    return rows;
}

bool admin_network_listed(std::string_view name) { return line_present(admin_networks_path, name) == 1; }

// The port of the web server's "Port " line; "80" without one.
std::string web_port() {
    for (const std::string& line : file_lines(boa_conf_path)) {
        // The first matching line wins, and the text after the five characters of "Port " is
        // returned as it stands: "Port 8080" gives "8080".
        if (line.starts_with("Port ")) return line.substr(5);
    }
    return "80";
}

// The address by which the browser reached the unit.
std::string access_address() {
    std::vector<std::string> lines = file_lines(http_access_ip_path);
    if (lines.empty()) return {};
    std::string address = lines.front();
    // Cuts off a port after the address. Without a colon, find gives npos and substr keeps the
    // whole text.
    return address.substr(0, address.find(':'));
}

// The address configured for a device in the interface settings, empty when it has none.
std::string configured_address(std::string_view device) {
    for (const std::string& line : file_lines(interface_path)) {
        std::vector<std::string> words = words_of(line);
        if (words.size() >= 3 && words[0] == device) return words[1];
    }
    return {};
}

// The interface object by which the browser reached the unit at the address.
std::string access_zone(const std::string& address) {
    // An empty address could equal an empty lookup in the WAN loop below and name a zone for a
    // browser whose address is unknown.
    if (address.empty()) return {};
    std::string zone;
    // This name is provisional: a known device with the same address in the interface settings
    // replaces it below.
    for (const std::vector<std::string>& row : network_rows(config_networks_path)) {
        if (row[1] == address) {
            zone = row[0];
            break;
        }
    }
    for (const std::string& line : file_lines(interface_path)) {
        std::vector<std::string> words = words_of(line);
        if (words.size() < 3 || words[1] != address) continue;
        const std::string& device = words[0];
        // A device not matched here, or ra0 without its own WLAN subnet, leaves the name found in
        // the networks file. The search ends at the first line with the address either way.
        if (device == "eth1") zone = "LANInterface";
        else if (device == "eth0") zone = "WAN1Interface";
        else if (device == "eth2") zone = "WAN2Interface";
        else if (device == "ra0" && page().wifi_subnet_flag == 1) zone = "WLANInterface";
        break;
    }
    if (!zone.empty()) return zone;
    // Reached only when neither file names the address, as with one handed out by DHCP or PPPoE.
    for (const wan_port& wan : wan_ports) {
        if (config_value(wan.dhcp_info, "IPADDR") == address || config_value(wan.ppp_info, "localip") == address)
            return std::string(wan.zone);
    }
    return {};
}

// Where the browser is sent after a change: the address now configured for the interface it
// came through, or the address it used when that interface gets its address from outside.
std::string redirect_address() {
    std::string address = access_address();
    std::string zone = access_zone(address);
    // Falls back to the address the browser used, so an interface without a configured address
    // does not give an empty target.
    auto configured_or_access = [&](std::string_view device) {
        std::string configured = configured_address(device);
        return configured.empty() ? address : configured;
    };
    if (zone == "LANInterface") return configured_or_access("eth1");
    if (zone == "WLANInterface") return configured_or_access("ra0");
    for (const wan_port& wan : wan_ports) {
        if (zone != wan.zone) continue;
        // Both must read exactly "disable". With any other value, or none, the address is taken to
        // come from outside and the browser stays on the one it used.
        bool static_address = config_value(dhcpcd_conf_path, wan.dhcp_key) == "disable" &&
                              config_value(wan.pppoe_conf, "pppoe_status") == "disable";
        return static_address ? configured_or_access(wan.device) : address;
    }
    // Also the result when the zone is unknown or is a network object other than an interface.
    return address;
}

// "05Mar2026-14-03-09": day, month, year, hour, minute and second of now in UTC.
std::string backup_date_text() {
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[48];
    // tm_mon counts from 0 and tm_year from 1900, so 2 and 126 give "Mar2026". The modulo keeps
    // the month index inside the table.
    std::snprintf(text, sizeof text, "%02d%s%04d-%02d-%02d-%02d", utc.tm_mday,
                  months[static_cast<std::size_t>(utc.tm_mon) % months.size()], utc.tm_year + 1900, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace

void gen_admin_emailid(int, char**) {
    for (const std::string& line : file_lines(admin_emailid_path)) {
        if (line.empty() || line.starts_with('#')) continue;
        print_option(line, line);
    }
}

void gen_admin_networks(int count, char** words) {
    if (count < 3) return;
    std::string_view which = words[2];
    bool allowed = which == "allowed";
    if (!allowed && which != "available") return;
    // The running copy is preferred when it can be read; the saved networks file stands in for it
    // otherwise.
    bool running_copy = access(run_networks_path, R_OK) == 0;
    for (const std::vector<std::string>& row : network_rows(running_copy ? run_networks_path : config_networks_path)) {
        const std::string& name = row[0];
        if (!network_name_shown(name)) continue;
        // One comparison serves both selectors: a listed name goes to "allowed", an unlisted one
        // to "available", so a shown network never appears in both lists.
        if (admin_network_listed(name) == allowed) print_option(name, name);
    }
}

void gen_admin_email_notify(int count, char** words) {
    if (count < 3) return;
    std::string_view which = words[2];
    std::string_view wanted;
    if (which == "send") wanted = "1";
    else if (which == "dont_send") wanted = "0";
    else return;
    for (const notify_event& event : email_notify_events) {
        if (event.wan_ports != 0 && event.wan_ports != page().model.wan_ports) continue;
        std::string value;
        // An event whose key is not found, or whose value is neither "1" nor "0", appears in
        // neither list.
        if (get_config_value(email_notify_path, event.key, value) == 1 && value == wanted)
            print_option(event.key, event.text);
    }
}

void gen_confFileName(int, char**) {
    page_write_value(std::string(page().model.model_name) + "-" + backup_date_text() + ".tar");
}

void gen_allowednetworks(int, char**) {
    int row = 0;
    for (const std::string& line : file_lines(allowed_networks_path)) {
        std::vector<std::string> words = words_of(line);
        // Skipped before row is advanced, so the printed numbers and the cell ids run on without
        // gaps.
        if (words.size() < 2) continue;
        // The row's id prefix, to which the column digit is added: the first cell of row 2 is
        // "td20". The Edit and Delete scripts receive the prefix "td2" alone.
        std::string id = "td" + std::to_string(row);
        print_row_start(row);
        page_write("<td id='" + id + "0' class=\"celltop\"> " + std::to_string(row + 1) + "</td>\n");
        print_cell(row, 1, html_escape(words[0]));
        print_cell(row, 2, html_escape(words[1]));
        // The first entry can be neither edited nor deleted; its one cell spans the two columns
        // those links take in other rows.
        if (row == 0) {
            page_write("<td colspan=\"2\" class=\"normal\">Static</td>\n");
        } else {
            page_write("<td class=\"normal\"><a href=\"javascript:callShowEdit('" + id + "')\">Edit</a></td>\n");
            page_write("<td class=\"normal\"><a href=\"javascript:frameDelete('" + id + "')\">Delete</a></td>\n");
        }
        page_write("</tr>\n");
        ++row;
    }
}

void gen_redirect(int count, char** words) {
    if (count < 3) return;
    std::string_view which = words[2];
    // Works the target out from the current settings, whereas gen_ip_redirect reads values already
    // stored in the redirect file.
    if (which == "redirectip") page_write_value(redirect_address());
    else if (which == "redirectport") page_write_value(web_port());
}

void gen_ip_redirect(int count, char** words) {
    if (count < 3) return;
    std::string_view which = words[2];
    std::string_view key;
    if (which == "redirectip") key = "ip-address";
    else if (which == "redirectport") key = "port";
    else if (which == "httppage") key = "page";
    else return;
    page_write_value(config_value(ip_redirect_path, key));
}

void gen_http_access(int, char**) {
    page_write_value(access_zone(access_address()));
}

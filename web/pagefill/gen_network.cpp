// The network and firewall pages: network and service objects, packet-filter, MAC-filter and
// NAT rules, routes, interface options, the HTTP-proxy URL filter, the dial-backup modem
// options and the WLAN access list. Each reads the settings file its handler writes and prints
// table rows or option lists; text from the files is escaped where it is printed.
#include "web/pagefill/generators.h"
#include "web/pagefill/network_page_support.h"
#include "web/pagefill/pagefill.h"

#include "common/model.h"
#include "common/text_lines.h"

#include <array>
#include <map>
#include <set>

namespace {

// The live copy of the network objects. network_rows prefers it, gen_http_proxy_available_hosts
// reads nothing else, and gen_networklist_wointerface goes straight to the stored copy named
// below.
constexpr const char* run_networks_path = "/var/run/networks";
constexpr const char* config_networks_path = "/var/config/networks";
constexpr const char* services_path = "/var/config/services";
constexpr const char* packetfilt_path = "/var/config/packetfilt";
constexpr const char* macfilter_path = "/var/config/macfilter";
constexpr const char* snat_path = "/var/config/snat";
constexpr const char* dnat_path = "/var/config/dnat";
constexpr const char* masq_path = "/var/config/masq";
constexpr const char* routes_file_path = "/var/config/routes";
constexpr const char* resolv_path = "/var/config/resolv.conf";
constexpr const char* wins_path = "/var/config/wins";
constexpr const char* aliases_path = "/var/config/if-aliases";
constexpr const char* url_lists_path = "/var/config/url.conf";
// The front part of a path, not a file of its own: gen_http_proxy_domain_list appends a list name,
// so a list called news is read from /var/config/url_news.
constexpr const char* url_list_prefix = "/var/config/url_";
constexpr const char* proxy_hosts_path = "/var/config/http_proxy_hosts";
constexpr const char* url_access_path = "/var/config/urlaccess.conf";
constexpr const char* initstrings_path = "/var/config/mdm_initstrings";
constexpr const char* wlan_acl_path = "/var/config/wifi_ot_acl_config";

// A network object with this mask covers a single address. The comparison is made on the text of
// the mask: gen_networklist uses it to keep such objects, gen_networklist_wointerface to leave
// them out.
constexpr const char* host_mask = "255.255.255.255";

// Built-in rows at the head of the lists: networks, VPN services, port services.
constexpr int builtin_network_rows = 7;
// Both service counts are compared with the number of rows already printed, not with names, so
// they hold only while the built-in entries of each kind come first in the services file. A
// built-in service added or removed there needs its count changed here.
constexpr int builtin_vpn_services = 2;
constexpr int builtin_port_services = 23;

// The network objects: the live copy when it can be read, else the stored one.
std::vector<std::vector<std::string>> network_rows() {
    // The choice rests on whether the live file can be read, not on what it holds: a readable live
    // file without usable rows gives an empty list, and the stored copy is not consulted. Callers
    // index row[0] to row[2] without a check and depend on the 3 passed here.
    if (read_lines(run_networks_path)) return file_rows(run_networks_path, 3, true);
    return file_rows(config_networks_path, 3, true);
}

// The items of a list file, one a line, each taken whole.
std::vector<std::string> list_items(const std::string& path) {
    std::vector<std::string> items;
    // An unreadable file counts as an empty list. value_or returns a vector of its own, which
    // lives as long as the loop, so its lines can be moved out instead of copied.
    for (std::string& line : read_lines(path).value_or(std::vector<std::string>{}))
        if (!line.empty()) items.push_back(std::move(line));
    return items;
}

// Row 12 gives "td12". The page's scripts receive this id in place of the row's words.
std::string cell_id(int row) {
    return "td" + std::to_string(row);
}

// An Edit or Delete link calling the function with the row's cell id.
std::string row_link(std::string_view label, std::string_view function, int row) {
    return call_link(label, script_call(function, {cell_id(row)}));
}

// Escapes each text itself, so callers pass the words as read; escaping them beforehand would show
// the entities on the page. With first_column 1 and two texts, columns 1 and 2 are filled.
void print_text_cells(int row, int first_column, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        print_cell(row, first_column + static_cast<int>(i), html_escape(texts[i]));
}

// The positions are not checked against the row's length. A caller must ask file_rows for enough
// words to cover its highest position, as gen_snat does with 4 words for position 3.
bool any_hidden(const std::vector<std::string>& words, std::initializer_list<std::size_t> positions) {
    for (std::size_t at : positions)
        if (zone_hidden(words[at])) return true;
    return false;
}

// The match is exact and case-sensitive, and "Any" counts as one of these names too, so
// gen_networklist_wointerface leaves it out along with the real interfaces.
bool is_interface_object(std::string_view name) {
    static constexpr std::array<std::string_view, 9> names = {
        "Any", "LAN", "LANInterface", "WAN1", "WAN1Interface", "WAN2", "WAN2Interface", "WLAN", "WLANInterface"};
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// A script array of one word of each row: "\tNAME = new Array(" "a","b" ");".
void print_script_array(std::string_view name, const std::vector<std::string>& values) {
    // Each value is written as a quoted string, even a number. That matters for an array of one:
    // new Array("8") holds one element, whereas new Array(8) would be eight empty places. No
    // values at all gives new Array(), an empty array.
    std::string text = "\t" + std::string(name) + " = new Array(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += '"' + js_escape(values[i]) + '"';
    }
    page_write(text + ");\n");
}

// The services of the types: name, type and ports cells (the ids PREFIX<row><column>), the
// first rows built in, the others with edit and delete calls of their words.
void print_service_rows(const std::set<std::string_view>& types, std::string_view prefix, std::size_t columns,
                        int builtin_rows, std::string_view edit, std::string_view remove) {
    // Counts only the rows of the wanted types. The built-in test below therefore refers to the
    // place within this table: with builtin_rows 2, the first two matching services are fixed,
    // wherever other types stand between them in the file.
    int n = 0;
    for (const std::vector<std::string>& row : file_rows(services_path, 4, true)) {
        if (!types.contains(row[1])) continue;
        // The leading words serve both as the cells and as the arguments of the two calls. columns
        // must stay within the 4 words asked of file_rows, since the copy does not check the row's
        // length.
        std::vector<std::string> words(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(columns));
        print_row_start(n);
        for (std::size_t c = 0; c < columns; ++c) print_named_cell(prefix, n, static_cast<int>(c), html_escape(words[c]));
        if (n < builtin_rows) {
            print_static_cells();
        } else {
            // The links take the two columns after the words: with 3 columns of text, Edit is
            // column 3 and Delete column 4. The calls are given the words as read, not the escaped
            // text of the cells.
            print_named_cell(prefix, n, static_cast<int>(columns), call_link("Edit", script_call(edit, words)));
            print_named_cell(prefix, n, static_cast<int>(columns) + 1, call_link("Delete", script_call(remove, words)));
        }
        print_row_end();
        ++n;
    }
}

// Writes nothing when the services file is unreadable or empty, but two empty arrays when it
// merely has no ICMP entries, so the page's script finds both names defined in that case.
void print_icmp_arrays() {
    std::optional<std::vector<std::string>> lines = read_lines(services_path);
    if (!lines || lines->empty()) return;
    std::vector<std::string> names;
    std::vector<std::string> codes;
    for (const std::string& line : *lines) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> words = split_words(line);
        if (words.size() < 4 || (words[1] != "icmp" && words[1] != "ICMP")) continue;
        // The two arrays are parallel: the code at an index belongs to the name at the same index,
        // so both must be extended together.
        names.push_back(words[0]);
        codes.push_back(words[2]);
    }
    print_script_array("icmpNameArr", names);
    print_script_array("icmpCodeArr", codes);
}

// Fills two columns, the given one and the next. Both calls get only the row's cell id, not the
// rule's words.
void print_rule_links(int row, int column, std::string_view edit, std::string_view remove) {
    print_cell(row, column, row_link("Edit", edit, row));
    print_cell(row, column + 1, row_link("Delete", remove, row));
}

}  // namespace

// Takes two passes, because the number of fixed rows has to be known before the first row is
// printed.
void gen_network(int, char**) {
    std::vector<std::vector<std::string>> rows = network_rows();
    int builtin = builtin_network_rows;
    for (const std::vector<std::string>& row : rows) {
        const std::string& name = row[0];
        // The starting count of 7 includes the two WAN2 rows and leaves out the two WLAN rows.
        // With both pairs hidden it becomes 5, with both shown 9. Each name is judged by its own
        // row, so a name absent from the file changes nothing.
        if ((name == "WAN2" || name == "WAN2Interface") && zone_hidden(name)) --builtin;
        if ((name == "WLAN" || name == "WLANInterface") && !zone_hidden(name)) ++builtin;
    }
    int n = 0;
    for (const std::vector<std::string>& row : rows) {
        if (zone_hidden(row[0])) continue;
        print_row_start(n);
        print_text_cells(n, 0, {row[0], row[1], row[2]});
        // n counts printed rows only, which is why hidden rows had to be taken out of the count
        // above. Without that, user-made objects would lose their links.
        if (n < builtin) print_static_cells();
        else print_rule_links(n, 3, "editNetworkConfig", "deleteNetworkConfig");
        print_row_end();
        ++n;
    }
}

// Wants exactly one argument after the keyword; with more or fewer, or with an unknown kind,
// nothing is printed.
void gen_service(int count, char** words) {
    if (count != 3) return;
    std::string_view kind = words[2];
    if (kind == "vpn") {
        print_service_rows({"esp", "ah"}, "table3td", 3, builtin_vpn_services, "editSpi", "delSpi");
    } else if (kind == "tcpudp") {
        print_service_rows({"tcp", "udp", "tcp/udp", "any"}, "table1td", 4, builtin_port_services, "editSport",
                           "delSport");
    } else if (kind == "icmp") {
        print_icmp_arrays();
    }
}

// Without an argument the kind is empty and every visible object is listed. "host" keeps single
// addresses and drops the WAN and WLAN names, though LANInterface can still appear; "no_any" drops
// just the object Any.
void gen_networklist(int count, char** words) {
    std::string_view kind = count > 2 ? words[2] : "";
    for (const std::vector<std::string>& row : network_rows()) {
        const std::string& name = row[0];
        if (zone_hidden(name)) continue;
        if (kind == "host") {
            if (row[2] != host_mask) continue;
            if (name == "WAN1" || name == "WAN2" || name == "WLAN" || name == "WAN1Interface" ||
                name == "WAN2Interface" || name == "WLANInterface")
                continue;
        } else if (kind == "no_any" && name == "Any") {
            continue;
        }
        print_option(name);
    }
}

// Offers real networks only, by leaving out interface names and single addresses. Interfaces go by
// name here, so zone_hidden is not asked.
void gen_networklist_wointerface(int, char**) {
    for (const std::vector<std::string>& row : file_rows(config_networks_path, 3, true)) {
        if (is_interface_object(row[0]) || row[2] == host_mask) continue;
        print_option(row[0]);
    }
}

// One word is enough for a line to be listed here, unlike the service tables, which ask for four.
void gen_servicelist(int, char**) {
    for (const std::vector<std::string>& row : file_rows(services_path, 1, true)) print_option(row[0]);
}

// Each type is written with a comma after it, and the closing empty string takes up the last
// comma. The array therefore has one element more than there are services, and a file without
// services still gives a well-formed array.
void gen_service_type_array(int, char**) {
    std::optional<std::vector<std::string>> lines = read_lines(services_path);
    if (!lines) return;
    std::string text = "var prtocolArr = new Array(\n";
    for (const std::string& line : *lines) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> words = split_words(line);
        if (words.size() < 4) continue;
        text += "\"" + js_escape(words[1]) + "\",\n";
    }
    page_write(text + "\"\");\n");
}

// The visible rules are gathered before printing because the Move link needs their total, and
// because the link is left out when there is just one rule. With three rules of which one is
// hidden, the total is 2.
void gen_packetfilter(int, char**) {
    std::vector<std::vector<std::string>> shown;
    for (std::vector<std::string>& row : file_rows(packetfilt_path, 4))
        if (!any_hidden(row, {0, 2})) shown.push_back(std::move(row));
    const int total = static_cast<int>(shown.size());
    for (int n = 0; n < total; ++n) {
        const std::vector<std::string>& row = shown[static_cast<std::size_t>(n)];
        print_row_start(n);
        print_cell(n, 0, std::to_string(n + 1));
        print_text_cells(n, 1, {row[0], row[1], row[2], row[3]});
        print_rule_links(n, 5, "callShowEdit", "frameDelete");
        if (total > 1) print_cell(n, 7, call_link("Move", script_call("frameMove", {cell_id(n), std::to_string(total)})));
        print_row_end();
    }
}

// Only the second word is a zone name here, so it alone decides whether the rule is shown.
void gen_adv_packetfilter(int, char**) {
    int n = 0;
    for (const std::vector<std::string>& row : file_rows(macfilter_path, 4)) {
        if (zone_hidden(row[1])) continue;
        print_row_start(n);
        print_text_cells(n, 0, {row[0], row[1], row[2], row[3]});
        print_rule_links(n, 4, "callShowEdit", "deleteAdvnPacketFlt");
        print_row_end();
        ++n;
    }
}

void gen_snat(int, char**) {
    const bool two_wan = page().model.wan_ports == 2;
    int n = 0;
    // rule counts each row read, n only the printed ones. If the first rule is hidden, the next
    // one is printed as row 0 but keeps rule number 2, which is what changeFailoverStatus
    // receives.
    int rule = 0;
    for (const std::vector<std::string>& row : file_rows(snat_path, 4)) {
        ++rule;
        if (any_hidden(row, {0, 2, 3})) continue;
        // The fifth word is optional: a row without it, or with anything other than 1, has state
        // 0.
        const std::string state = row.size() > 4 && row[4] == "1" ? "1" : "0";
        print_row_start(n);
        // Column 0 holds the checkbox only on a model with two WAN ports. The other cells keep
        // columns 1 to 6 either way, so their ids do not depend on the model.
        if (two_wan) {
            std::string call = "changeFailoverStatus('" + cell_id(n) + "','" + std::to_string(rule) + "',this)";
            print_cell(n, 0, "<input type=\"checkbox\" name=\"statecheck[" + std::to_string(n) + "]\"" +
                                 (state == "1" ? " checked" : "") + " onclick=\"" + call + "\">");
        }
        print_text_cells(n, 1, {row[0], row[1], row[2], row[3]});
        // The two calls take the state differently: editSnat gets one joined argument such as
        // td4,1, deleteSnat gets the cell id and the state as two.
        print_cell(n, 5, call_link("Edit", script_call("editSnat", {cell_id(n) + "," + state})));
        print_cell(n, 6, call_link("Delete", script_call("deleteSnat", {cell_id(n), state})));
        print_row_end();
        ++n;
    }
}

void gen_dnat(int, char**) {
    int n = 0;
    for (const std::vector<std::string>& row : file_rows(dnat_path, 5)) {
        // Positions 0, 1 and 3 are checked as zones. The number shown in column 0 counts visible
        // rules, so hidden ones leave no gap.
        if (any_hidden(row, {0, 1, 3})) continue;
        print_row_start(n);
        print_cell(n, 0, std::to_string(n + 1));
        print_text_cells(n, 1, {row[0], row[1], row[2], row[3], row[4]});
        print_rule_links(n, 6, "editDnat", "deleteDnat");
        print_row_end();
        ++n;
    }
}

void gen_masquerade(int, char**) {
    int n = 0;
    for (const std::vector<std::string>& row : file_rows(masq_path, 2)) {
        if (zone_hidden(row[0]) || device_hidden(row[1])) continue;
        // The device is shown by its zone name when it has one, else by its own name. The Delete
        // call below still passes the device name from the file.
        std::string_view zone = device_zone(row[1]);
        print_row_start(n);
        print_text_cells(n, 0, {row[0], std::string(zone.empty() ? row[1] : zone)});
        print_cell(n, 2, call_link("Delete", script_call("delMasquerade", {row[0], row[1]})));
        print_row_end();
        ++n;
    }
}

// Prints one kind of route per call, chosen by the first word of each row. Any other kind ends the
// call before the file is read.
void gen_route(int count, char** words) {
    if (count < 3) return;
    std::string_view kind = words[2];
    if (kind != "interface" && kind != "static") return;
    int n = 0;
    for (const std::vector<std::string>& row : file_rows(routes_file_path, 3)) {
        if (row[0] != kind || zone_hidden(row[1])) continue;
        std::string where = row[2];
        // Only an interface route has a device in its third word, so only there is it checked for
        // visibility and turned into a zone name. A static route shows the word as it stands, and
        // Delete passes the word from the file for both kinds.
        if (kind == "interface") {
            if (device_hidden(row[2])) continue;
            std::string_view zone = device_zone(row[2]);
            if (!zone.empty()) where = zone;
        }
        print_row_start(n);
        print_text_cells(n, 0, {row[1], where});
        std::string_view remove = kind == "interface" ? "delInterfaceRoute" : "delStaticRoute";
        print_cell(n, 2, call_link("Delete", script_call(remove, {row[1], row[2]})));
        print_row_end();
        ++n;
    }
}

void gen_interface(int count, char** words) {
    if (count < 3) return;
    std::string_view kind = words[2];
    if (kind == "ext_name_server") {
        for (const std::vector<std::string>& row : file_rows(resolv_path, 2)) {
            std::string server = html_escape(row[1]);
            page_write("<option value=\"" + server + "\"> " + server + " \n");
        }
    } else if (kind == "wins_name_server") {
        for (const std::vector<std::string>& row : file_rows(wins_path, 1)) {
            std::string server = html_escape(row[0]);
            page_write("<option value=\"" + server + "\">" + server + " \n");
        }
    } else if (kind == "alias") {
        std::optional<std::vector<std::string>> lines = read_lines(aliases_path);
        if (!lines) return;
        // Aliases are numbered per device group: eth0; eth1 and br0; eth2; ra0.
        std::map<std::string, int> next_index;
        for (const std::string& line : *lines) {
            if (line.starts_with('#')) continue;
            std::vector<std::string> fields = split_at(line, ':');
            if (fields.size() < 4) continue;
            const std::string& device = fields[0];
            if (device_hidden(device)) continue;
            // eth1 and br0 share one label and one counter, so either may stand in the file. Lines
            // for eth0, eth1, br0 and eth0 get the indexes 0, 0, 1 and 1. A new counter starts at
            // 0, and hidden devices are skipped before they could use up an index.
            const bool lan = device == "eth1" || device == "br0";
            std::string label = html_escape(lan ? std::string(lan_device()) : device);
            int index = next_index[lan ? "LAN" : device]++;
            std::string address = html_escape(fields[2]);
            std::string mask = html_escape(fields[3]);
            page_write("<option value=\"" + label + ":" + std::to_string(index) + ":" + address + ":" + mask +
                       "\"> " + label + " : " + std::to_string(index) + " : " + address + " : " + mask + "\n");
        }
    }
}

// The options depend on the unit: ra0 is offered when the WLAN has a subnet of its own, eth2 when
// the model has two WAN ports. The option values are device names, the labels zone names.
void gen_interfacelist(int, char**) {
    auto option = [](std::string_view device, std::string_view zone) {
        page_write("<option value=\"" + std::string(device) + "\">" + std::string(zone) + "\n");
    };
    option(lan_device(), "LAN");
    if (wlan_own_subnet()) option("ra0", "WLAN");
    option("eth0", "WAN1");
    if (page().model.wan_ports == 2) option("eth2", "WAN2");
}

void gen_http_proxy_url_dropdown(int, char**) {
    for (const std::string& name : list_items(url_lists_path)) print_option(name);
}

void gen_http_proxy_url_list(int, char**) {
    int k = 0;
    for (const std::string& name : list_items(url_lists_path)) {
        page_write("<tr bgcolor=\"#EEEEEE\">\n");
        print_cell(k, 0, std::to_string(k + 1));
        print_cell(k, 1, html_escape(name));
        print_cell(k, 2, page_link("Edit", "proxyURLEdit.html", {name}));
        print_cell(k, 3, call_link("Delete", script_call("delUrlListName", {name})));
        print_row_end();
        ++k;
    }
}

void gen_http_proxy_domain_list(int count, char** words) {
    if (count < 3) return;
    std::string_view name = words[2];
    // The name becomes part of a path. A '/' in it would lead to another directory, and an empty
    // name would leave the bare prefix, so both print nothing.
    if (name.empty() || name.find('/') != std::string_view::npos) return;
    for (const std::string& domain : list_items(url_list_prefix + std::string(name))) print_option(domain);
}

void gen_http_proxy_available_hosts(int, char**) {
    std::vector<std::string> hosts = list_items(proxy_hosts_path);
    // Hosts already in the proxy list are not offered again. When that list cannot be read the set
    // is empty, and all visible network objects are offered.
    std::set<std::string> proxied(hosts.begin(), hosts.end());
    for (const std::vector<std::string>& row : file_rows(run_networks_path, 3, true)) {
        if (zone_hidden(row[0]) || proxied.contains(row[0])) continue;
        print_option(row[0]);
    }
}

void gen_http_proxy_filter_table(int, char**) {
    int k = 0;
    for (const std::vector<std::string>& row : file_rows(url_access_path, 3)) {
        if (zone_hidden(row[0])) continue;
        // The edit call gets the common start of the row's cell ids, such as rules0, while the
        // delete call gets the three words themselves.
        std::string id = "rules" + std::to_string(k);
        page_write("<tr bgcolor=\"#EEEEEE\">\n");
        page_write("<td class=\"normal\"> " + std::to_string(k + 1) + "</td>\n");
        for (int c = 0; c < 3; ++c) print_named_cell("rules", k, c, html_escape(row[static_cast<std::size_t>(c)]));
        print_named_cell("rules", k, 3, call_link("Edit", script_call("editAccessRules", {id})));
        print_named_cell("rules", k, 4, call_link("Delete", script_call("delAccessRules", {row[0], row[1], row[2]})));
        print_row_end();
        ++k;
    }
}

void gen_http_proxy_url_list_name(int count, char** words) {
    print_page_argument(count, words);
}

void gen_pppdbk_initstring(int, char**) {
    for (const std::vector<std::string>& row : file_rows(initstrings_path, 1)) {
        std::string word = html_escape(row[0]);
        page_write("<option value=\"" + word + "\"> " + word + " \n");
    }
}

void gen_pppdbk_greater_baud(int, char**) {
    // Zeroed first, so the name is empty, and no rates are added, if the call writes nothing. The
    // model name must match in full.
    char model[64] = {};
    get_bootloader_model(model);
    std::string_view name = model;
    if (name != "QX474-L" && name != "QX474-L-JQ") return;
    page_write("<option value=\"460800\">460800</option>\n");
    page_write("<option value=\"921600\">921600</option>\n");
}

void gen_wlanacl(int, char**) {
    std::optional<std::vector<std::string>> lines = read_lines(wlan_acl_path);
    if (!lines) return;
    // Lines up to and including the opening marker are passed over, so an end marker before it has
    // no effect. The list then runs to the end marker or the end of the file; lines of fewer than
    // two words take no row number.
    bool in_list = false;
    int n = 0;
    for (const std::string& line : *lines) {
        if (!in_list) {
            in_list = line.starts_with("#WLAN ACL Config");
            continue;
        }
        if (line.starts_with("#WLAN EOF")) break;
        std::vector<std::string> words = split_words(line);
        if (words.size() < 2) continue;
        print_row_start(n);
        print_cell(n, 0, std::to_string(n + 1));
        print_text_cells(n, 1, {words[0], words[1]});
        print_rule_links(n, 3, "callShowEdit", "frameDelete");
        print_row_end();
        ++n;
    }
}

// The DHCP server pages: the LAN subnets, the ranges and fixed hosts of the LAN or WLAN zone,
// and the live lease view worked out from the DHCP daemon's lease file on every view.
#include "web/pagefill/gen_dhcp.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/text_lines.h"
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"
#include "web/pagefill/sms_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

// Turns DHCP server configuration and lease files into the tables of the DHCP pages.
// parse_dhcp_config builds the subnet and host records; the range and fixed-host pages print those
// of one zone's file. The live pages add a lease_view, read once for the page, and match its
// leases against each range in a table keyed by numeric address. File text stays raw in the
// records and is escaped on its way out, by html, script_arg or the function handed to range_text.
// The paths sit in one shared record returned by reference, so a change to it affects later reads.
dhcp_files& dhcp_paths() {
    static dhcp_files files;
    return files;
}

namespace {

constexpr const char* missing_zone_file = "Couldn't open file dhcpd.conf\n";

// Cuts a text at its first LF and at its first CR.
void strip_line_end(std::string& text) {
    // Whichever of the two characters comes first ends the text, so a CR LF pair goes in one cut.
    std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
}

// A word up to its first ';' (or the given end character).
std::string up_to(std::string_view word, char end = ';') { return std::string(word.substr(0, word.find(end))); }

// The network and broadcast addresses of a valid address and mask.
struct subnet_bounds {
    std::uint32_t network;
    std::uint32_t broadcast;
};
std::optional<subnet_bounds> bounds_of(std::string_view address, std::string_view mask) {
    // A mask for which netmask_to_prefix gives 0 yields no bounds, so callers need to test only
    // the optional.
    if (netmask_to_prefix(mask) == 0 || valid_host_ip(address) == 0) return std::nullopt;
    std::optional<std::uint32_t> a = address_value(address);
    std::optional<std::uint32_t> m = address_value(mask);
    if (!a || !m) return std::nullopt;
    // The mask clears the host bits for the network and its complement sets them for the
    // broadcast: with a 24-bit mask and a last byte of 37, the last bytes become 0 and 255.
    return subnet_bounds{*a & *m, (*a & *m) | ~*m};
}

// A text from a configuration or lease file, in HTML and in a JavaScript string of an HTML
// attribute.
std::string html(std::string_view text) { return html_escape(text); }
// The order matters: a browser decodes the HTML of an attribute first and runs the script
// afterwards, so the script escaping must be the inner layer.
std::string script_arg(std::string_view text) { return html_escape(js_escape(text)); }

std::string two_digits(int value) {
    char text[16];
    // The precision is a minimum number of digits: 7 gives "07", while 120 stays "120".
    std::snprintf(text, sizeof text, "%.2d", value);
    return text;
}

// One address range of a subnet.
struct address_range {
    std::uint32_t first = 0;
    // Counts both ends, so the last address is first + count - 1.
    std::uint32_t count = 0;
};

std::vector<address_range> range_list(const dhcp_subnet_record& subnet) {
    std::vector<address_range> ranges;
    for (const dhcp_range_text& range : subnet.ranges) {
        std::optional<std::uint32_t> first = address_value(range.first);
        std::optional<std::uint32_t> last = address_value(range.last);
        // A range with an unreadable address, or with its last address below its first, is left
        // out of the live views. gen_dhcprange prints the texts directly and still shows it.
        if (!first || !last || *last < *first) continue;
        // Both ends belong to the range: last bytes 10 and 19 give a count of 10.
        ranges.push_back({*first, *last - *first + 1});
    }
    return ranges;
}

// The subnet's ranges, each its first and last address joined by '-', joined by "<br>"
// (" - " when there is none), each address passed through escape; the number of their addresses.
std::uint32_t range_text(const dhcp_subnet_record& subnet, std::string& out,
                         std::string (*escape)(std::string_view)) {
    std::uint32_t total = 0;
    out.clear();
    for (const address_range& range : range_list(subnet)) {
        if (!out.empty()) out += "<br>";
        // Only the addresses go through escape; the "<br>" between ranges is added afterwards and
        // stays markup.
        out += escape(address_text(range.first)) + "-" + escape(address_text(range.first + range.count - 1));
        total += range.count;
    }
    if (out.empty()) out = " - ";
    return total;
}

// One block of the lease file.
struct lease_block {
    std::string address;
    std::string starts;
    std::string ends;
    std::string mac;
    bool abandoned = false;
    // Set by the first line after the header, even a blank one, and taken over by fill_row as the
    // sign that the address is in use.
    bool has_lines = false;
};

// Walks the file with at most one block open. A missing file gives an empty list, and a block
// whose closing brace never comes is dropped. File order is kept, because a later block for the
// same address must overwrite an earlier one in the tables.
std::vector<lease_block> read_leases() {
    std::vector<lease_block> leases;
    std::optional<std::string> content = read_file_contents(dhcp_paths().leases);
    if (!content) return leases;
    std::optional<lease_block> open;
    // The time of a "starts" or "ends" line: the weekday skipped, the rest up to ';'.
    auto time_of = [](const std::vector<std::string>& words) {
        std::string time;
        // Word 0 is the keyword and word 1 the weekday; the date and time after them are joined by
        // a space. A line of only two words gives an empty time.
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (!time.empty()) time += ' ';
            time += words[i];
        }
        return up_to(time);
    };
    for (const std::string& line : split_lines(*content)) {
        std::vector<std::string> words = split_words(line);
        if (!open) {
            // The keyword is searched for within the first word, and the address is the second.
            // Other lines between blocks are passed over.
            if (words.size() >= 2 && words[0].find("lease") != std::string::npos) {
                open = lease_block{};
                open->address = words[1];
            }
            continue;
        }
        // Tested before the keywords: any line with a closing brace ends the block, and nothing
        // else on it is read.
        if (line.find('}') != std::string::npos) {
            leases.push_back(*open);
            open.reset();
            continue;
        }
        open->has_lines = true;
        if (words.empty()) continue;
        if (words[0].find("starts") != std::string::npos) open->starts = time_of(words);
        else if (words[0].find("ends") != std::string::npos) open->ends = time_of(words);
        else if (words[0].find("hardware") != std::string::npos && words.size() >= 3) open->mac = up_to(words[2]);
        else if (words[0].find("abandoned") != std::string::npos) open->abandoned = true;
    }
    return leases;
}

// The addresses still counted by the DHCP scripts: the first word of each line.
std::vector<std::string> read_counted_addresses() {
    std::vector<std::string> addresses;
    std::optional<std::string> content = read_file_contents(dhcp_paths().lease_durations);
    if (!content) return addresses;
    for (const std::string& line : split_lines(*content)) {
        std::vector<std::string> words = split_words(line);
        if (!words.empty()) addresses.push_back(up_to(words[0]));
    }
    return addresses;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative values other than EOF,
        // which a plain char may hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The live view's inputs, read once a page.
struct lease_view {
    // The three lists are filled by their initializers when the view is constructed, so every
    // subnet and range of a page is worked out from the same reading of the files.
    std::vector<lease_block> leases = read_leases();
    std::vector<std::string> counted = read_counted_addresses();
    std::vector<std::vector<std::string>> fixed_hosts = [] {
        std::vector<std::vector<std::string>> rows;
        if (std::optional<std::string> content = read_file_contents(dhcp_paths().fixed_hosts)) {
            // Blank lines become rows too, which is why is_fixed_host checks the size before
            // indexing.
            for (const std::string& line : split_lines(*content)) rows.push_back(split_words(line));
        }
        return rows;
    }();

    bool is_counted(std::string_view address) const {
        for (const std::string& counted_address : counted) {
            // Compares text, not numbers, so both files have to spell an address alike.
            if (counted_address == address) return true;
        }
        return false;
    }
    // A host of the fixed-host list: its address (third word) and MAC address (second word).
    bool is_fixed_host(std::string_view address, std::string_view mac) const {
        for (const std::vector<std::string>& row : fixed_hosts) {
            // Both must agree: a lease of the listed address held by another MAC address is not a
            // fixed host. Only the MAC comparison ignores case.
            if (row.size() >= 3 && row[2] == address && equal_nocase(row[1], mac)) return true;
        }
        return false;
    }
};

// One address of a range that is not free.
struct lease_row {
    std::string address;
    std::string starts;
    std::string ends;
    std::string mac;
    // A row may exist with this false, as an abandoned lease keeps its row, so code walking a
    // table must test the flag and not rely on the row being there.
    bool in_use = false;
};
// The rows of a range by address; addresses without a row are free.
using lease_table = std::map<std::uint32_t, lease_row>;

// The lease's address when it is a host address of the subnet inside the range.
std::optional<std::uint32_t> lease_in_range(const lease_block& lease, const dhcp_subnet_record& subnet,
                                            const address_range& range) {
    // Also turns away the subnet's network and broadcast addresses, even where a range includes
    // them.
    if (address_outside_subnet(subnet.address, subnet.netmask, lease.address) == 1) return std::nullopt;
    std::optional<std::uint32_t> value = address_value(lease.address);
    // The lower bound must be tested first, since the unsigned subtraction would wrap below it.
    // With first ending in 10 and a count of 10, the address ending in 19 gives 9 and passes; the
    // one ending in 20 gives 10 and is refused.
    if (!value || *value < range.first || *value - range.first >= range.count) return std::nullopt;
    return value;
}

// Overwrites the whole row, in_use included, so the last block for an address decides. Changes for
// an abandoned lease must come after this call or they are lost.
void fill_row(lease_row& row, const lease_block& lease) {
    row.address = lease.address;
    row.starts = lease.starts;
    row.ends = lease.ends;
    row.mac = lease.mac;
    row.in_use = lease.has_lines;
}

// The number of the range's addresses in use: leases still counted or of fixed hosts; an
// abandoned lease is free again.
std::uint32_t count_range_leases(const lease_view& view, const dhcp_subnet_record& subnet,
                                 const address_range& range) {
    // Keyed by address, so several blocks for one address count once.
    lease_table table;
    for (const lease_block& lease : view.leases) {
        std::optional<std::uint32_t> at = lease_in_range(lease, subnet, range);
        // A fixed host's lease counts here even when the scripts no longer count its address;
        // build_range_lease_table leaves such a lease out, so the number in use can exceed the
        // addresses listed.
        if (!at || !(view.is_counted(lease.address) || view.is_fixed_host(lease.address, lease.mac))) continue;
        lease_row& row = table[*at];
        fill_row(row, lease);
        if (lease.abandoned) row.in_use = false;
    }
    std::uint32_t in_use = 0;
    for (const auto& [address, row] : table) in_use += row.in_use ? 1 : 0;
    return in_use;
}

// The range's addresses as the lease table shows them: a lease no longer counted is free, an
// abandoned one free with "abandoned" for its MAC address.
lease_table build_range_lease_table(const lease_view& view, const dhcp_subnet_record& subnet,
                                    const address_range& range) {
    lease_table table;
    for (const lease_block& lease : view.leases) {
        std::optional<std::uint32_t> at = lease_in_range(lease, subnet, range);
        if (!at) continue;
        // The counted list alone decides here; being a fixed host does not keep a lease in the
        // table.
        if (!view.is_counted(lease.address)) {
            table.erase(*at);
            continue;
        }
        lease_row& row = table[*at];
        fill_row(row, lease);
        if (lease.abandoned) {
            row.mac = "abandoned";
            row.in_use = false;
        }
    }
    return table;
}

void print_cell_text(std::string_view cell_start, std::string_view text) {
    // Writes the text as it stands, since some callers pass markup such as "<br>". Text from a
    // file must be escaped beforehand.
    page_write(std::string(cell_start) + " " + std::string(text) + "</td>\n");
}

// The zone of dhcprange and dhcp_fixed_address: "wlan" or the LAN.
struct dhcp_zone {
    // Name under which the zone's address and mask are looked up in the networks file.
    std::string name;
    std::string conf;
    // Handed to the page's delete scripts as their last argument to tell them which zone is meant.
    std::string_view key;
};
dhcp_zone zone_of(int count, char** words) {
    // Anything other than "wlan", including a missing word, selects the LAN.
    if (count > 2 && std::string_view(words[2]) == "wlan") return {"WLAN", dhcp_paths().wlan_conf, "dhcp_wlan"};
    return {"LAN", dhcp_paths().lan_conf, "dhcp"};
}

// The zone's configuration; a missing file is reported on the page.
bool read_zone_config(const dhcp_zone& zone, dhcp_config& config) {
    // The message is already on the page when this fails, so generators simply return. The live
    // views call parse_dhcp_config directly and stay silent about a missing file.
    if (parse_dhcp_config(zone.conf, config)) return true;
    page_write(missing_zone_file);
    return false;
}

}  // namespace

// Reads line by line with at most one subnet and one host open, and appends each record to config
// when its closing brace starts a line. An unclosed block is dropped and unknown lines are
// ignored; false means only that the file could not be read. Keywords must be whole words, and
// config is not cleared first, so callers pass an empty one.
bool parse_dhcp_config(const std::string& path, dhcp_config& config) {
    std::optional<std::string> content = read_file_contents(path);
    if (!content) return false;
    std::optional<dhcp_subnet_record> subnet;
    std::optional<dhcp_host_record> host;
    std::string fallback_lease_time;
    auto set_lease_time = [](dhcp_subnet_record& record, std::string seconds_text) {
        record.lease_time = seconds_text;
        long long seconds = 0;
        for (char c : seconds_text) {
            // Stops at the first non-digit. The limit keeps the value to about ten to the
            // thirteenth, which fits long long and leaves a day count that fits int.
            if (!std::isdigit(static_cast<unsigned char>(c)) || seconds > 1'000'000'000'000LL) break;
            seconds = seconds * 10 + (c - '0');
        }
        // Splits the seconds and drops what is left below a minute: 93780 gives 1 day with 7380
        // over, which makes 2 hours and 3 minutes.
        record.lease_days = static_cast<int>(seconds / 86400);
        record.lease_hours = static_cast<int>(seconds % 86400 / 3600);
        record.lease_minutes = static_cast<int>(seconds % 86400 % 3600 / 60);
    };
    for (std::string line : split_lines(*content)) {
        strip_line_end(line);
        std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        const std::string& first = words[0];
        // An open host takes the line first. Otherwise the brace that ends a host inside a subnet
        // would close the subnet.
        if (host) {
            if (first.starts_with('}')) {
                config.hosts.push_back(*host);
                host.reset();
            } else if (first == "hardware" && words.size() >= 3) {
                host->mac = up_to(words[2]);
            } else if (first == "fixed-address" && words.size() >= 2) {
                host->address = up_to(words[1]);
            }
            continue;
        }
        // The host's name is not kept, and its settings are read from the following lines only.
        if (first == "host") {
            host = dhcp_host_record{};
            continue;
        }
        if (first == "subnet" && words.size() >= 4) {
            subnet = dhcp_subnet_record{};
            subnet->address = words[1];
            // The cut at the brace copes with a mask written without a space before it.
            subnet->netmask = up_to(words[3], '{');
            subnet_host_range(subnet->host_range, subnet->address, subnet->netmask);
            // Each subnet starts without a default, so the previous subnet's value cannot carry
            // over.
            fallback_lease_time.clear();
            continue;
        }
        // Settings outside a subnet are ignored, so a lease time given for the whole file does not
        // reach the subnets.
        if (!subnet) continue;
        if (first.starts_with('}')) {
            // Settled only at the end of the block because the two lease-time lines may come in
            // either order; the maximum wins, and the default fills in when there is none.
            if (subnet->lease_time.empty() && !fallback_lease_time.empty()) set_lease_time(*subnet, fallback_lease_time);
            config.subnets.push_back(*subnet);
            subnet.reset();
        } else if (first == "range" && words.size() >= 3) {
            subnet->ranges.push_back({words[1], up_to(words[2])});
        } else if (first == "max-lease-time" && words.size() >= 2) {
            set_lease_time(*subnet, up_to(words[1]));
        } else if (first == "default-lease-time" && words.size() >= 2) {
            fallback_lease_time = up_to(words[1]);
        } else if (words.size() >= 3 && words[1] == "routers") {
            subnet->routers = up_to(words[2]);
        } else if (words.size() >= 3 && words[1] == "domain-name") {
            std::string_view quoted = words[2];
            // With the opening quote gone, the cut at the next quote removes the closing one
            // together with the semicolon.
            if (quoted.starts_with('"')) quoted.remove_prefix(1);
            subnet->domain_name = up_to(quoted, '"');
        }
    }
    return true;
}

int subnet_host_range(std::string& out, std::string_view address, std::string_view mask) {
    std::optional<subnet_bounds> bounds = bounds_of(address, mask);
    // Fewer than two apart leaves no host address between them, as with 31-bit and 32-bit masks.
    // In that case out keeps its old text.
    if (!bounds || bounds->broadcast - bounds->network < 2) return 0;
    out = address_text(bounds->network + 1) + "-" + address_text(bounds->broadcast - 1);
    // The addresses strictly between the bounds: 254 for a 24-bit mask, 2 for a 30-bit one.
    return static_cast<int>(bounds->broadcast - bounds->network - 1);
}

int address_outside_subnet(std::string_view address, std::string_view mask, std::string_view candidate) {
    std::optional<subnet_bounds> bounds = bounds_of(address, mask);
    // Unusable input counts as outside, so a result of 0 also tells the caller that all three
    // texts were valid.
    if (!bounds || valid_host_ip(candidate) == 0) return 1;
    std::optional<std::uint32_t> value = address_value(candidate);
    if (!value || *value <= bounds->network || *value >= bounds->broadcast) return 1;
    return 0;
}

void gen_dhcpserver(int, char**) {
    dhcp_config config;
    if (!read_zone_config({"LAN", dhcp_paths().lan_conf, "dhcp"}, config)) return;
    int row = 1;
    for (const dhcp_subnet_record& subnet : config.subnets) {
        const std::string address = script_arg(subnet.address);
        const std::string mask = script_arg(subnet.netmask);
        print_row_start(row++);
        page_write("<td class=\"normal\"> " + html(subnet.address) + "</td>\n");
        page_write("<td class=\"normal\"> " + html(subnet.netmask) + "</td>\n");
        page_write("<td class=\"normal\"><a href=\"javascript:callshowValue('" + address + "','" + mask + "','" +
                   two_digits(subnet.lease_days) + "','" + two_digits(subnet.lease_hours) + "','" +
                   two_digits(subnet.lease_minutes) + "','" + script_arg(subnet.routers) + "','" +
                   script_arg(subnet.domain_name) + "')\">Edit</a></td>\n");
        page_write("<td class=\"normal\"><a href=\"javascript:deleteSubnet('" + address + "','" + mask +
                   "')\">Delete</a></td>\n");
        page_write("<td class=\"normal\"><a href=\"dhcpRange.html?" + std::to_string(page_user_id()) + "&" + html(subnet.address) + "&" +
                   html(subnet.netmask) + "\">Range</a></td>\n</tr>\n");
    }
}

void gen_dhcprange(int count, char** words) {
    const dhcp_zone zone = zone_of(count, words);
    dhcp_config config;
    // The test for an empty list is also what allows front() to be called below.
    if (!read_zone_config(zone, config) || config.subnets.empty()) return;
    const std::string network = lookup_network_field(dhcp_paths().networks, zone.name, 'i');
    const std::string mask = lookup_network_field(dhcp_paths().networks, zone.name, 'm');
    // Routers, domain and lease time are those of the file's first subnet.
    const dhcp_subnet_record& first = config.subnets.front();
    // Days, hours and minutes without padding: 1 day, 2 hours and 3 minutes show as "1-2-3".
    const std::string lease = std::to_string(first.lease_days) + "-" + std::to_string(first.lease_hours) + "-" +
                              std::to_string(first.lease_minutes);
    for (const dhcp_subnet_record& subnet : config.subnets) {
        // Only subnets whose address and mask text equal the zone's entry in the networks file are
        // listed, so ranges left from an earlier address stay hidden.
        if (subnet.address != network || subnet.netmask != mask) continue;
        for (const dhcp_range_text& range : subnet.ranges) {
            print_row_start(1);
            print_cell_text("<td class=\"normal\">", html(range.first) + " - " + html(range.last));
            print_cell_text("<td class=\"normal\">", html(first.routers));
            print_cell_text("<td class=\"normal\">", html(first.domain_name));
            print_cell_text("<td class=\"normal\">", lease);
            page_write("<td class=\"normal\"><a href=\"javascript:deleteRange('" + script_arg(subnet.address) +
                       "', '" + script_arg(subnet.netmask) + "', '" + script_arg(range.first) + "','" +
                       script_arg(range.last) + "', '" + std::string(zone.key) + "')\">Delete</a></td>\n</tr>\n");
        }
    }
}

void gen_dhcp_fixed_address(int count, char** words) {
    const dhcp_zone zone = zone_of(count, words);
    dhcp_config config;
    if (!read_zone_config(zone, config)) return;
    int row = 0;
    for (const dhcp_host_record& host : config.hosts) {
        print_row_start(row++);
        print_cell_text("<td class=\"normal\">", html(host.mac));
        print_cell_text("<td class=\"normal\">", html(host.address));
        // The host's MAC address and address together identify the entry for the delete script,
        // and the zone key names the configuration it belongs to.
        page_write("<td class=\"normal\"><a href=\"javascript:deleteAddress('" + script_arg(host.mac) + "','" +
                   script_arg(host.address) + "', '" + std::string(zone.key) + "')\">Delete</a></td>\n</tr>\n");
    }
}

void gen_dhcp_live_log_subnet(int, char**) {
    // Nothing is printed when the status file has no such line. The larger files are read only
    // after this test.
    if (line_present(dhcp_paths().process_status, "DHCP_SERVER") == 0) return;
    dhcp_config config;
    if (!parse_dhcp_config(dhcp_paths().live_conf, config)) return;
    const lease_view view;
    constexpr std::string_view cell = "<td class=\"normal12\" valign=\"top\">";
    int row = 0;
    for (const dhcp_subnet_record& subnet : config.subnets) {
        std::string ranges;
        const std::uint32_t addresses = range_text(subnet, ranges, html_escape);
        std::uint32_t in_use = 0;
        std::string in_use_cell;
        for (const address_range& range : range_list(subnet)) {
            // The number and the listed addresses come from two separate passes, whose rules for
            // leases that are no longer counted differ.
            in_use += count_range_leases(view, subnet, range);
            for (const auto& [address, lease] : build_range_lease_table(view, subnet, range)) {
                if (!lease.in_use) continue;
                in_use_cell += html(lease.address) +
                               (view.is_fixed_host(lease.address, lease.mac) ? " ( Fixed Host )<br>"
                                                                            : " ( " + html(lease.mac) + " )<br>");
            }
        }
        print_row_start(row++);
        print_cell_text(cell, ranges);
        print_cell_text(cell, std::to_string(addresses));
        print_cell_text(cell, in_use_cell);
        // The minimum keeps the unsigned subtraction from wrapping: 10 addresses with 3 in use
        // leave 7, and the result cannot go below 0.
        print_cell_text(cell, std::to_string(addresses - std::min(in_use, addresses)));
        page_write("</tr>\n");
    }
}

void gen_dhcp_live_log_range(int count, char** words) {
    if (count < 5) return;
    dhcp_config config;
    if (!parse_dhcp_config(dhcp_paths().live_conf, config)) return;
    const std::string_view address = words[2];
    const std::string_view mask = words[3];
    // Stays empty when no subnet has exactly the address and mask text asked for. The page then
    // gets no rows, and the script receives " - " and 0.
    dhcp_subnet_record subnet;
    for (const dhcp_subnet_record& candidate : config.subnets) {
        if (candidate.address == address && candidate.netmask == mask) {
            subnet = candidate;
            break;
        }
    }
    const lease_view view;
    bool first_row = true;
    for (const address_range& range : range_list(subnet)) {
        for (const auto& [at, lease] : build_range_lease_table(view, subnet, range)) {
            if (!lease.in_use) continue;
            // The flag spans all ranges, so only the first row printed gets 0.
            print_row_start(first_row ? 0 : 1);
            first_row = false;
            page_write("<td class=\"normal12\"> " + html(lease.address) + "</td><td class=\"normal12\"> " +
                       html(lease.mac) + "</td>\n</tr>\n");
        }
    }
    std::string ranges;
    // These texts end up in a string inside a script element, not in an attribute, so script
    // escaping is used here without the HTML layer.
    const std::uint32_t addresses = range_text(subnet, ranges, js_escape);
    page_write("<script \"text/javascript\">populateValues('" + ranges + "','" + std::to_string(addresses) +
               "')</script>\n");
}

void gen_dhcp_live_log_fixed(int, char**) {
    std::optional<std::string> content = read_file_contents(dhcp_paths().live_fixed_hosts);
    if (!content) return;
    int row = 0;
    for (const std::string& line : split_lines(*content)) {
        std::vector<std::string> words = split_words(line);
        // Lines with fewer than two words are skipped before row advances, so they leave no gap in
        // the row numbering.
        if (words.size() < 2) continue;
        print_row_start(row++);
        page_write("<td class=\"normal12\" valign=\"top\"> " + html(words[0]) + " ( " + html(words[1]) +
                   " )</td>\n</tr>\n");
    }
}

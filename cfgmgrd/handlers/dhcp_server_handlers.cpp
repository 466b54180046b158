// The DHCP server's command handlers on the zone files, the fixed-host lists and the list of
// served zones.
#include "cfgmgrd/handlers/dhcp_server_handlers.h"

#include "cfgmgrd/handlers/dhcp_server.h"
#include "cfgmgrd/handlers/dhcp_server_zones.h"
#include "cfgmgrd/journal.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/text_lines.h"
#include "startScripts/interface_status.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* error = "ERROR";
constexpr const char* success = "SUCCESS";
constexpr const char* live_networks_path = "/var/run/networks";
constexpr const char* live_interface_path = "/var/run/interface";
constexpr const char* counter_path = "/var/config/dhcpval";
constexpr const char* served_zones_path = "/var/config/dhcpd_conf";
constexpr const char* scheduler_path = "/var/config/scheduler";
constexpr const char* server_fixed_hosts_path = "/var/run/dhcpd.fixedhosts";
constexpr std::string_view lease_update_job =
    "(ln -sf /bin/dhcpd-updleases /var/cron/cron.tenmins/dhcpd-updleases)";
constexpr int year_of_seconds = 31536000;
constexpr std::string_view lease_key = "max-lease-time";
constexpr std::string_view routers_key = "option routers";
// The blank at the end belongs to the key: without it "option domain-name-servers" would match as
// well.
constexpr std::string_view domain_key = "option domain-name ";
constexpr std::string_view name_servers_key = "option domain-name-servers";

// Backs the replies made by answer; each call replaces the text, so a returned pointer holds until
// the next one.
std::string reply;

const char* answer(std::string text) {
    reply = std::move(text);
    return reply.c_str();
}

// Hands out the two constants themselves. run_verb_then_restart compares the pointer with success,
// so an operation in its table has to return that constant and not a text that merely reads the
// same.
const char* result(bool ok) { return ok ? success : error; }

// A value written into a zone file: no blank, line break or character of the file's syntax.
bool zone_value_ok(std::string_view value) {
    return !value.empty() && value.find_first_of(" \t\r\n;{}\"#\\") == std::string_view::npos;
}

bool valid_subnet(std::string_view network, std::string_view mask) {
    return valid_host_ip(network) == 1 && netmask_to_prefix(mask) != 0;
}

std::optional<std::vector<std::string>> zone_lines(const dhcp_zone& zone) { return read_lines(zone.config); }

bool write_lines(const char* path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return replace_file_contents(path, text);
}

struct block_span {
    std::size_t open;   // the subnet line
    std::size_t close;  // the line that ends the block (lines.size() when there is none)
};

// The closing brace must be the first character of its line, as the writers here put it. The first
// such line ends the block, so blocks must not nest.
std::size_t block_end(const std::vector<std::string>& lines, std::size_t open) {
    std::size_t i = open + 1;
    while (i < lines.size() && !lines[i].starts_with("}")) ++i;
    return i;
}

// The block whose subnet line names exactly this network and mask.
std::optional<block_span> find_block(const std::vector<std::string>& lines, std::string_view network,
                                     std::string_view mask) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("subnet")) continue;
        std::string net, netmask;
        subnet_line_words(lines[i], net, netmask);
        if (net == network && netmask == mask) return block_span{i, block_end(lines, i)};
    }
    return std::nullopt;
}

// Takes out the subnet or host line, the inside and the closing line. The min is for a block
// without an end: close is then lines.size() and close + 1 would lie beyond it.
void erase_block(std::vector<std::string>& lines, const block_span& block) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(block.open),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(block.close + 1, lines.size())));
}

// A zone file and the block of the subnet that words 3 and 4 name.
struct zone_block {
    const dhcp_zone* zone;
    std::vector<std::string> lines;
    block_span block;

    // Both iterators are worked out anew from the stored indices. Inserting or erasing inside the
    // block makes close outdated, after which inside_begin still fits but inside_end does not.
    auto inside_begin() { return lines.begin() + static_cast<std::ptrdiff_t>(block.open + 1); }
    auto inside_end() { return lines.begin() + static_cast<std::ptrdiff_t>(block.close); }
    bool save() const { return write_lines(zone->config, lines); }
};

// Nothing when there are fewer words than needed, the zone file is missing or holds no such
// block.
std::optional<zone_block> load_block(const char* const* words, int count, int needed) {
    // Comes first because words 3 and 4 are read below; needed must therefore be at least 5.
    if (count < needed) return std::nullopt;
    const dhcp_zone& zone = zone_of(words[1]);
    std::optional<std::vector<std::string>> lines = zone_lines(zone);
    if (!lines) return std::nullopt;
    const std::optional<block_span> block = find_block(*lines, words[3], words[4]);
    if (!block) return std::nullopt;
    return zone_block{&zone, std::move(*lines), *block};
}

// Drops the journaled ranges of a subnet that is gone.
void forget_journaled_ranges(std::string_view zone_word, const std::string& network, const std::string& mask) {
    const std::string zone(zone_word);
    const char* const key[] = {"del", zone.c_str(), "range", network.c_str(), mask.c_str()};
    rewrite_running_config(5, key, key, journal_mode_delete);
}

// The settings a subnet set or edit writes: words 3..9.
struct subnet_settings {
    std::string network, mask;
    int lease = year_of_seconds;
    std::optional<std::string> router;  // nothing for "NULL" or an invalid address
    std::string domain;                 // empty for "NULL"
};

std::optional<subnet_settings> subnet_settings_of(const char* const* words, int count) {
    if (count < 10) return std::nullopt;
    subnet_settings settings;
    settings.network = words[3];
    settings.mask = words[4];
    if (!valid_subnet(settings.network, settings.mask)) return std::nullopt;
    // Unusable lease words do not refuse the request: "0", "0", "0" or a text gives -1 and the
    // default of 365 days stays.
    const int seconds = lease_seconds(words[5], words[6], words[7]);
    if (seconds != -1) settings.lease = seconds;
    const std::string_view router = words[8];
    // An invalid router is left out without an error, while an invalid domain refuses the whole
    // request: it is written between quotes, where a quote or line break would spoil the
    // statement.
    if (router != "NULL" && valid_host_ip(router) == 1) settings.router = std::string(router);
    const std::string_view domain = words[9];
    if (domain != "NULL") {
        if (!zone_value_ok(domain)) return std::nullopt;
        settings.domain = std::string(domain);
    }
    return settings;
}

// The lease, routers and domain-name lines of a block.
void append_settings_lines(std::vector<std::string>& block, const subnet_settings& settings) {
    // block_value_get finds these lines by the same keys. The domain line is written even when
    // empty, the router line only when there is one.
    block.push_back(std::string(lease_key) + " " + std::to_string(settings.lease) + ";");
    if (settings.router) block.push_back(std::string(routers_key) + " " + *settings.router + ";");
    block.push_back(std::string(domain_key) + "\"" + settings.domain + "\";");
}

// The zone's own name server: the address of its interface in the live interface rows.
std::string zone_name_server(const dhcp_zone& zone) {
    // Asks each listed device for its zone and keeps the last one that belongs to this zone. If no
    // address is found, two quotes take its place, so the option line still has a value.
    std::string_view device;
    for (std::string_view name : {"eth0", "eth1", "eth2", "ra0"}) {
        if (interface_zone_name(name) == std::string_view(zone.name)) device = name;
    }
    const std::string address = lookup_network_field(live_interface_path, device, 'i');
    return address == "ERROR" ? "\"\"" : address;
}

// Checks the form of the words alone; order and place within the subnet are dhcp_range_in_subnet's
// matter.
std::optional<address_range> range_of(const char* const* words, int count) {
    if (count < 7 || !valid_subnet(words[3], words[4])) return std::nullopt;
    if (valid_host_ip(words[5]) != 1 || valid_host_ip(words[6]) != 1) return std::nullopt;
    return address_range{words[5], words[6]};
}

// A fixed host's words 3 and 4: a MAC address of at least 17 hex digits and colons, and a valid
// address.
bool fixed_host_words_ok(const char* const* words, int count) {
    if (count < 5) return false;
    const std::string_view mac = words[3];
    // 17 is the length of six hex pairs with five colons between them.
    if (mac.size() < 17 || mac.find_first_not_of(":0123456789abcdefABCDEF") != std::string_view::npos) return false;
    return valid_host_ip(words[4]) == 1;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A fixed-host row "hostnameN mac address", the MAC compared without regard to case.
bool row_mac_is(const std::vector<std::string>& row, std::string_view mac) {
    return row.size() > 1 && lower(row[1]) == lower(mac);
}
bool row_address_is(const std::vector<std::string>& row, std::string_view address) {
    return row.size() > 2 && row[2] == address;
}

// True when the line holds the text as a whole word of an address (not inside a longer one).
bool holds_address_word(const std::string& line, std::string_view text) {
    const std::string haystack = lower(line), needle = lower(text);
    auto part_of_address = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':'; };
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        const bool starts = at == 0 || !part_of_address(haystack[at - 1]);
        const std::size_t end = at + needle.size();
        if (starts && (end == haystack.size() || !part_of_address(haystack[end]))) return true;
    }
    return false;
}

// A zone's fixed-host list and zone file, for a request whose words 3 and 4 are a well-formed
// fixed host.
struct fixed_host_files {
    const dhcp_zone* zone;
    std::vector<std::string> rows;
    std::vector<std::string> lines;

    // The list is written first; if that fails, the zone file stays as it was.
    bool save() const { return write_lines(zone->fixed_hosts, rows) && write_lines(zone->config, lines); }
};

std::optional<fixed_host_files> load_fixed_host_files(const char* const* words, int count) {
    if (!fixed_host_words_ok(words, count)) return std::nullopt;
    const dhcp_zone& zone = zone_of(words[1]);
    std::optional<std::vector<std::string>> rows = read_lines(zone.fixed_hosts);
    std::optional<std::vector<std::string>> lines = zone_lines(zone);
    if (!rows || !lines) return std::nullopt;
    return fixed_host_files{&zone, std::move(*rows), std::move(*lines)};
}

// Drops the host's lines from the server's fixed-host state, and lines too short to be one.
void forget_server_fixed_host(std::string_view mac, std::string_view address) {
    std::optional<std::vector<std::string>> lines = read_lines(server_fixed_hosts_path);
    // Without a state file there is nothing to forget. The result of writing it is not reported,
    // as the deletion is already stored by then.
    if (!lines) return;
    std::erase_if(*lines, [&](const std::string& line) {
        return line.size() <= 3 || holds_address_word(line, mac) || holds_address_word(line, address);
    });
    write_lines(server_fixed_hosts_path, *lines);
}

// The value of the block's line that begins with the key: the text after the key up to ';',
// without quotes.
const char* block_value_get(const char* const* words, int count, std::string_view key) {
    // "ERROR" means a malformed request or a missing zone file; an empty reply means that the
    // block or the line is not there, or that its value is empty.
    if (count < 5 || !valid_subnet(words[3], words[4])) return error;
    std::optional<std::vector<std::string>> lines = zone_lines(zone_of(words[1]));
    if (!lines) return error;
    const std::optional<block_span> block = find_block(*lines, words[3], words[4]);
    if (!block) return answer("");
    for (std::size_t i = block->open + 1; i < block->close; ++i) {
        const std::string& line = (*lines)[i];
        if (!line.starts_with(key)) continue;
        // After the domain key the rest is "lan"; with its quotes, which is cut at the semicolon
        // and then loses the quotes. After max-lease-time the rest begins with a blank, which the
        // last step removes: " 86400" becomes "86400".
        std::string value = line.substr(key.size());
        value = value.substr(0, value.find(';'));
        std::erase(value, '"');
        const std::size_t start = value.find_first_not_of(' ');
        return answer(start == std::string::npos ? "" : value.substr(start));
    }
    return answer("");
}

struct verb_operation {
    std::string_view verb;
    const char* (*operation)(const char* const*, int);
};

// Runs the operation of the request's verb and restarts the DHCP server when it succeeded; its
// reply, or "ERROR" for another verb.
const char* run_verb_then_restart(const char* const* words, int count, std::initializer_list<verb_operation> table) {
    if (count < 1) return error;
    for (const verb_operation& entry : table) {
        if (entry.verb != words[0]) continue;
        const char* done = entry.operation(words, count);
        if (done == success) restart_dhcp_server();
        return done;
    }
    return error;
}

// The whole text must be a number: "5x" leaves a rest, "-1" falls below 0 and a value too large
// for int is reported by ec. The limit itself is excluded, so "24" fails for the hours. out can
// change even when the result is false.
bool number_below(std::string_view text, int limit, int& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out < limit;
}

}  // namespace

// 1 day, 2 hours and 3 minutes: (24 + 2) * 60 + 3 = 1563 minutes, times 60 = 93780 seconds. The
// largest lease, 364 days 23:59, is 31535940 and fits an int. All zeros count as no lease and give
// -1.
int lease_seconds(std::string_view days, std::string_view hours, std::string_view minutes) {
    int d = 0, h = 0, m = 0;
    if (!number_below(days, 365, d) || !number_below(hours, 24, h) || !number_below(minutes, 60, m)) return -1;
    if (d == 0 && h == 0 && m == 0) return -1;
    return ((d * 24 + h) * 60 + m) * 60;
}

// A missing, empty or malformed file counts as 0, so numbering starts at 1. The bound of 1 << 30
// keeps the following increment within int.
int fixed_host_counter() {
    const std::optional<std::string> text = read_file_contents(counter_path);
    const std::vector<std::string> words = text ? split_words(*text) : std::vector<std::string>{};
    int value = 0;
    return !words.empty() && number_below(words[0], 1 << 30, value) ? value : 0;
}

// The new number is stored before anyone uses it, so a later failure skips a number rather than
// giving it out twice.
int raise_fixed_host_counter() {
    const int value = fixed_host_counter() + 1;
    return replace_file_contents(counter_path, std::to_string(value)) ? value : -1;
}

int dhcp_range_in_subnet(std::string_view network, std::string_view mask, std::string_view first,
                         std::string_view last) {
    if (!valid_subnet(network, mask)) return 0;
    const std::optional<std::uint32_t> low = address_value(first), high = address_value(last);
    if (!low || !high) return 0;
    const std::uint32_t net = *address_value(network) & *address_value(mask);
    const std::uint32_t broadcast = net | ~*address_value(mask);
    return *low >= net + 1 && *high <= broadcast && *low < *high ? 1 : 0;
}

int restart_dhcpd_directly() { return restart_dhcp_server_with("dhcpd_init"); }

// Reads the live networks file: a zone has one row for its network and mask and a second one, its
// name followed by "Interface", for the interface address.
const char* dhcp_subnet_get(const char* const* words, int count) {
    if (count < 4) return answer("");
    const dhcp_zone& zone = zone_of(words[1]);
    const std::string_view what = words[3];
    if (what == "subnet") return answer(lookup_network_field(live_networks_path, zone.name, 'i'));
    if (what == "mask") return answer(lookup_network_field(live_networks_path, zone.name, 'm'));
    if (what == "interface")
        return answer(lookup_network_field(live_networks_path, std::string(zone.name) + "Interface", 'i'));
    return answer("");
}

// The three operations change the zone file and the journal but restart nothing; whoever calls one
// of them directly has to restart the server for the change to take effect.
const char* dhcp_subnet_handler(const char* const* words, int count) {
    return run_verb_then_restart(words, count,
                                 {{"set", dhcp_subnet_set}, {"del", dhcp_subnet_delete}, {"edit", dhcp_subnet_edit}});
}

const char* dhcp_subnet_set(const char* const* words, int count) {
    const std::optional<subnet_settings> settings = subnet_settings_of(words, count);
    if (!settings) return error;
    const dhcp_zone& zone = zone_of(words[1]);
    std::optional<std::vector<std::string>> lines = zone_lines(zone);
    if (!lines) return error;
    // A zone serves one subnet: every block goes, and with it the ranges journaled for it.
    for (std::size_t i = 0; i < lines->size();) {
        if (!(*lines)[i].starts_with("subnet")) {
            ++i;
            continue;
        }
        std::string network, mask;
        subnet_line_words((*lines)[i], network, mask);
        forget_journaled_ranges(words[1], network, mask);
        // i stays where it is, because the line after the erased block has moved to this position.
        erase_block(*lines, {i, block_end(*lines, i)});
    }
    // The new block starts without ranges; dhcp_range_set adds them. Lines outside subnet blocks,
    // such as fixed hosts, are kept, and the block goes behind them.
    lines->push_back(dhcp_subnet_line(settings->network, settings->mask));
    append_settings_lines(*lines, *settings);
    lines->push_back(std::string(name_servers_key) + " " + zone_name_server(zone) + ";");
    lines->push_back("}");
    return result(write_lines(zone.config, *lines));
}

const char* dhcp_subnet_delete(const char* const* words, int count) {
    std::optional<zone_block> found = load_block(words, count, 5);
    if (!found) return error;
    erase_block(found->lines, found->block);
    if (!found->save()) return error;
    // The journal follows only after the file was written, so a failed write leaves the journaled
    // ranges in place.
    forget_journaled_ranges(words[1], words[3], words[4]);
    return success;
}

// Words 3 and 4 pick the block to edit, so network and mask cannot be changed here. Ranges and the
// name-server line are carried over, lease, router and domain come from the request, and any other
// line inside the block is dropped.
const char* dhcp_subnet_edit(const char* const* words, int count) {
    const std::optional<subnet_settings> settings = subnet_settings_of(words, count);
    if (!settings) return error;
    std::optional<zone_block> found = load_block(words, count, 10);
    if (!found) return error;
    std::vector<std::string> rewritten{found->lines[found->block.open]};
    std::optional<std::string> name_server;
    for (auto line = found->inside_begin(); line != found->inside_end(); ++line) {
        if (line->starts_with("range")) rewritten.push_back(*line);
        else if (line->starts_with(name_servers_key)) name_server = *line;
    }
    append_settings_lines(rewritten, *settings);
    if (name_server) rewritten.push_back(*name_server);
    rewritten.push_back("}");
    // The new lines go in at the old opening index, so the block keeps its place in the file. Only
    // lines is used after this, since close may no longer fit.
    erase_block(found->lines, found->block);
    found->lines.insert(found->lines.begin() + static_cast<std::ptrdiff_t>(found->block.open), rewritten.begin(),
                        rewritten.end());
    return result(found->save());
}

const char* dhcp_range_handler(const char* const* words, int count) {
    return run_verb_then_restart(words, count, {{"set", dhcp_range_set}, {"del", dhcp_range_delete}});
}

const char* dhcp_range_set(const char* const* words, int count) {
    const std::optional<address_range> range = range_of(words, count);
    if (!range) return error;
    std::optional<zone_block> found = load_block(words, count, 7);
    if (!found) return error;
    const std::string line = dhcp_range_line(*range);
    if (std::find(found->inside_begin(), found->inside_end(), line) != found->inside_end()) return error;
    const std::optional<address_range> whole = default_dhcp_range(words[3], words[4], whole_network_range);
    if (whole && line == dhcp_range_line(*whole)) return success;

    // The new range replaces the whole-network default and follows the block's other ranges.
    std::vector<std::string> inside(found->inside_begin(), found->inside_end());
    if (whole) std::erase(inside, dhcp_range_line(*whole));
    // Ends up one behind the last range: with ranges at 0 and 1 it is 2. Without ranges it stays 0
    // and the new line comes directly after the subnet line.
    std::size_t after = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i].starts_with("range")) after = i + 1;
    }
    inside.insert(inside.begin() + static_cast<std::ptrdiff_t>(after), line);
    // Replaces the inside as a whole. After the erase only inside_begin may be used, as it depends
    // on the opening index alone.
    found->lines.erase(found->inside_begin(), found->inside_end());
    found->lines.insert(found->inside_begin(), inside.begin(), inside.end());
    return result(found->save());
}

// The words are compared as text with the line dhcp_range_set would have written. A range that is
// not there leaves the block unchanged and the reply is still success.
const char* dhcp_range_delete(const char* const* words, int count) {
    std::optional<zone_block> found = load_block(words, count, 7);
    if (!found) return error;
    const std::string line = dhcp_range_line({words[5], words[6]});
    found->lines.erase(std::remove(found->inside_begin(), found->inside_end(), line), found->inside_end());
    return result(found->save());
}

// Does not go through run_verb_then_restart, because the two operations restart the server
// themselves and it would happen twice.
const char* dhcp_fixed_host_handler(const char* const* words, int count) {
    if (count < 1) return error;
    const std::string_view verb = words[0];
    if (verb == "set") return dhcp_fixed_host_add(words, count);
    if (verb == "del") return dhcp_fixed_host_delete(words, count);
    return error;
}

const char* dhcp_fixed_host_add(const char* const* words, int count) {
    std::optional<fixed_host_files> files = load_fixed_host_files(words, count);
    if (!files) return error;
    const std::string_view mac = words[3], address = words[4];
    std::vector<std::string>& rows = files->rows;
    std::vector<std::string>& lines = files->lines;
    for (const std::string& row_text : rows) {
        const std::vector<std::string> row = split_words(row_text);
        if (row_mac_is(row, mac)) return "ERROR:MAC Address is already assigned";
        if (row_address_is(row, address)) return "ERROR:IP Address is already assigned";
    }
    // Drawn after the search for duplicates, so a refused request uses up no number.
    const int number = raise_fixed_host_counter();
    if (number < 0) return error;
    // The name ties the row to its block: dhcp_fixed_host_delete takes it from the row and looks
    // for exactly the opening line written here, such as "host hostname7{".
    const std::string name = "hostname" + std::to_string(number);
    rows.push_back(name + " " + std::string(mac) + " " + std::string(address));
    lines.push_back("host " + name + "{");
    lines.push_back("hardware ethernet " + std::string(mac) + ";");
    lines.push_back("fixed-address " + std::string(address) + ";");
    lines.push_back("}");
    if (!files->save()) return error;
    restart_dhcp_server();
    return success;
}

const char* dhcp_fixed_host_delete(const char* const* words, int count) {
    std::optional<fixed_host_files> files = load_fixed_host_files(words, count);
    if (!files) return error;
    const std::string_view mac = words[3], address = words[4];
    std::vector<std::string>& rows = files->rows;
    std::vector<std::string>& lines = files->lines;
    // Both must match in the same row; a known MAC with another host's address finds nothing.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& text) {
        const std::vector<std::string> fields = split_words(text);
        return row_mac_is(fields, mac) && row_address_is(fields, address);
    });
    if (row == rows.end()) return error;
    // The host's block is the one of exactly its name: hostname1 is not hostname10.
    const std::string host_line = "host " + split_words(*row)[0] + "{";
    // The name had to be taken first, since erase invalidates row.
    rows.erase(row);
    const auto open = std::find(lines.begin(), lines.end(), host_line);
    if (open != lines.end()) {
        const auto at = static_cast<std::size_t>(open - lines.begin());
        erase_block(lines, {at, block_end(lines, at)});
    }
    if (!files->save()) return error;
    // Done between saving and restarting, so that the new server process starts without the
    // deleted host's lines.
    forget_server_fixed_host(mac, address);
    restart_dhcp_server();
    return success;
}

// Answers in seconds, the unit of the file, not in the days, hours and minutes that setting takes.
const char* dhcp_lease_time_get(const char* const* words, int count) { return block_value_get(words, count, lease_key); }

const char* dhcp_routers_get(const char* const* words, int count) { return block_value_get(words, count, routers_key); }

const char* dhcp_domain_name_get(const char* const* words, int count) {
    return block_value_get(words, count, domain_key);
}

const char* dhcp_server_status_handler(const char* const* words, int count) {
    if (count < 2) return error;
    const dhcp_zone& zone = zone_of(words[1]);
    const std::string_view verb = words[0];
    if (verb == "get") return line_present(served_zones_path, zone.name) == 1 ? "checked" : "";
    if (verb != "set") return error;
    // A missing word 3 or a text that does not begin with "enable" switches the zone off.
    const bool enable = count > 3 && std::string_view(words[3]).starts_with("enable");
    if (enable) {
        if (add_line_if_absent(served_zones_path, zone.name) != 1) return error;
        // If the job cannot be added, the scheduler file is written anew with this job as its sole
        // line.
        if (add_line_if_absent(scheduler_path, lease_update_job) != 1) {
            replace_file_contents(scheduler_path, std::string(lease_update_job) + "\n");
        }
    } else {
        if (delete_matching_lines(served_zones_path, zone.name) != 1) return error;
        // The lease-update job serves both zones: it goes with the last one.
        if (line_present(served_zones_path, lan_zone.name) != 1 && line_present(served_zones_path, wlan_zone.name) != 1)
            delete_matching_lines(scheduler_path, lease_update_job);
    }
    struct stat info {};
    // Makes sure the scheduler file is executable after a rewrite: 0644 becomes 0755, and the
    // other bits stay.
    if (::stat(scheduler_path, &info) == 0) ::chmod(scheduler_path, info.st_mode | 0111);
    restart_dhcp_server();
    return success;
}

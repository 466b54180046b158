// Zones, settings-file rows and markup shared by the network, firewall and VPN generators.
#include "web/pagefill/network_page_support.h"

#include "web/pagefill/pagefill.h"

#include "common/config_file.h"
#include "common/text_lines.h"

#include <climits>
#include <cstdlib>

// Reads page() afresh on each call, so the answer is meaningful once the model and the subnet flag
// have been loaded. This and wlan_bridged are never both true; without a WLAN both are false.
bool wlan_own_subnet() {
    return page().model.wlan == 1 && page().wifi_subnet_flag == 1;
}

bool wlan_bridged() {
    return page().model.wlan == 1 && page().wifi_subnet_flag == 0;
}

// Answers the opposite of network_name_shown for the same name. Names outside the two zones are
// shown, so a new optional zone needs a row here, in device_hidden and in network_name_shown.
bool zone_hidden(std::string_view name) {
    if (name == "WAN2" || name == "WAN2Interface") return page().model.wan_ports != 2;
    if (name == "WLAN" || name == "WLANInterface") return !wlan_own_subnet();
    return false;
}

// Works on device names where zone_hidden works on zone names; the two conditions must stay in
// step, or a zone and its device would disagree.
bool device_hidden(std::string_view device) {
    if (device == "eth2") return page().model.wan_ports != 2;
    if (device == "ra0") return !wlan_own_subnet();
    return false;
}

std::string_view lan_device() {
    return wlan_bridged() ? "br0" : "eth1";
}

std::string_view device_zone(std::string_view device) {
    if (device == "eth0") return "WAN1";
    if (device == "eth1" || device == "br0") return "LAN";
    if (device == "eth2") return "WAN2";
    if (device == "ra0" && page().wifi_subnet_flag == 1) return "WLAN";
    return {};
}

// The LAN cases are settled from the page state before the file is opened, so they succeed even
// when the mapping is missing. For other devices the first line containing the name decides: with
// "WAN1=eth0", device "eth0" yields "WAN1".
int mapped_interface_name(std::string_view device, std::string& out, const std::string& mapping_path) {
    if ((device == "br0" && wlan_bridged()) || (device == "eth1" && wlan_own_subnet())) {
        out = "LAN";
        return 0;
    }
    // An empty text is found at position 0 of any line, so without this test the first line of the
    // file would win.
    if (device.empty()) return -1;
    std::optional<std::vector<std::string>> lines = read_lines(mapping_path);
    if (!lines) return -1;
    for (const std::string& line : *lines) {
        if (line.find(device) == std::string::npos) continue;
        std::size_t equals = line.find('=');
        // A matching line without '=' ends the search with failure; later lines are not tried.
        if (equals == std::string::npos) return -1;
        out = line.substr(0, equals);
        return 0;
    }
    return -1;
}

// Every row returned has at least min_words entries, so callers may index below that number
// unchecked. With min_words 3, a line of two words is dropped and one of four is kept whole.
std::vector<std::vector<std::string>> file_rows(const std::string& path, std::size_t min_words, bool skip_comments) {
    std::vector<std::vector<std::string>> rows;
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return rows;
    for (const std::string& line : *lines) {
        // The '#' must be the first character; an indented one is treated as data.
        if (skip_comments && line.starts_with('#')) continue;
        std::vector<std::string> words = split_words(line);
        if (words.size() >= min_words) rows.push_back(std::move(words));
    }
    return rows;
}

std::vector<std::vector<std::string>> file_field_rows(const std::string& path, char separator,
                                                      std::size_t min_fields, bool skip_comments) {
    std::vector<std::vector<std::string>> rows;
    // A missing file becomes an empty list here, so the loop does not run. value_or returns the
    // vector by value, which keeps it alive for the whole loop.
    for (const std::string& line : read_lines(path).value_or(std::vector<std::string>{})) {
        if (skip_comments && line.starts_with('#')) continue;
        std::vector<std::string> fields = split_at(line, separator);
        if (fields.size() >= min_fields) rows.push_back(std::move(fields));
    }
    return rows;
}

std::string script_arg(std::string_view text) {
    // The order matters: a browser decodes the attribute's entities before it parses the script.
    // Escaped the other way round, a quote turned into an entity would come back as a bare quote
    // and end the string early.
    return html_escape(js_escape(text));
}

// The arguments are escaped but the function name is not. The single quotes are written raw, so
// the attribute around the call must use double quotes, as in call_link.
std::string script_call(std::string_view function, const std::vector<std::string>& args) {
    std::string call(function);
    call += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) call += ',';
        call += '\'' + script_arg(args[i]) + '\'';
    }
    return call + ')';
}

// Label and call go in as they stand, so the caller escapes them first. "return false" keeps the
// browser from following the "#".
std::string call_link(std::string_view label, std::string_view call) {
    return "<a href=\"#\" onclick=\"" + std::string(call) + "; return false;\">" + std::string(label) + "</a>";
}

namespace {

std::string url_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and the shift below would give a
        // negative index. As unsigned, a blank (0x20) becomes "%20".
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

// The fields are URL-encoded one by one, then the joined address is HTML-escaped, which turns each
// '&' into an entity. With user id 7, page "p.htm" and field "a b", the address is "p.htm?7&a%20b"
// once the browser has decoded it. The label is not escaped here.
std::string page_link(std::string_view label, std::string_view page_name, const std::vector<std::string>& fields) {
    std::string href = std::string(page_name) + "?" + std::to_string(page_user_id());
    for (const std::string& field : fields) href += "&" + url_encode(field);
    return "<a href=\"" + html_escape(href) + "\">" + std::string(label) + "</a>";
}

// Row and column are joined without a separator: prefix "fw", row 3, column 2 gives the id "fw32".
// Page scripts that look cells up must build the id the same way.
void print_named_cell(std::string_view prefix, int row, int column, std::string_view text) {
    page_write("<td id='" + std::string(prefix) + std::to_string(row) + std::to_string(column) +
               "' class=\"normal\"> ");
    page_write(text);
    page_write("</td>\n");
}

void print_static_cells() {
    page_write("<td colspan=\"2\" class=\"normal\"> Static</td>\n");
}

void print_row_end() {
    page_write("</tr>\n");
}

void print_page_argument(int count, char** words) {
    // Words 0 and 1 are the marker name and the keyword, so the first argument exists from count 3
    // on. page_write_value picks HTML or script escaping by whether a script element is open.
    if (count > 2) page_write_value(words[2]);
}

void print_option(std::string_view text) {
    // One escaped copy serves both the attribute and the visible text, so the submitted value
    // equals what the user sees. HTML allows the closing option tag to be left out.
    std::string escaped = html_escape(text);
    page_write("<option value=\"" + escaped + "\">" + escaped + "\n");
}

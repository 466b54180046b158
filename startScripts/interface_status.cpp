#include "startScripts/interface_status.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/text_lines.h"

#include <cstdio>

namespace {

// The blank-separated words of a line (of its first 255 bytes, as the rows are read).
std::vector<std::string> words_of(std::string_view line) { return split_fields(line, " \t"); }

std::optional<std::vector<std::string>> file_lines(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    return split_lines(*text);
}

// The words of the first line whose first word is the name and that has at least `needed`
// words; nothing when there is none or the file is missing.
std::optional<std::vector<std::string>> first_row_named(const std::string& path, std::string_view name,
                                                        std::size_t needed) {
    // A row of the name that is too short does not end the search; a later, longer one can still
    // match. The minimum must be at least 1, as the size test is what guards words[0].
    std::optional<std::vector<std::string>> lines = file_lines(path);
    if (!lines) return std::nullopt;
    for (const std::string& line : *lines) {
        std::vector<std::string> words = words_of(line);
        if (words.size() >= needed && words[0] == name) return words;
    }
    return std::nullopt;
}

// A value that fits one word of a blank-separated row.
bool row_word(std::string_view value) {
    // A blank inside a value would shift the columns after it, and a line break would start
    // another row.
    return !value.empty() && value.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string setting(const char* path, const char* key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

// A WAN whose address comes from its DHCP or PPPoE client.
bool wan_address_is_dynamic(const char* zone, const char* pppoe_path) {
    // Only the first letter counts, so "enable" passes and an empty value does not; either client
    // is enough.
    return setting(iface_files::dhcp_client, zone).starts_with('e') ||
           setting(pppoe_path, "pppoe_status").starts_with('e');
}

// The network objects that never collide with a new address of the zone.
bool passed_over(const model_record& model, std::string_view zone, std::string_view name) {
    if (model.wan_ports == 1 && (name == "WAN2" || name == "WAN2Interface")) return true;
    if (name == zone) return true;
    if (zone == "LAN") return name == "LANInterface";
    if (zone == "WLAN") return name == "WLANInterface";
    // For WAN1 the object WAN2 is passed over, but WAN2Interface is still compared; the WAN2 case
    // mirrors this.
    if (zone == "WAN1") return name == "WAN2" || name == "WAN1Interface";
    if (zone == "WAN2") return name == "WAN1" || name == "WAN2Interface";
    return false;
}

}  // namespace

const char* interface_zone_name(std::string_view name) {
    static constexpr std::pair<const char*, const char*> pairs[] = {
        {"eth1", "WAN1"}, {"eth0", "LAN"}, {"eth2", "WAN2"}, {"ra0", "WLAN"}};
    // Each pair is read both ways: "eth1" gives "WAN1" and "WAN1" gives "eth1". The results are
    // string literals, so the caller may keep the pointer.
    for (const auto& [device, zone] : pairs) {
        if (name == device) return zone;
        if (name == zone) return device;
    }
    return "";
}

std::optional<std::vector<interface_row>> read_interface_rows(const std::string& path) {
    std::optional<std::vector<std::string>> lines = file_lines(path);
    if (!lines) return std::nullopt;
    std::vector<interface_row> rows;
    for (const std::string& line : *lines) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> words = words_of(line);
        if (words.size() < 3) continue;
        rows.push_back({words[0], words[1], words[2]});
    }
    return rows;
}

std::optional<std::vector<alias_entry>> read_alias_rows(const std::string& path) {
    std::optional<std::vector<std::string>> lines = file_lines(path);
    if (!lines) return std::nullopt;
    std::vector<alias_entry> rows;
    for (const std::string& line : *lines) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> fields = split_fields(line, ":", 4);
        if (fields.size() < 4) continue;
        rows.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return rows;
}

int find_interface_row(const std::string& path, std::string_view name, std::string& address,
                       std::string& mask) {
    std::optional<std::vector<std::string>> row = first_row_named(path, name, 3);
    // The output arguments are written only on success, so the caller's values survive a -1.
    if (!row) return -1;
    address = (*row)[1];
    mask = (*row)[2];
    return 0;
}

int read_status_row(const std::string& path, std::string_view name, std::string& device,
                    std::string& address, std::string& mask, std::string& gateway) {
    std::optional<std::vector<std::string>> row = first_row_named(path, name, 5);
    if (!row) return -1;
    device = (*row)[1];
    address = (*row)[2];
    mask = (*row)[3];
    gateway = (*row)[4];
    return 0;
}

int interface_field(const std::string& path, std::string_view name, char letter, std::string& value) {
    std::size_t word = 0;
    switch (letter) {
        case 'i': word = 1; break;
        case 'p': word = 2; break;
        case 'm': word = 3; break;
        case 'g': word = 4; break;
        default: return -1;
    }
    std::optional<std::vector<std::string>> row = first_row_named(path, name, 1);
    if (!row || row->size() <= word) return -1;
    value = (*row)[word];
    return 0;
}

int update_interface_row(const std::string& path, std::string_view name, std::string_view address,
                         std::string_view mask) {
    if (!row_word(address) || !row_word(mask)) return -1;
    std::optional<std::string> text = read_file_contents(path);
    if (!text) {
        std::printf("Error opening %s file for reading\n", path.c_str());
        return -1;
    }
    std::string out;
    for (const std::string& line : split_lines(*text)) {
        std::vector<std::string> words = words_of(line);
        // A matching row is rebuilt from exactly three words, so further words on it are dropped.
        // When no row matches, the lines are written back unchanged and the result is still 0.
        if (words.size() >= 3 && words[0] == name)
            out += words[0] + " " + std::string(address) + " " + std::string(mask) + "\n";
        else
            out += line + "\n";
    }
    if (!replace_file_contents(path, out)) {
        std::printf("%s:%d: Unable to create temp file", __FILE__, __LINE__);
        return -1;
    }
    return 0;
}

int update_wan_status(const std::string& path, std::string_view device, std::string_view address,
                      std::string_view mask, std::string_view gateway) {
    if (!row_word(device) || !row_word(address) || !row_word(mask) || !row_word(gateway)) return -1;
    // A gateway that is no address is written as none.
    unsigned parts[4];
    const std::string gateway_word = parse_dotted_quad(gateway, parts) ? std::string(gateway) : "0.0.0.0";
    const std::string values = std::string(device) + " " + std::string(address) + " " + std::string(mask) +
                               " " + gateway_word + "\n";
    std::optional<std::vector<std::string>> old_lines = file_lines(path);
    // The file always holds one PREV row, then one CURR row: PREV is the old file's last CURR
    // row, or the new values when there is none.
    std::string previous = values;
    if (old_lines) {
        for (const std::string& line : *old_lines) {
            std::vector<std::string> words = words_of(line);
            if (words.size() >= 5 && words[0] == "CURR") previous = words[1] + " " + words[2] + " " + words[3] + " " + words[4] + "\n";
        }
    }
    const std::string out = "PREV " + previous + "CURR " + values;
    if (!replace_file_contents(path, out)) {
        if (old_lines)
            std::printf("%s:%d: Unable to create temp file", __FILE__, __LINE__);
        else
            std::printf("Error opening %s file for reading\n", path.c_str());
        return -1;
    }
    return 0;
}

int subnet_overlaps_interface(const model_record& model, std::string_view zone, std::string_view address,
                              std::string_view mask) {
    std::optional<std::vector<std::string>> lines = file_lines(iface_files::live_networks);
    if (!lines) return 0;
    const std::string network = network_address(address, mask);
    for (const std::string& line : *lines) {
        std::vector<std::string> words = words_of(line);
        if (words.size() < 2 || passed_over(model, zone, words[0])) continue;
        const std::string& name = words[0];
        const std::string& row_address = words[1];
        const std::string row_mask = words.size() > 2 ? words[2] : "";
        bool collides = (network == row_address && row_mask == mask) ||
                        (address == row_address && row_mask == "255.255.255.255");
        if (!collides) continue;
        // The client settings are read only after a clash is found. The prefix covers both WAN1
        // and WAN1Interface.
        if (name.starts_with("WAN1") && wan_address_is_dynamic("WAN1", iface_files::wan1_pppoe)) continue;
        if (name.starts_with("WAN2") && wan_address_is_dynamic("WAN2", iface_files::wan2_pppoe)) continue;
        return 1;
    }
    return 0;
}

// IP aliases of the devices: the rows "device:0:address:mask" of the alias file, the alias
// raised or taken down, and the administrator-port accepts of each alias network.
#include "cfgmgrd/handlers/interfaces.h"

#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/network/firewall_boot_builders.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/runner.h"
#include "common/text_lines.h"
#include "startScripts/interface_status.h"
#include "startScripts/user_interface_network.h"

#include <string>
#include <string_view>

namespace {

bool is(const char* word, std::string_view text) { return std::string_view(word) == text; }

// eth0 and br0 are one LAN: the renumbering writes either name into the rows.
std::string_view device_group(std::string_view device) { return device == "br0" ? "eth0" : device; }

// The alias rows of the device (lines not beginning with '#'), up to the line at stop.
int alias_count(const std::vector<std::string>& lines, std::string_view device, std::size_t stop) {
    int count = 0;
    for (std::size_t i = 0; i < lines.size() && i < stop; ++i)
        if (!lines[i].starts_with('#') && split_at(lines[i], ':')[0] == device) ++count;
    return count;
}

// The line of the alias with this device (group), address and mask, whatever its number; the
// line count when there is none.
std::size_t alias_line(const std::vector<std::string>& lines, std::string_view device, std::string_view address,
                       std::string_view mask) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with('#')) continue;
        const std::vector<std::string> f = split_at(lines[i], ':');
        if (f.size() == 4 && device_group(f[0]) == device_group(device) && f[2] == address && f[3] == mask) return i;
    }
    return lines.size();
}

// The device and number form the alias name, so eth0 and 1 give eth0:1.
void alias_command(const char* device, int number, const char* address, const char* mask, const char* state) {
    run_command({"/bin/ifconfig", std::string(device) + ":" + std::to_string(number), address, "netmask", mask, state}, quiet());
}

void copy_aliases_to_run() {
    // The live file becomes a full copy of the configured one; when that cannot be read the live
    // file keeps its content.
    if (std::optional<std::string> text = read_file_contents(iface_files::config_aliases))
        replace_file_contents(iface_files::live_aliases, *text);
}

// The words go into a ':'-separated row and reach ifconfig as its positional words: an alias
// device, a usable host address and a contiguous mask.
bool alias_words_ok(const char* const* words) {
    const std::string_view device(words[3]);
    if (device != "eth0" && device != "eth1" && device != "eth2" && device != "br0" && device != "ra0") return false;
    return host_address_and_mask(words[4], words[5]);
}

}  // namespace

// The first word of each line names a network object, and a name that lookup_network does not find
// is passed over. An unreadable list counts as not covering the network.
int admin_network_covers(std::string_view, std::string_view network) {
    auto names = read_lines(admin_networks_path);
    if (!names) return 0;
    for (const std::string& line : *names) {
        const std::vector<std::string> words = split_words(line);
        network_record object;
        if (!words.empty() && lookup_network(words[0], object) == 1 && network_address(object.address, object.mask) == network)
            return 1;
    }
    return 0;
}

void alias_subnet_admin_rules(std::string_view device, std::string_view address, std::string_view mask, int mode) {
    const std::string network = network_address(address, mask);
    std::optional<std::vector<alias_entry>> rows = read_alias_rows(iface_files::config_aliases);
    if (!rows) return;
    int same_network = 0;
    for (const alias_entry& row : *rows)
        if (network_address(row.address, row.mask) == network) ++same_network;
    if (same_network == 0 && mode == 0) {
        // The call with 0 is the one used alone below to take the accepts away; running it before
        // the call with 1 keeps them from being entered twice.
        alias_admin_port_rules(0, address, mask);
        alias_admin_port_rules(1, address, mask);
    } else if (same_network == 1 && mode == 1 && admin_network_covers(device, network) == 0) {
        alias_admin_port_rules(0, address, mask);
    }
}

const char* interface_alias_handler(const char* const* words, int count) {
    const bool set = is(words[0], "set");
    if (count != 6 || (!set && !is(words[0], "del"))) return "ERROR";
    if (!alias_words_ok(words)) return "ERROR";
    const char* device = words[3];
    const char* address = words[4];
    const char* mask = words[5];
    std::optional<std::vector<std::string>> lines = read_lines(iface_files::config_aliases);
    if (!lines) return "ERROR";
    // A refused request leaves the administrator rules of the other aliases alone.
    const std::size_t at = alias_line(*lines, device, address, mask);
    const bool present = at < lines->size();
    if (set) {
        if (present) return "ERROR";
        const int number = alias_count(*lines, device, lines->size());
        alias_subnet_admin_rules(device, address, mask, 0);
        if (add_line_if_absent(iface_files::config_aliases, std::string(device) + ":0:" + address + ":" + mask) != 1)
            return "ERROR";
        copy_aliases_to_run();
        alias_command(device, number, address, mask, "up");
        return "SUCCESS";
    }
    if (!present) return "ERROR";
    const int number = alias_count(*lines, device, at);
    alias_subnet_admin_rules(device, address, mask, 1);
    // Only the matching row goes.
    lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(at));
    std::string text;
    for (const std::string& line : *lines) text += line + "\n";
    if (!replace_file_contents(iface_files::config_aliases, text)) return "ERROR";
    copy_aliases_to_run();
    alias_command(device, number, address, mask, "down");
    return "SUCCESS";
}

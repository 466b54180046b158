#include "startScripts/user_interface_network.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/ipv4.h"
#include "common/runner.h"
#include "common/text_lines.h"
#include "common/time_scale.h"
#include "startScripts/interface_status.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* ifconfig_program = "/bin/ifconfig";
constexpr const char* brctl_program = "/bin/brctl";
constexpr const char* route_program = "/bin/route";
constexpr const char* bridge = "br0";
constexpr const char* lan_port = "eth0";
constexpr const char* wlan_port = "ra0";
constexpr const char* wifi_mac_path = "/var/run/wifi-mac";
constexpr const char* default_wifi_mac = "wifi-mac=FF:FF:FF:FF:FF:FF";
constexpr std::size_t wifi_ind_subnet_max = 32;
constexpr const char* admin_ports[] = {"80", "2222", "5000"};

run_options quiet() {
    run_options options;
    options.discard_output = true;
    return options;
}

// The result is dropped, so a failing step, such as removing a bridge that is not there, does not
// stop the steps after it.
void run_quietly(const std::vector<std::string>& argv) { run_command(argv, quiet()); }

// What a command prints, through a private temporary file (no fixed name another process could
// plant a link at). Empty when the command cannot run.
std::string captured_output(const std::vector<std::string>& argv) {
    char path[] = "/var/tmp/captureXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    run_options to_file;
    to_file.stdout_path = path;
    run_command(argv, to_file);
    std::string text = read_file_contents(path).value_or("");
    unlink(path);
    return text;
}

// Four decimal numbers 0..255 joined by dots and nothing else: a value that may stand in
// ifconfig's positional words ("-promisc" or "down" there would change what it does).
bool quad(std::string_view text) {
    unsigned parts[4];
    return parse_dotted_quad(text, parts);
}

void address_command(std::string_view device, std::string_view address, std::string_view mask,
                     const char* state) {
    if (!quad(address) || !quad(mask)) return;
    run_quietly({ifconfig_program, std::string(device), std::string(address), "netmask", std::string(mask), state});
}

void address_up(std::string_view device, std::string_view address, std::string_view mask) {
    address_command(device, address, mask, "up");
}

void address_down(std::string_view device, std::string_view address, std::string_view mask) {
    address_command(device, address, mask, "down");
}

void alias_command(std::string_view device, std::string_view number, std::string_view address,
                   std::string_view mask, const char* state) {
    address_command(std::string(device) + ":" + std::string(number), address, mask, state);
}

void brctl(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{brctl_program};
    argv.insert(argv.end(), args);
    run_quietly(argv);
}

void ports_command(const char* address, const char* state) {
    for (const char* port : {lan_port, wlan_port}) {
        std::vector<std::string> argv{ifconfig_program, port};
        if (address != nullptr) argv.emplace_back(address);
        argv.emplace_back(state);
        run_quietly(argv);
    }
}

std::string setting(const char* path, const char* key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

const char* alias_file(bringup_pass pass) {
    return pass == bringup_pass::boot ? iface_files::config_aliases : iface_files::live_aliases;
}

// A WAN port that takes its address from the address table: neither its DHCP client nor its
// PPPoE client is used. Its status file gets the row, with the gateway of "/var/run/def_gateway".
struct wan_port {
    const char* device;
    const char* zone;
    const char* pppoe_path;
    const char* status_path;
};

constexpr wan_port wan_ports[] = {
    {"eth1", "WAN1", iface_files::wan1_pppoe, iface_files::wan1_status},
    {"eth2", "WAN2", iface_files::wan2_pppoe, iface_files::wan2_status},
};

bool configure_wan(const wan_port& wan, const interface_row& row) {
    // Both settings must read exactly "disable"; an empty or other value counts as a client in
    // use, and the port is left alone.
    if (setting(iface_files::dhcp_client, wan.zone) != "disable" || setting(wan.pppoe_path, "pppoe_status") != "disable")
        return false;
    run_quietly({ifconfig_program, wan.device, "down"});
    address_up(row.device, row.address, row.mask);
    std::string gateway = setting(iface_files::wan_gateways, wan.zone);
    // update_wan_status refuses an empty word, so without this the status file would not be
    // updated.
    if (gateway.empty()) gateway = "0.0.0.0";
    update_wan_status(wan.status_path, wan.device, row.address, row.mask, gateway);
    return true;
}

// The LAN port and the WLAN radio of a WLAN model, by the WLAN's subnet mode.
bool configure_wlan_model_lan(const interface_row& row, const std::string& mode) {
    if (mode == "enable" && row.device == wlan_port) {
        // The bridge exists while ifconfig lists it.
        if (captured_output({ifconfig_program}).find("br0") != std::string::npos) bridge_lan_down();
        address_up(row.device, row.address, row.mask);
    } else if (mode == "enable" && row.device == lan_port) {
        address_up(row.device, row.address, row.mask);
    } else if (mode == "disable" && row.device == lan_port) {
        lan_ports_down();
        bridge_lan_up(row.address, row.mask);
    } else {
        return false;
    }
    store_wifi_mac();
    return true;
}

void refresh_bringup_state(bringup_state& state) {
    init_model_info(state.model);
    // Without WLAN the two subnet fields keep their earlier values, so code that uses them also
    // has to test model.wlan.
    if (state.model.wlan != 1) return;
    std::string mode = "disable";
    get_config_value(iface_files::wifi_ap, "wifi-ind-subnet", mode);
    state.wifi_ind_subnet = mode.substr(0, wifi_ind_subnet_max);
    state.independent_wlan = state.wifi_ind_subnet.starts_with('e');
}

// The lines of a text, each with its newline when it has one.
std::vector<std::string> lines_with_newlines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

}  // namespace

bringup_state& current_bringup_state() {
    // Built on the first call and shared from then on. Only the model is filled here; the WLAN
    // fields wait for refresh_bringup_state.
    static bringup_state state = [] {
        bringup_state fresh;
        init_model_info(fresh.model);
        return fresh;
    }();
    return state;
}

int configure_interface(std::string_view device, bringup_pass pass) {
    std::optional<std::vector<interface_row>> rows = read_interface_rows(iface_files::interface_table);
    if (!rows) return -1;
    const bringup_state& state = current_bringup_state();
    for (const interface_row& row : *rows) {
        if (row.device != device) continue;
        // eth0 takes its address directly at boot, and at runtime on a model without WLAN. At
        // runtime with WLAN it may have to join the bridge, which configure_wlan_model_lan
        // decides.
        if (row.device == lan_port && (pass == bringup_pass::boot || state.model.wlan != 1)) {
            address_up(row.device, row.address, row.mask);
            // Comes after the address, since the kernel accepts a gateway only when it can be
            // reached through a configured interface.
            if (pass == bringup_pass::boot) add_default_gateway();
            return 1;
        }
        if (pass == bringup_pass::boot) continue;
        if (state.model.wlan == 1 && configure_wlan_model_lan(row, state.wifi_ind_subnet)) return 1;
        for (const wan_port& wan : wan_ports)
            if (row.device == wan.device && configure_wan(wan, row)) return 1;
    }
    return 0;
}

int reinit_interface(std::string_view device, bringup_pass pass) {
    bringup_state& state = current_bringup_state();
    refresh_bringup_state(state);
    configure_interface(device, pass);
    const bool runtime = pass == bringup_pass::runtime;
    // A runtime call for a WAN port ends here, before any alias is touched.
    if (runtime && (device == "eth2" || device == "eth1")) return 0;

    const bool wlan = state.model.wlan == 1;
    if (runtime && wlan) {
        // Lowering has to come before renumbering: it finds the running aliases by the device and
        // number in the configured file, and renumbering rewrites both, turning eth0 rows into br0
        // rows.
        if (!state.independent_wlan) lower_bridged_aliases(bridge);
        renumber_interface_aliases();
    }
    const bool wlan_subnet = state.wifi_ind_subnet == "enable";
    if (!wlan || wlan_subnet) {
        raise_interface_aliases(lan_port, pass);
        if (wlan) raise_interface_aliases(wlan_port, pass);
    } else {
        raise_interface_aliases(bridge, pass);
    }
    if (runtime && wlan) wlan_alias_admin_rules(wlan_subnet ? 1 : 0);
    if (!runtime) {
        raise_interface_aliases("eth1", pass);
        raise_interface_aliases("eth2", pass);
    }
    return 0;
}

int raise_interface_aliases(std::string_view device, bringup_pass pass) {
    std::optional<std::vector<alias_entry>> rows = read_alias_rows(alias_file(pass));
    if (!rows) return -1;
    // Numbers count the matching rows from 0 and ignore the number in the file: rows eth0:3,
    // eth1:0 and eth0:7 raise eth0:0 and eth0:1 for eth0.
    int number = 0;
    for (const alias_entry& row : *rows)
        if (row.device == device) alias_command(device, std::to_string(number++), row.address, row.mask, "up");
    return 0;
}

int renumber_interface_aliases() {
    std::optional<std::string> text = read_file_contents(iface_files::config_aliases);
    if (!text) {
        // Emptied so that a later runtime raise does not bring up aliases from an old list.
        replace_file_contents(iface_files::live_aliases, "");
        return -1;
    }
    const bringup_state& state = current_bringup_state();
    const bool wlan = state.model.wlan == 1;
    const bool independent_wlan = wlan && state.independent_wlan;
    // Applied to eth0 and br0 rows alike, so a change of WLAN mode moves the LAN aliases over in
    // either direction.
    const char* lan_device = wlan && !state.independent_wlan ? bridge : lan_port;
    int wan1_number = 0, lan_number = 0, wan2_number = 0, wlan_number = 0;
    std::vector<std::string> lines = lines_with_newlines(*text);
    std::string out;
    for (const std::string& line : lines) {
        // Rows of a port not in use are copied as they are and take no number.
        if ((line.starts_with("ra0") && !independent_wlan) || (line.starts_with("eth2") && state.model.wan_ports == 1)) {
            out += line;
            continue;
        }
        std::string cut = line.substr(0, line.find('\n'));
        std::vector<std::string> fields = split_fields(cut, ":", 4);
        // A line with fewer than four fields, such as a blank one, is dropped from both files.
        if (fields.size() < 4) continue;
        const std::string& device = fields[0];
        auto renumbered = [&](const std::string& name, int& counter) {
            out += name + ":" + std::to_string(counter++) + ":" + fields[2] + ":" + fields[3] + "\n";
        };
        if (device == "eth1")
            renumbered(device, wan1_number);
        else if (device == "eth0" || device == "br0")
            renumbered(lan_device, lan_number);
        else if (device == "eth2")
            renumbered(device, wan2_number);
        else if (device == "ra0")
            renumbered(device, wlan_number);
        else
            out += line;
    }
    replace_file_contents(iface_files::live_aliases, out);
    if (!lines.empty()) replace_file_contents(iface_files::config_aliases, out);
    return 0;
}

int lower_bridged_aliases(std::string_view device) {
    if (device != bridge) return 0;
    std::optional<std::vector<alias_entry>> rows = read_alias_rows(iface_files::config_aliases);
    if (!rows) return -1;
    for (const alias_entry& row : *rows) {
        if (row.device != lan_port && row.device != wlan_port) continue;
        alias_command(row.device, row.number, row.address, row.mask, "down");
        scaled_sleep(1);
    }
    return 0;
}

void wlan_alias_admin_rules(int mode) {
    std::optional<std::vector<alias_entry>> rows = read_alias_rows(iface_files::config_aliases);
    if (!rows) return;
    std::set<std::string> networks;
    for (const alias_entry& row : *rows) {
        if (row.device != wlan_port || !networks.insert(network_address(row.address, row.mask)).second) continue;
        // Deleting first keeps repeated passes from stacking the same rule; with mode 0 the
        // deletion is all that happens.
        alias_admin_port_rules(0, row.address, row.mask);
        if (mode != 0) alias_admin_port_rules(1, row.address, row.mask);
    }
}

void alias_admin_port_rules(int mode, std::string_view address, std::string_view mask) {
    const std::string source = std::string(address) + "/" + std::string(mask);
    for (const char* port : admin_ports) {
        // Add and delete share one argument list because -D removes a rule only when its whole
        // specification matches. Deleting an absent rule fails, so that output is discarded.
        std::vector<std::string> argv{iptables_program, mode != 0 ? "-A" : "-D", fw_chain::ADMIN_PORTS_INPUT,
                                      "-s", source, "-p", "tcp", "--dport", port, "-j", fw_chain::LOGADMIN_INPUT};
        if (mode != 0)
            run_command(argv);
        else
            run_quietly(argv);
    }
}

void bridge_lan(std::string_view address, std::string_view mask, int mode) {
    if (mode == 0) {
        // The bridge must exist before ports can join it. The ports give up their addresses, and
        // the LAN address goes on br0 last.
        brctl({"addbr", bridge});
        brctl({"setfd", bridge, "5"});
        ports_command("0.0.0.0", "up");
        brctl({"addif", bridge, lan_port});
        brctl({"addif", bridge, wlan_port});
        address_up(bridge, address, mask);
    } else if (mode == 1) {
        ports_command("0.0.0.0", "down");
        address_down(bridge, address, mask);
    }
}

void bridge_lan_up(std::string_view address, std::string_view mask) { bridge_lan(address, mask, 0); }

void bridge_lan_down() {
    // brctl refuses to delete a bridge that is still up, so br0 goes down first and delbr comes
    // last.
    run_quietly({ifconfig_program, bridge, "down"});
    brctl({"delif", bridge, lan_port});
    brctl({"delif", bridge, wlan_port});
    lan_ports_down();
    brctl({"delbr", bridge});
}

void lan_ports_down() { ports_command(nullptr, "down"); }

void lan_readdress(std::string_view zone, int mode, int action) {
    if (!zone.starts_with("LAN")) return;
    std::vector<std::string_view> devices;
    if (mode == 0) devices = {lan_port};
    if (mode == 1) devices = {lan_port, wlan_port};
    if (mode == 2) devices = {bridge};
    if (devices.empty()) return;
    std::optional<std::vector<interface_row>> rows = read_interface_rows(iface_files::interface_table);
    if (!rows) return;
    for (const interface_row& row : *rows) {
        if (std::find(devices.begin(), devices.end(), row.device) == devices.end()) continue;
        if (action == 0) address_up(row.device, row.address, row.mask);
        if (action == 1) address_down(row.device, row.address, row.mask);
        // The action doubles as bridge_lan's mode: 0 builds the bridge, 1 takes it down without
        // deleting it, other values do nothing.
        if (mode == 2) bridge_lan(row.address, row.mask, action);
    }
}

std::string wifi_mac_text(std::string_view first_line) {
    constexpr std::string_view marker = "HWaddr ";
    // For "ra0 Link encap:Ethernet HWaddr 00:11:22:33:44:55" the text after the marker gives
    // "wifi-mac=00:11:22:33:44:55"; a line without the marker gives the default.
    std::size_t at = first_line.find(marker);
    if (at == std::string_view::npos) return default_wifi_mac;
    return "wifi-mac=" + std::string(first_line.substr(at + marker.size()));
}

int store_wifi_mac() {
    std::string first_line;
    std::vector<std::string> lines = split_lines(captured_output({ifconfig_program, wlan_port}));
    if (!lines.empty()) first_line = lines.front();
    replace_file_contents(wifi_mac_path, wifi_mac_text(first_line));
    return 1;
}

int add_default_gateway() {
    std::vector<std::string> argv{route_program, "add", "default", "gw"};
    // An absent gateway leaves the command without one; it fails harmlessly.
    std::string gateway = setting(iface_files::lan_gateway, "LAN");
    if (!gateway.empty()) argv.push_back(gateway);
    run_quietly(argv);
    return 0;
}

// Linux interface names have at most 15 characters, and a slash or leading dot could point the
// path elsewhere. A refused name gives 0; an accepted one gives 1 even when the file cannot be
// opened or written.
int enable_proxy_arp(std::string_view device) {
    // The name becomes a path component below /proc.
    if (device.empty() || device.size() > 15 || device.find('/') != std::string_view::npos || device[0] == '.')
        return 0;
    const std::string path = "/proc/sys/net/ipv4/conf/" + std::string(device) + "/proxy_arp";
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t written = write(fd, "1\n", 2);
        (void)written;
        close(fd);
    }
    return 1;
}

int apply_proxy_arp_config() {
    std::optional<std::string> text = read_file_contents(iface_files::proxy_arp_status);
    if (!text) return -1;
    for (const std::string& line : split_lines(*text)) {
        std::vector<std::string> words = split_fields(line, " \t", 2);
        // Only "enable" rows act; a row with another word leaves the kernel setting as it is.
        if (words.size() == 2 && words[1] == "enable") enable_proxy_arp(words[0]);
    }
    return 1;
}

// Ethernet ports: the link speed and duplex through mii-diag, and the MTU of the WAN ports
// through ifconfig, each recorded in a settings file that the boot scripts apply again.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/startup.h"
#include "common/config_file.h"
#include "common/model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* mii_config_path = "/var/config/mii-config";
constexpr const char* ether_mtu_path = "/var/config/ether_mtu";
constexpr const char* mii_tool = "/sbin/mii-diag";

constexpr std::array<std::string_view, 8> port_speeds = {
    "auto", "100baseT4", "100baseTx", "100baseTx-FD", "100baseTx-HD", "10baseT", "10baseT-FD", "10baseT-HD"};

constexpr unsigned largest_wan2_mtu = 1500;

const char* speed_usage() {
    static const std::string usage = [] {
        std::string text = "Usage: set mii speed <eth0/eth1/eth2> <speed>\r\n Possible values for speed are\r\n";
        for (std::string_view speed : port_speeds) text.append(" \t").append(speed).append("\r\n");
        return text;
    }();
    return usage.c_str();
}

// The device of a port word; "br0" stands for the LAN port eth1.
std::optional<std::string> port_device(std::string_view port) {
    if (port == "eth0" || port == "eth1" || port == "eth2") return std::string(port);
    if (port == "br0") return "eth1";
    return std::nullopt;
}

// The MTU as a number: decimal digits only.
std::optional<unsigned long> mtu_value(std::string_view text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Takes the port down, sets its MTU and brings it up again; the MTU is recorded whatever
// ifconfig did.
const char* apply_mtu(const std::string& device, std::string_view mtu) {
    if (!mtu_value(mtu)) return "ERROR";
    run_command({"ifconfig", device, "down"}, quiet());
    run_command({"ifconfig", device, "mtu", std::string(mtu)}, quiet());
    run_command({"ifconfig", device, "up"}, quiet());
    return set_config_value(ether_mtu_path, device + "-mtu", mtu) == 1 ? "SUCCESS" : "ERROR";
}

}  // namespace

// <verb> mii speed <port> <speed>
const char* mii_config_handler(const char* const* words, int count) {
    if (count != 5) return speed_usage();
    const std::optional<std::string> device = port_device(words[3]);
    const std::string_view speed = words[4];
    if (!device || std::find(port_speeds.begin(), port_speeds.end(), speed) == port_speeds.end()) return speed_usage();
    const std::vector<std::string> argv = speed == "auto" ? std::vector<std::string>{mii_tool, *device, "-r"}
                                                          : std::vector<std::string>{mii_tool, *device, "-F", std::string(speed)};
    if (run_command(argv, quiet()) != 0) return "ERROR";
    return set_config_value(mii_config_path, "speed-" + *device, speed) == 1 ? "SUCCESS" : "ERROR";
}

// set ether-mtu <port> <mtu>: the WAN ports only, eth0 on every model and eth2 (at most 1500)
// on two-WAN models.
const char* ether_mtu_handler(const char* const* words, int count) {
    init_model_info(main_model_info);
    if (count < 4 || std::string_view(words[0]) != "set") return "ERROR";
    const std::string_view port = words[2];
    const std::string_view mtu = words[3];
    if (main_model_info.wan_ports == 1) return port == "eth0" ? apply_mtu("eth0", mtu) : "ERROR";
    if (main_model_info.wan_ports != 2) return "SUCCESS";
    if (port == "eth0") return apply_mtu("eth0", mtu);
    if (port == "eth2") {
        const std::optional<unsigned long> value = mtu_value(mtu);
        return value && *value <= largest_wan2_mtu ? apply_mtu("eth2", mtu) : "ERROR";
    }
    return port == "eth1" ? "ERROR" : "SUCCESS";
}

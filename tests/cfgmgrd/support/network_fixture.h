// Shared set-up of the network tests in a sandbox: the chain tree and the object files, and
// for tests that call the builders in process the model they read.
#pragma once

#include "cfgmgrd/startup.h"
#include "common/iptables_chains.h"
#include "common/runner.h"
#include "tests/support/file_text.h"
#include "tests/support/iptables_rules.h"

#include <string>
#include <vector>

namespace nettest {

using file_text::read_file;
using file_text::write_file;
using iptables_rules::of_chain;

// Networks and services used across the tests.
inline constexpr const char* networks =
    "LAN 192.168.1.0 255.255.255.0\n"
    "LANInterface 192.168.1.1 255.255.255.255\n"
    "WLAN 192.168.2.0 255.255.255.0\n"
    "WLANInterface 192.168.2.1 255.255.255.255\n"
    "WAN1 198.51.100.0 255.255.255.0\n"
    "WAN1Interface 198.51.100.2 255.255.255.255\n"
    "WAN2 192.0.2.0 255.255.255.0\n"
    "WAN2Interface 192.0.2.2 255.255.255.255\n"
    "Any 0.0.0.0 0.0.0.0\n"
    "srv1 10.0.0.1 255.255.255.255\n"
    "srv2 10.0.0.2 255.255.255.255\n"
    "srv3 10.0.0.3 255.255.255.255\n"
    "pub 203.0.113.7 255.255.255.255\n";
inline constexpr const char* services =
    "web tcp 1:65535 80\n"
    "web81 tcp 1:65535 81\n"
    "dns tcp/udp 1:65535 53\n"
    "ping icmp 8 0\n"
    "all any 0 0\n"
    "range tcp 1:65535 1000-2000\n"
    "tunnel esp 300 1\n"
    "gre gre 0 0\n";

inline void write_objects() {
    write_file("/var/config/networks", networks);
    write_file("/var/config/services", services);
}

// The in-process model the builders read.
inline void set_model(int wan_ports, int wlan) {
    main_model_info = {};
    main_model_info.wan_ports = static_cast<unsigned char>(wan_ports);
    main_model_info.wlan = static_cast<unsigned char>(wlan);
}

// The chain tree in place and the objects written.
inline void set_up_objects() {
    iptables_base_setup();
    write_objects();
}

// The same, with an in-process model of the given features.
inline void set_up(int wan_ports = 1, int wlan = 0) {
    set_up_objects();
    set_model(wan_ports, wlan);
}

// A device of the sandbox (one end of a veth pair, both ends up), with an address when given
// as "address/prefix".
inline void veth_device(const std::string& device, const std::string& address = "") {
    run_options quiet;
    quiet.discard_output = true;
    run_command({"ip", "link", "add", device, "type", "veth", "peer", "name", device + "-peer"}, quiet);
    if (!address.empty()) run_command({"ip", "addr", "add", address, "dev", device}, quiet);
    run_command({"ip", "link", "set", device + "-peer", "up"}, quiet);
    run_command({"ip", "link", "set", device, "up"}, quiet);
}

}  // namespace nettest

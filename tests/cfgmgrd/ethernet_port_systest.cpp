// Ethernet port speed and MTU through the configuration channel: /bin/cfgmgrd in a sandbox of
// its own, mii-diag a recording stand-in, ifconfig the real tool on the sandbox's own devices.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace cfgtest;

// The speed tests check the command line given to a recording mii-diag and whether the speed is
// stored, which depends on the tool's exit status. The MTU tests work on real network devices,
// whose state is read back from /sys after each request. Both tables clear the stored file before
// each case, so every expected content comes from that one request.
const std::string mii_config = "/var/config/mii-config";
const std::string ether_mtu = "/var/config/ether_mtu";
const std::string mii_calls = "/var/standin/mii-diag.calls";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// The reply to a bad port, speed or word count is this complete text, compared byte for byte with
// its carriage returns.
const std::string speed_usage =
    "Usage: set mii speed <eth0/eth1/eth2> <speed>\r\n Possible values for speed are\r\n"
    " \tauto\r\n \t100baseT4\r\n \t100baseTx\r\n \t100baseTx-FD\r\n \t100baseTx-HD\r\n"
    " \t10baseT\r\n \t10baseT-FD\r\n \t10baseT-HD\r\n";

TEST(EthernetSpeed, RunsTheTransceiverToolAndRecordsTheSpeedWhenItSucceeds) {
    daemon_process daemon;
    struct speed_case {
        std::string request;
        std::string tool_status;  // exit status of the stand-in
        std::string reply, tool_calls, recorded;
    };
    // br0 is passed to the tool and recorded as eth1. The speed auto becomes -r, any other listed
    // speed follows -F, and edit works like set. When the tool exits with 1 it has been called but
    // nothing is recorded; the usage cases don't reach the tool.
    const speed_case cases[] = {
        {"set mii speed br0 100baseTx-FD", "0", "SUCCESS", "eth1 -F 100baseTx-FD\n", "speed-eth1=100baseTx-FD\n"},
        {"set mii speed eth0 auto", "0", "SUCCESS", "eth0 -r\n", "speed-eth0=auto\n"},
        {"edit mii speed eth2 10baseT", "0", "SUCCESS", "eth2 -F 10baseT\n", "speed-eth2=10baseT\n"},
        {"set mii speed eth2 10baseT-HD", "1", "ERROR", "eth2 -F 10baseT-HD\n", ""},
        {"set mii speed eth0 1000baseT", "0", speed_usage, "", ""},
        {"set mii speed eth3 auto", "0", speed_usage, "", ""},
        {"set mii speed eth0", "0", speed_usage, "", ""},
        {"set mii speed eth0 auto now", "0", speed_usage, "", ""},
    };
    for (const speed_case& c : cases) {
        fs::remove(mii_config);
        fs::remove(mii_calls);
        write_file("/var/standin/settings/mii-diag_status", c.tool_status + "\n");
        EXPECT_EQ(request(c.request), c.reply) << c.request;
        EXPECT_EQ(read_file(mii_calls), c.tool_calls) << c.request;
        EXPECT_EQ(read_file(mii_config), c.recorded) << c.request;
    }
}

// The sandbox's own devices: a veth pair for each port, taken down with a small MTU.
void reset_port(const std::string& device) {
    run_options quiet;
    quiet.discard_output = true;
    // The pair is added only when missing, since adding a device that exists would fail. Creating
    // links needs network administration rights in the sandbox.
    if (!fs::exists("/sys/class/net/" + device)) {
        run_command({"ip", "link", "add", device, "type", "veth", "peer", "name", device + "-peer"}, quiet);
    }
    // Starting down and at 1000 makes both effects of a request visible: the new MTU and the port
    // being brought up.
    run_command({"ip", "link", "set", device, "down", "mtu", "1000"}, quiet);
}

std::string mtu_of(const std::string& device) { return read_file("/sys/class/net/" + device + "/mtu"); }

bool is_up(const std::string& device) {
    // The file holds a hexadecimal number whose lowest bit means up: 0x1003 gives true and 0x1002
    // false.
    return (std::strtoul(read_file("/sys/class/net/" + device + "/flags").c_str(), nullptr, 16) & 1) != 0;
}

TEST(EthernetMtu, SetsTheWanPortsOfTheModelAndRecordsTheValue) {
    daemon_process daemon;
    const std::string two_wans = "476-N2", one_wan = "472-N1-GK-JZ";
    struct mtu_case {
        std::string model, request, reply;
        std::string device;  // the port that takes the MTU, or empty
        std::string recorded;
    };
    // On the two-WAN model eth2 stops at 1500 while eth0 takes 9000, and eth1 is refused. eth3 is
    // answered with success but changes and records nothing. On the other model eth2 is refused as
    // well.
    const mtu_case cases[] = {
        {two_wans, "set ether-mtu eth2 1500", "SUCCESS", "eth2", "eth2-mtu=1500\n"},
        {two_wans, "set ether-mtu eth2 1501", "ERROR", "", ""},
        {two_wans, "set ether-mtu eth2 -1", "ERROR", "", ""},
        {two_wans, "set ether-mtu eth2 1400x", "ERROR", "", ""},
        {two_wans, "set ether-mtu eth0 9000", "SUCCESS", "eth0", "eth0-mtu=9000\n"},
        {two_wans, "set ether-mtu eth1 1400", "ERROR", "", ""},
        {two_wans, "set ether-mtu eth3 1400", "SUCCESS", "", ""},
        {two_wans, "get ether-mtu eth0 1400", "ERROR", "", ""},
        {two_wans, "set ether-mtu eth0", "ERROR", "", ""},
        {one_wan, "set ether-mtu eth2 1400", "ERROR", "", ""},
        {one_wan, "set ether-mtu eth0 1400", "SUCCESS", "eth0", "eth0-mtu=1400\n"},
        {one_wan, "set ether-mtu eth0 big", "ERROR", "", ""},
    };
    for (const mtu_case& c : cases) {
        const std::string label = c.model + ": " + c.request;
        // The daemon is already running and serves both models in this loop, so it has to take the
        // model from the file at each request.
        write_file("/var/config/model-number", c.model + "\n");
        fs::remove(ether_mtu);
        // Both ports are reset for each case, so a change to the wrong one is noticed too.
        for (const std::string device : {"eth0", "eth2"}) reset_port(device);
        EXPECT_EQ(request(c.request), c.reply) << label;
        for (const std::string device : {"eth0", "eth2"}) {
            const bool changed = device == c.device;
            // The expected value is the last word of the request, such as 9000 after eth0. A port
            // that isn't named in the case keeps the 1000 from the reset.
            const std::string mtu = changed ? c.request.substr(c.request.rfind(' ') + 1) : "1000";
            EXPECT_EQ(mtu_of(device), mtu + "\n") << label << " " << device;
            // A port comes up only when its MTU was set, so a refused request must leave it down.
            EXPECT_EQ(is_up(device), changed) << label << " " << device;
        }
        EXPECT_EQ(read_file(ether_mtu), c.recorded) << label;
    }
}

}  // namespace

// WAN load balancing through the configuration channel (/bin/cfgmgrd in a sandbox of its own),
// and the weighted default route it rebuilds, read back with ip.
#include "cfgmgrd/handlers/wan_balance.h"

#include "common/runner.h"
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "tests/support/netdev_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace cfgtest;

const std::string lb_config = "/var/config/lb_config";
const std::string wan1_status = "/var/run/wan1status";
const std::string wan2_status = "/var/run/wan2status";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

std::string default_table() { return netdev_view::output_of({"ip", "route", "show", "table", "default"}); }

// A WAN device of the sandbox with an address in its gateway's network.
void wan_device(const std::string& device, const std::string& address) {
    run_command({"ip", "link", "add", device, "type", "veth", "peer", "name", device + "-peer"});
    run_command({"ip", "addr", "add", address, "dev", device});
    run_command({"ip", "link", "set", device + "-peer", "up"});
    run_command({"ip", "link", "set", device, "up"});
}

// Both WANs up with their status files.
void two_wans() {
    wan_device("eth0", "10.1.0.2/24");
    wan_device("eth2", "10.2.0.2/24");
    write_file(wan1_status, "PREV eth0 10.1.9.2 255.255.255.0 10.1.9.1\nCURR eth0 10.1.0.2 255.255.255.0 10.1.0.1\n");
    write_file(wan2_status, "PREV eth2 10.2.0.2 255.255.255.0 10.2.0.1\nCURR eth2 10.2.0.2 255.255.255.0 10.2.0.1\n");
}

std::string two_hops(const std::string& first, const std::string& second) {
    return "default \n\tnexthop via " + first + " \n\tnexthop via " + second + " \n";
}

TEST(WanBalance, WeightsRebuildTheRouteOverBothWans) {
    daemon_process daemon;
    two_wans();
    EXPECT_EQ(request("get wan-lb weight WAN1"), "");
    EXPECT_EQ(request("set wan-lb weight 3 1"), "SUCCESS");
    EXPECT_EQ(read_file(lb_config), "WEIGHT_WAN1=3\nWEIGHT_WAN2=1\n");
    EXPECT_EQ(default_table(), two_hops("10.1.0.1 dev eth0 weight 3", "10.2.0.1 dev eth2 weight 1"));
    EXPECT_EQ(request("get wan-lb weight WAN1"), "3");
    EXPECT_EQ(request("get wan-lb weight WAN2"), "1");

    // Without WAN2's status the weights are stored and the route stays.
    std::filesystem::remove(wan2_status);
    EXPECT_EQ(request("set wan-lb weight 5 2"), "SUCCESS");
    EXPECT_EQ(read_file(lb_config), "WEIGHT_WAN1=5\nWEIGHT_WAN2=2\n");
    EXPECT_EQ(default_table(), two_hops("10.1.0.1 dev eth0 weight 3", "10.2.0.1 dev eth2 weight 1"));
    // A status row of fewer than four fields counts as missing.
    write_file(wan2_status, "CURR eth2 10.2.0.2 255.255.255.0\n");
    EXPECT_EQ(request("set wan-lb weight 5 2"), "SUCCESS");
    EXPECT_EQ(default_table(), two_hops("10.1.0.1 dev eth0 weight 3", "10.2.0.1 dev eth2 weight 1"));
}

TEST(WanBalance, ValuesOutsideTheirFieldAreRefusedAndTheRouteStays) {
    daemon_process daemon;
    two_wans();
    ASSERT_EQ(request("set wan-lb weight 3 1"), "SUCCESS");
    write_file(lb_config, read_file(lb_config) + "URL1=192.0.2.10\nURL2=192.0.2.11\n");
    const std::string stored = read_file(lb_config);
    const std::string route = default_table();
    for (const char* refused : {"set wan-lb weight x 1", "set wan-lb weight 0 1", "set wan-lb weight 3 257",
                                "set wan-lb weight 010 1", "set wan-lb weight +3 1", "set wan-lb url -f 192.0.2.1",
                                "set wan-lb url 192.0.2.1 a;b", "set wan-lb ping four 2", "set wan-lb ping 4 -2"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
        EXPECT_EQ(read_file(lb_config), stored) << refused;
        EXPECT_EQ(default_table(), route) << refused;
    }
    EXPECT_EQ(read_file("/var/standin/lb_ping.calls"), "");

    // A stored weight ip would refuse counts as 1, and a gateway that is no address changes
    // nothing.
    write_file(lb_config, "WEIGHT_WAN1=0\nWEIGHT_WAN2=2\n");
    EXPECT_EQ(apply_weighted_default_route(), 0);
    EXPECT_EQ(default_table(), two_hops("10.1.0.1 dev eth0 weight 1", "10.2.0.1 dev eth2 weight 2"));
    EXPECT_EQ(set_weighted_default_route("eth0", "NULL"), 1);
    EXPECT_EQ(default_table(), two_hops("10.1.0.1 dev eth0 weight 1", "10.2.0.1 dev eth2 weight 2"));
}

TEST(WanBalance, KeyPairHandlersStoreAndAnswerTheirTwoKeys) {
    daemon_process daemon;
    EXPECT_EQ(request("set wan-lb url 192.0.2.10 198.51.100.7"), "SUCCESS");
    EXPECT_EQ(request("set wan-lb ping 4 2"), "SUCCESS");
    EXPECT_EQ(read_file(lb_config), "URL1=192.0.2.10\nURL2=198.51.100.7\nping-count=4\nping-timeout=2\n");
    // Each new URL pair starts the link check once; the ping settings start nothing.
    EXPECT_EQ(read_file("/var/standin/lb_ping.calls"), "\n");
    const std::pair<const char*, const char*> answers[] = {
        {"get wan-lb url URL1", "192.0.2.10"},   {"get wan-lb url URL2", "198.51.100.7"},
        {"get wan-lb ping ping-count", "4"},     {"get wan-lb ping ping-timeout", "2"},
        {"get wan-lb weight WAN2", ""},          {"get wan-lb weight WAN3", "ERROR"},
        {"get wan-lb url url1", "ERROR"},        {"get wan-lb ping ping-count 4", "ERROR"},
        {"get wan-lb url URL1 URL2", "ERROR"},   {"set wan-lb ping 4", "ERROR"},
        {"set wan-lb url a b c", "ERROR"},       {"del wan-lb ping 4 2", "ERROR"},
    };
    for (const auto& [sent, reply] : answers) EXPECT_EQ(request(sent), reply) << sent;
    EXPECT_EQ(read_file(lb_config), "URL1=192.0.2.10\nURL2=198.51.100.7\nping-count=4\nping-timeout=2\n");
    EXPECT_EQ(read_file("/var/standin/lb_ping.calls"), "\n");
}

TEST(WanBalance, AntiSpoofingTellsTheBalancerAroundTheSwitch) {
    // The script records what the switch reads at the moment it runs.
    std::filesystem::remove("/sbin/load_balancing");
    write_file("/sbin/load_balancing",
               "#!/bin/sh\necho \"$* $(cat /var/config/lb_spoofing)\" >>/var/standin/load_balancing.calls\n");
    std::filesystem::permissions("/sbin/load_balancing", fs::perms::owner_all);
    write_file("/var/config/lb_spoofing", "status=disable\n");
    daemon_process daemon;

    EXPECT_EQ(request("get wan-lb spoofing"), "");
    EXPECT_EQ(request("set wan-lb spoofing disable"), "SUCCESS");
    EXPECT_FALSE(fs::exists("/var/standin/load_balancing.calls"));
    EXPECT_EQ(request("set wan-lb spoofing enable"), "SUCCESS");
    EXPECT_EQ(request("get wan-lb spoofing"), "checked");
    EXPECT_EQ(request("set wan-lb spoofing enable"), "SUCCESS");
    EXPECT_EQ(request("set wan-lb spoofing disable"), "SUCCESS");
    EXPECT_EQ(read_file("/var/standin/load_balancing.calls"), "-d status=disable\n-a status=disable\n");
    EXPECT_EQ(request("set wan-lb spoofing"), "ERROR");
    EXPECT_EQ(read_file("/var/config/lb_spoofing"), "status=disable\n");
}

TEST(WanBalance, AddressChangeOfOneWanPutsItsNextHopFirst) {
    two_wans();
    write_file(lb_config, "WEIGHT_WAN1=3\nWEIGHT_WAN2=\n");
    EXPECT_EQ(set_weighted_default_route("eth2", "10.2.0.1"), 1);
    EXPECT_EQ(default_table(), two_hops("10.2.0.1 dev eth2 weight 1", "10.1.0.1 dev eth0 weight 3"));

    // Without the other WAN's status: one next hop, and the old route is gone.
    std::filesystem::remove(wan2_status);
    EXPECT_EQ(set_weighted_default_route("eth0", "10.1.0.1"), 1);
    EXPECT_EQ(default_table(), "default via 10.1.0.1 dev eth0 \n");
}

}  // namespace

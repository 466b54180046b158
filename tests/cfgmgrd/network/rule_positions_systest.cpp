// Rule-position counters over rule files of the sandbox's /var/config.
#include "cfgmgrd/network/rule_positions.h"

#include "cfgmgrd/network/rule_files.h"
#include "tests/cfgmgrd/support/network_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace nettest;

// Run this before a counter is asked: the answers below depend on the service objects and on the
// model's WAN and WLAN settings.
void objects(int wan_ports, int wlan) {
    write_objects();
    set_model(wan_ports, wlan);
}

TEST(RulePositions, DnatCountsTwoRulesForTcpUdpAndSkipsUnknownServices) {
    objects(1, 0);
    EXPECT_EQ(dnat_rule_position("Any srv1 web pub web"), -1);
    write_file(dnat_path,
               "Any srv1 web pub web\nAny srv1 dns pub dns\nAny srv2 nosuch pub web\nAny srv2 all pub all\nLAN srv3 web pub web81\n");
    EXPECT_EQ(dnat_rule_position("LAN srv3 web pub web81"), 5);
    EXPECT_EQ(dnat_rule_position("Any srv1 dns"), 2);
    EXPECT_EQ(dnat_rule_position("not there"), 6);
    // A row whose objects the builders cannot find installed nothing; a key ends at a word.
    write_file(dnat_path, "Any nosuchnet web pub web\nAny srv1 web pub web\nAny srv1 web pub web8\n");
    EXPECT_EQ(dnat_rule_position("Any srv1 web pub web8"), 2);
}

TEST(RulePositions, SnatCountsTheFailoverMarksOnTwoWanModels) {
    write_file(snat_path, "Any dns Any WAN1Interface 0\nLAN web Any pub 0\n");
    const struct {
        int wan_ports;
        int nat, prerouting, output;
    } cases[] = {{2, 5, 5, 5}, {1, 3, 1, 1}};
    for (const auto& c : cases) {
        objects(c.wan_ports, 0);
        int prerouting = 0;
        int output = 0;
        EXPECT_EQ(snat_rule_position("LAN web Any pub 0", prerouting, output), c.nat) << c.wan_ports;
        // A stale flag in the text still finds the row.
        EXPECT_EQ(snat_rule_position("LAN web Any pub 1", prerouting, output), c.nat) << c.wan_ports;
        EXPECT_EQ(prerouting, c.prerouting) << c.wan_ports;
        EXPECT_EQ(output, c.output) << c.wan_ports;
    }
}

TEST(RulePositions, SnatRowsAwaitingFailoverAreNotCounted) {
    objects(1, 0);
    write_file(snat_path, "LAN web Any WAN1Interface 1\nLAN all Any WAN2Interface 1\nLAN web Any pub 0\n");
    int prerouting = 0;
    int output = 0;
    wan1_internet_flag = 0;
    wan2_internet_flag = 1;
    // One of the two rows in front counts while WAN1's flag is 0, giving 1 + 1; with both flags at
    // 1 both count, giving 3.
    EXPECT_EQ(snat_rule_position("LAN web Any pub", prerouting, output), 2);
    wan1_internet_flag = 1;
    EXPECT_EQ(snat_rule_position("LAN web Any pub", prerouting, output), 3);
    // No /proc/internet_stat_wan* in the sandbox: both commands fail.
    read_wan_internet_flags();
    // A failed read must not make a WAN look down: both flags were 1 before the call and still
    // are.
    EXPECT_EQ(wan1_internet_flag, 1);
    EXPECT_EQ(wan2_internet_flag, 1);
}

TEST(RulePositions, TheWlanGateKeepsGatedRowsOut) {
    objects(1, 1);
    write_file("/var/config/wifi_ap_config", "wifi-ind-subnet=disable\n");
    write_file(macfilter_path, "00:11:22:33:44:55 WLAN dns ACCEPT\n00:11:22:33:44:66 LAN dns ACCEPT\n");
    write_file(masq_path, "WLAN eth0\nLAN eth0\n");
    // The row looked for ends the walk before it is gated, so a gated row keeps its own place.
    EXPECT_EQ(macfilter_rule_position("00:11:22:33:44:55"), 1);
    EXPECT_EQ(macfilter_rule_position("00:11:22:33:44:66"), 1);
    EXPECT_EQ(masq_rule_position("WLAN eth0"), 1);
    EXPECT_EQ(masq_rule_position("LAN eth0"), 1);
    write_file("/var/config/wifi_ap_config", "wifi-ind-subnet=enable\n");
    EXPECT_EQ(macfilter_rule_position("00:11:22:33:44:66"), 3);
    EXPECT_EQ(masq_rule_position("LAN eth0"), 2);

    // Models without WLAN count such rows.
    objects(1, 0);
    write_file(packetfilt_path, "WLAN dns LAN ACCEPT\nLAN web srv1 DROP\n");
    EXPECT_EQ(filter_rule_position("LAN web srv1 DROP"), 3);
}

}  // namespace

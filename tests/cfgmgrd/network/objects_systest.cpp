// Object lookups, WAN interfaces and the NAT forward rule, in a sandbox of their own.
#include "cfgmgrd/network/objects.h"

#include "tests/cfgmgrd/support/network_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace nettest;

// The result -1 means that there is no file to search, 0 that the name has no usable row, and 1
// that the record was filled. A live file hides the configured one completely: "old" is still in
// the configured file, yet it is not found.
TEST(Objects, NetworkLookupSearchesOnlyTheLiveFileWhenItExists) {
    std::filesystem::remove(config_networks_path);
    network_record net;
    EXPECT_EQ(lookup_network("LAN", net), -1);
    write_file(config_networks_path, "# comment\nshort 1.2.3.4\nLAN 192.168.1.0 255.255.255.0\nold 1.1.1.1 255.0.0.0\n");
    ASSERT_EQ(lookup_network("LAN", net), 1);
    EXPECT_EQ(net.address, "192.168.1.0");
    EXPECT_EQ(net.mask, "255.255.255.0");
    EXPECT_EQ(lookup_network("short", net), 0);
    EXPECT_EQ(lookup_network("#", net), 0);

    write_file(live_networks_path, "LAN 10.9.0.0 255.255.0.0\n");
    ASSERT_EQ(lookup_network("LAN", net), 1);
    EXPECT_EQ(net.address, "10.9.0.0");
    EXPECT_EQ(lookup_network("old", net), 0);

    service_record svc;
    EXPECT_EQ(lookup_service("web", svc), -1);
    // The "#web" row has all four fields, so it shows that the name must match as a whole word.
    // The "half" row shows that a row with a field missing counts as not found.
    write_file(services_path, "#web tcp 1 2\nweb tcp 1:65535 80\nhalf udp 53\n");
    ASSERT_EQ(lookup_service("web", svc), 1);
    EXPECT_EQ(svc.protocol + " " + svc.source_port + " " + svc.destination_port, "tcp 1:65535 80");
    EXPECT_EQ(lookup_service("half", svc), 0);
}

TEST(Objects, TargetsMapToTheirLogChains) {
    const std::pair<const char*, const char*> cases[] = {{"ACCEPT", "LOGACCEPT_FORWARD"},
                                                         {"DROP", "LOGDROP_FORWARD"},
                                                         {"REJECT", "LOGREJECT_FORWARD"},
                                                         {"LOG", "USERLOG_FORWARD"},
                                                         {"MY_CHAIN", "MY_CHAIN"}};
    for (const auto& [target, chain] : cases) EXPECT_EQ(target_log_chain(target), chain);
}

TEST(Objects, CurrentWanInterfaceComesFromTheLastCurrentRow) {
    EXPECT_STREQ(wan1_interface(), "eth0");
    EXPECT_STREQ(wan2_interface(), "eth2");
    // The patterns are a stored copy: they still say eth1+ while the lookup says eth0, and they
    // follow the status files after refresh_wan_output_patterns.
    EXPECT_EQ(wan_output_patterns.wan1, "eth1+");
    // The ppp9 row has four words where the others have five, and ppp0 stays the expected answer.
    write_file(wan1_status_path, "PREV eth0 1.1.1.1 255.0.0.0 1.1.1.254\nCURR ppp0 2.2.2.2 255.255.255.255 2.2.2.1\nCURR ppp9 x y\n");
    write_file(wan2_status_path, "PREV eth2 1.1.1.1 255.0.0.0 1.1.1.254\n");
    EXPECT_STREQ(wan1_interface(), "ppp0");
    EXPECT_STREQ(wan2_interface(), "eth2");
    refresh_wan_output_patterns();
    EXPECT_EQ(wan_output_patterns.wan1, "ppp0+");
    EXPECT_EQ(wan_output_patterns.wan2, "eth2+");
}

TEST(Objects, AliasNetworksAndAddressTexts) {
    write_file(config_networks_path, "office 10.5.5.0 255.255.255.0\nhome 10.6.0.0 255.255.0.0\n");
    EXPECT_EQ(is_alias_network("office"), 0);
    write_file(if_aliases_path, "eth1:1:10.5.5.9:255.255.255.0\n");
    EXPECT_EQ(is_alias_network("office"), 1);
    EXPECT_EQ(is_alias_network("home"), 0);
    EXPECT_EQ(is_alias_network("nobody"), 0);

    std::string out = "untouched";
    EXPECT_EQ(lookup_network_cidr("LAN", out, 1), 0);
    write_file(live_networks_path, "LAN 192.168.1.0 255.255.255.0\n");
    EXPECT_EQ(lookup_network_cidr("LAN", out, 1), 1);
    EXPECT_EQ(out, "192.168.1.0/255.255.255.0");
    EXPECT_EQ(lookup_network_cidr("LAN", out, 0), 1);
    EXPECT_EQ(out, "192.168.1.0");
    out = "untouched";
    // For WLAN the call returns 1 but leaves the output text as it was, so a caller must set it
    // beforehand or it will read an old value.
    EXPECT_EQ(lookup_network_cidr("WLAN", out, 1), 1);
    EXPECT_EQ(out, "untouched");
}

TEST(Objects, NatForwardRuleAcceptsTheTranslatedTraffic) {
    set_up();
    network_record src{"Any", "0.0.0.0", "0.0.0.0"};
    network_record dst{"srv1", "10.0.0.1", "255.255.255.255"};
    service_record range{"range", "tcp", "1:65535", "1000-2000"};
    ASSERT_EQ(user_nat_forward_rule("USER_DNAT_FORWARD", src, dst, range, "ACCEPT", 1), 1);
    // The record is changed in place: "1000-2000" becomes "1000:2000", the form iptables takes for
    // a port range.
    EXPECT_EQ(range.destination_port, "1000:2000");
    service_record dns{"dns", "tcp/udp", "1:65535", "53"};
    // For esp the SPI in the rule is 7, from the destination port field; the 300 in the source
    // field does not show up.
    service_record tunnel{"tunnel", "esp", "300", "7"};
    user_nat_forward_rule("USER_DNAT_FORWARD", src, dst, dns, "ACCEPT", 1);
    user_nat_forward_rule("USER_DNAT_FORWARD", src, dst, tunnel, "DROP", 1);
    EXPECT_EQ(of_chain("filter", "USER_DNAT_FORWARD"),
              (std::vector<std::string>{
                  "-A USER_DNAT_FORWARD -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 1000:2000 -j LOGACCEPT_FORWARD",
                  "-A USER_DNAT_FORWARD -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 53 -j LOGACCEPT_FORWARD",
                  "-A USER_DNAT_FORWARD -d 10.0.0.1/32 -p udp -m udp --sport 1:65535 --dport 53 -j LOGACCEPT_FORWARD",
                  "-A USER_DNAT_FORWARD -d 10.0.0.1/32 -p esp -m esp --espspi 7 -j LOGDROP_FORWARD",
              }));
    // The last argument 0 removes the rules that the same call with 1 made: four rules less the
    // tcp and udp pair of dns leaves two.
    user_nat_forward_rule("USER_DNAT_FORWARD", src, dst, dns, "ACCEPT", 0);
    EXPECT_EQ(of_chain("filter", "USER_DNAT_FORWARD").size(), 2u);
    EXPECT_EQ(user_nat_forward_rule("USER_FORWARD", src, dst, dns, "ACCEPT", 1), 0);
    EXPECT_TRUE(of_chain("filter", "USER_FORWARD").empty());
}

}  // namespace

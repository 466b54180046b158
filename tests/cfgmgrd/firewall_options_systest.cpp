// The firewall options through the configuration channel: /bin/cfgmgrd in a sandbox of its
// own, its rules read back from the sandbox's iptables.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "support/network_daemon.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

// Sends one request line and hands back only the text of the reply, so that a test can compare it
// whole. For the switches read below, "checked" means on and an empty reply means off.
std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

std::string calls(const std::string& name) {
    const std::string path = "/var/standin/" + name + ".calls";
    return fs::exists(path) ? read_file(path) : "";
}

TEST(FirewallOptions, IcmpSwitchesAreStoredAndRebuildTheIcmpChains) {
    auto daemon = nettest::network_daemon();
    EXPECT_EQ(request("get icmp forward"), "ERROR:Error in opening config file");
    write_file("/var/config/icmp.cfg", "garbage\n");
    EXPECT_EQ(request("set icmp forward x enable"), "ERROR:Error reading icmp config file");
    write_file("/var/config/icmp.cfg", "0:1:1:1:1\n");
    // The three states go to LAN, WAN and DMZ in that order. Only the WAN's changes, so the fourth
    // field of 0:1:1:1:1 drops to 0 and the other four must survive the rewrite.
    EXPECT_EQ(request("set icmp on_lan_wan_dmz x enable disable enable"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/icmp.cfg"), "0:1:1:0:1\n");
    EXPECT_EQ(request("get icmp on_wan"), "");
    EXPECT_EQ(request("get icmp on_dmz"), "checked");
    EXPECT_EQ(request("set icmp forward x enable"), "SUCCESS");
    EXPECT_EQ(request("get icmp forward"), "checked");
    // One state where three are needed is refused, and the chain checks that follow show the
    // closed WAN still in force.
    EXPECT_EQ(request("set icmp on_lan_wan_dmz x enable"), "ERROR");
    // Rebuilt from scratch each time: one drop for the closed WAN.
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_INPUT"),
              (lines{"-A ALLOW_ICMP_INPUT -p icmp -m icmp --icmp-type 13 -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -p icmp -m icmp --icmp-type 14 -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -i eth1+ -p icmp -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -p icmp -j LOGACCEPT_INPUT"}));
    // The accept rule has to come last, because iptables stops at the first rule that decides a
    // packet.
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_FORWARD").back(), "-A ALLOW_ICMP_FORWARD -p icmp -j LOGACCEPT_FORWARD");
}

TEST(FirewallOptions, DefaultOutboundPolicyAddsAndRemovesItsRules) {
    auto daemon = nettest::network_daemon();
    // Neither verb creates this file: until it exists, reading and setting both answer "ERROR".
    std::filesystem::remove("/var/config/def_outbound");
    EXPECT_EQ(request("get firewall default_policy"), "ERROR");
    EXPECT_EQ(request("set firewall default_policy enable"), "ERROR");
    write_file("/var/config/def_outbound", "defaultOutboundPolicy=disable\nwlandefaultOutboundPolicy=disable\n");
    EXPECT_EQ(request("get firewall default_policy"), "");
    EXPECT_EQ(request("set firewall default_policy enable"), "SUCCESS");
    EXPECT_EQ(request("get firewall default_policy"), "checked");
    const lines rules = of_chain("filter", "DEFAULT_OUTBOUND_POLICY");
    // The size is asserted first because rules[0] on an empty list would be undefined behaviour.
    ASSERT_EQ(rules.size(), 9u);
    EXPECT_EQ(rules[0], "-A DEFAULT_OUTBOUND_POLICY -s 192.168.1.0/24 -o eth1+ -p tcp -m tcp --dport 20:21 -j LOGACCEPT_FORWARD");
    // The stored value again changes nothing.
    EXPECT_EQ(request("set firewall default_policy enable"), "SUCCESS");
    EXPECT_EQ(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").size(), 9u);
    EXPECT_EQ(request("set firewall default_policy disable"), "SUCCESS");
    EXPECT_TRUE(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").empty());
    EXPECT_EQ(request("set firewall wlan_default_policy enable"), "SUCCESS");
    // The WLAN policy fills the same chain. The LAN's nine rules were removed just before, so
    // these nine are the WLAN's own.
    EXPECT_EQ(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").size(), 9u);
    // Each policy has its own line, and switching one must leave the other line as it was.
    EXPECT_EQ(read_file("/var/config/def_outbound"), "defaultOutboundPolicy=disable\nwlandefaultOutboundPolicy=enable\n");
}

TEST(FirewallOptions, LogSwitchesReplaceTheLogRules) {
    auto daemon = nettest::network_daemon();
    EXPECT_EQ(request("get firewall-log thru_firewall"), "ERROR");
    EXPECT_EQ(request("set firewall-log enable enable enable enable disable"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/packetfilterlog"), "enable:enable:enable:enable:disable\n");
    // The LOG rule must stand at the front: a packet that has met its verdict goes no further down
    // the chain.
    EXPECT_EQ(of_chain("filter", "LOGDROP_INPUT").front(), "-A LOGDROP_INPUT -j LOG --log-prefix \"kvozToFWd: \"");
    EXPECT_EQ(request("set firewall-log disable disable disable enable enable"), "SUCCESS");
    // Two rules are a log rule and a verdict, one is the verdict alone. LOGDROP_INPUT follows the
    // fourth switch: it logged after the first request, where only the fifth was off, and logs
    // again here, where the first three are off.
    for (const char* chain : {"LOGDROP_FORWARD", "LOGREJECT_FORWARD", "LOGDROP_INPUT", "LOGADMIN_INPUT"})
        EXPECT_EQ(of_chain("filter", chain).size(), std::string_view(chain) == "LOGDROP_INPUT" || std::string_view(chain) == "LOGADMIN_INPUT" ? 2u : 1u) << chain;
    EXPECT_EQ(request("get firewall-log admin_port"), "checked");
    EXPECT_EQ(request("get firewall-log thru_firewall"), "");
    EXPECT_EQ(request("get firewall-log nosuch"), "ERROR");
    // The word count of five is right, but "a:b" holds the file's own separator: stored, the line
    // would have six fields instead of five.
    EXPECT_EQ(request("set firewall-log a:b c d e f"), "ERROR");
    EXPECT_EQ(read_file("/var/config/packetfilterlog"), "disable:disable:disable:enable:enable\n");
}

TEST(FirewallOptions, AdvancedOptionsLoadHelpersAndSwitchFiltering) {
    auto daemon = nettest::network_daemon();
    EXPECT_EQ(request("get firewall-option private_addr"), "ERROR");
    // The option tells whether private addresses may pass, so "disable" is the value that fills
    // the ingress chains and "enable" the one that empties them.
    EXPECT_EQ(request("set firewall-option private_addr disable"), "SUCCESS");
    EXPECT_EQ(of_chain("filter", "SRC_INGRESS_INPUT").size(), 7u);
    EXPECT_EQ(of_chain("filter", "DST_INGRESS_OUTPUT").front(), "-A DST_INGRESS_OUTPUT -d 10.0.0.0/8 -o eth0+ -j LOGDROP_OUTPUT");
    EXPECT_EQ(request("set firewall-option private_addr enable"), "SUCCESS");
    EXPECT_TRUE(of_chain("filter", "SRC_INGRESS_INPUT").empty());
    EXPECT_EQ(request("get firewall-option private_addr"), "checked");

    EXPECT_EQ(request("set firewall-option h323 enable"), "SUCCESS");
    EXPECT_EQ(request("set firewall-option h323 enable"), "SUCCESS");
    EXPECT_EQ(request("set firewall-option h323 disable"), "SUCCESS");
    // Two enables load the pair once. The NAT helper needs the connection tracking helper, so it
    // is loaded second and removed first.
    EXPECT_EQ(calls("insmod"), "ip_conntrack_h323\nip_nat_h323\n");
    EXPECT_EQ(calls("rmmod"), "ip_nat_h323\nip_conntrack_h323\n");

    EXPECT_EQ(request("set firewall-option tcp_strict enable"), "SUCCESS");
    EXPECT_EQ(of_chain("filter", "KEEP_STATE_FORWARD").size(), 4u);
    EXPECT_EQ(request("set firewall-option ipsec enable"), "SUCCESS");
    EXPECT_EQ(of_chain("filter", "IPSEC_FORWARD").size(), 3u);
    EXPECT_EQ(request("set firewall-option ipsec disable"), "SUCCESS");
    EXPECT_TRUE(of_chain("filter", "IPSEC_FORWARD").empty());

    // The option's name must follow the command directly. pptp reads as "checked" without any
    // request here having enabled it, so the insmod record is what shows that the refused request
    // loaded nothing.
    EXPECT_EQ(request("set firewall-option x y pptp enable"), "ERROR");
    EXPECT_EQ(request("get firewall-option pptp"), "checked");
    EXPECT_TRUE(calls("insmod").find("pptp") == std::string::npos);
}

}  // namespace

// Packet-filter and MAC-filter rows through the configuration channel: /bin/cfgmgrd in a
// sandbox of its own, its rules read back from the sandbox's iptables.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "support/network_daemon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// The source address of each USER_FORWARD rule, with a mark for udp rules.
lines forward_sources() {
    lines out;
    for (const std::string& rule : of_chain("filter", "USER_FORWARD")) {
        // Each rule needs a "-s ". Without one, find gives npos, npos + 3 wraps to 2, and the
        // space at that index makes the source an empty string.
        std::string source = rule.substr(rule.find("-s ") + 3);
        source = source.substr(0, source.find(' '));
        out.push_back(rule.find("-p udp") != std::string::npos ? source + " udp" : source);
    }
    return out;
}

TEST(PacketFilter, RowsKeepTheirRulesInStepWithTheFile) {
    auto daemon = nettest::network_daemon();
    // The dns service needs a tcp and a udp rule, so rows and rules stop lining up after this row:
    // three rows make four rules, and row 3 owns rule 4.
    EXPECT_EQ(request("set packetfilter srv1 dns Any ACCEPT"), "SUCCESS");
    EXPECT_EQ(request("set packetfilter srv2 all Any DROP"), "SUCCESS");
    EXPECT_EQ(request("set packetfilter srv3 web Any REJECT"), "SUCCESS");
    EXPECT_EQ(request("set packetfilter srv3 web Any REJECT"), "ERROR:Packet filter Rule already present");
    // A name of 32 characters is refused before a row is stored, so the checks below find no trace
    // of it.
    EXPECT_EQ(request("set packetfilter " + std::string(32, 'n') + " web Any DROP"), "ERROR:Invalid Network or service");
    EXPECT_EQ(forward_sources(), (lines{"10.0.0.1/32", "10.0.0.1/32 udp", "10.0.0.2/32", "10.0.0.3/32"}));
    EXPECT_EQ(of_chain("filter", "USER_FORWARD")[3], "-A USER_FORWARD -s 10.0.0.3/32 -p tcp -m tcp --sport 1:65535 --dport 80 -j LOGREJECT_FORWARD");

    // Editing row 1 puts the new row's rules where the old ones stood.
    EXPECT_EQ(request("edit packetfilter srv1 dns Any ACCEPT LAN web Any ACCEPT 1"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/packetfilt"), "LAN web Any ACCEPT\nsrv2 all Any DROP\nsrv3 web Any REJECT\n");
    EXPECT_EQ(forward_sources(), (lines{"192.168.1.0/24", "10.0.0.2/32", "10.0.0.3/32"}));

    // Moving row 3 to the top moves its rules to the head of the chain.
    EXPECT_EQ(request("move packetfilter x x x x srv3 web Any REJECT 3 1"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/packetfilt"), "srv3 web Any REJECT\nLAN web Any ACCEPT\nsrv2 all Any DROP\n");
    EXPECT_EQ(forward_sources(), (lines{"10.0.0.3/32", "192.168.1.0/24", "10.0.0.2/32"}));

    // The move has made the LAN row number 2, and the number sent must follow the present order of
    // the file.
    EXPECT_EQ(request("del packetfilter LAN web Any ACCEPT 2"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/packetfilt"), "srv3 web Any REJECT\nsrv2 all Any DROP\n");
    EXPECT_EQ(forward_sources(), (lines{"10.0.0.3/32", "10.0.0.2/32"}));
    EXPECT_EQ(request("get packetfilter a b c d"), "ERROR:Usage:(set/edit/del/) packetfilter <s_net> <Service> <d_net> <target>");
    EXPECT_EQ(request("del packetfilter a b c d"), "ERROR");
}

TEST(PacketFilter, LoadedRuleCountsLocateTheRulesOfRebuiltRows) {
    auto daemon = nettest::network_daemon();
    // The chain is filled by hand, past the daemon, so the daemon can know which rule belongs to
    // which row only from the counts loaded below.
    for (const char* source : {"1.1.1.1", "1.1.1.2", "1.1.1.3"}) run_iptables({"-A", "USER_FORWARD", "-s", source, "-j", "RETURN"});
    // These words are no known objects, so the number of rules per row cannot be worked out from
    // the rows themselves.
    write_file("/var/config/packetfilt", "a b c d\ne f g h\n");
    // One count per row: row 1 owns rules 1 and 2, row 2 owns rule 3.
    write_file("/var/run/rulecount", "2\n1\n");
    EXPECT_EQ(request("set pktfilt_rulearr 1"), "SUCCESS");
    // Loading the counts uses the file up.
    EXPECT_FALSE(fs::exists("/var/run/rulecount"));
    EXPECT_EQ(request("set pktfilt_rulearr"), "ERROR");
    // Deleting row 1 must remove its two rules and stop there, which leaves the third address.
    EXPECT_EQ(request("del packetfilter a b c d 1"), "SUCCESS");
    EXPECT_EQ(forward_sources(), lines{"1.1.1.3/32"});
}

TEST(MacFilter, RowsGoToBothMacChainsAndEditsStayInPlace) {
    auto daemon = nettest::network_daemon();
    EXPECT_EQ(request("set adv_packetfilter 00:11:22:33:44:01 LAN all ACCEPT"), "SUCCESS");
    EXPECT_EQ(request("set adv_packetfilter 00:11:22:33:44:02 srv1 web DROP"), "SUCCESS");
    EXPECT_EQ(request("set adv_packetfilter 00:11:22:33:44:02 srv1 web DROP"), "ERROR:MAC filter Rule already present");
    // A row makes its rules in both chains, with the network as destination; the jump target
    // carries the chain's own ending, _INPUT or _FORWARD.
    EXPECT_EQ(of_chain("filter", "MAC_CHAIN_INPUT"),
              (lines{"-A MAC_CHAIN_INPUT -d 192.168.1.0/24 -m mac --mac-source 00:11:22:33:44:01 -j LOGACCEPT_INPUT",
                     "-A MAC_CHAIN_INPUT -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 80 -m mac --mac-source 00:11:22:33:44:02 -j LOGDROP_INPUT"}));
    EXPECT_EQ(of_chain("filter", "MAC_CHAIN_FORWARD")[0],
              "-A MAC_CHAIN_FORWARD -d 192.168.1.0/24 -m mac --mac-source 00:11:22:33:44:01 -j LOGACCEPT_FORWARD");

    // No row number is sent: the old row is found by its text. It had one rule per chain and the
    // dns row needs two, and both must go in front of the second row's rule.
    EXPECT_EQ(request("edit adv_packetfilter 00:11:22:33:44:01 LAN all ACCEPT 00:11:22:33:44:03 srv2 dns ACCEPT"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/macfilter"), "00:11:22:33:44:03 srv2 dns ACCEPT\n00:11:22:33:44:02 srv1 web DROP\n");
    for (const char* chain : {"MAC_CHAIN_INPUT", "MAC_CHAIN_FORWARD"}) {
        const lines rules = of_chain("filter", chain);
        // Two rules for dns plus one for web. The check has to stop the test here, because the
        // lines below index the list.
        ASSERT_EQ(rules.size(), 3u) << chain;
        EXPECT_NE(rules[0].find("-p tcp -m tcp --sport 1:65535 --dport 53 -m mac --mac-source 00:11:22:33:44:03"), std::string::npos) << rules[0];
        EXPECT_NE(rules[1].find("-p udp -m udp --sport 1:65535 --dport 53 -m mac --mac-source 00:11:22:33:44:03"), std::string::npos) << rules[1];
        EXPECT_NE(rules[2].find("00:11:22:33:44:02"), std::string::npos) << rules[2];
    }
    EXPECT_EQ(request("del adv_packetfilter 00:11:22:33:44:02 srv1 web DROP"), "SUCCESS");
    // Taking the web row away leaves the two dns rules of the edited row.
    EXPECT_EQ(of_chain("filter", "MAC_CHAIN_INPUT").size(), 2u);
    EXPECT_EQ(read_file("/var/config/macfilter"), "00:11:22:33:44:03 srv2 dns ACCEPT\n");
    EXPECT_EQ(request("get adv_packetfilter a b c d"),
              "ERROR:Usage: (set/edit/del) adv_packetfilter \t\t\t\t <mac_addr> <network> <service> <target> \n");
}

}  // namespace

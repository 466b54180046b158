// Static routes and NAT rules through the configuration channel: /bin/cfgmgrd in a sandbox of
// its own, its rules read back from the sandbox's iptables.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "support/network_daemon.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

TEST(NatRoutes, MasqueradeRowsAndTheirRules) {
    // This model has one WAN here, so the source rules below need no output interface and no
    // traffic marks; the two-WAN test uses another model.
    auto daemon = nettest::network_daemon("472-N1");
    EXPECT_EQ(request("set masquerade LAN eth0"), "SUCCESS");
    EXPECT_EQ(request("set masquerade LAN eth0"), "ERROR:Masquerade rule already present");
    EXPECT_EQ(request("set masquerade srv1 ppp0"), "SUCCESS");
    // eth0 stands for the WAN1 pattern.
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), (lines{"-A IP_MASQUERADE -s 192.168.1.0/24 -o eth1+ -j MASQUERADE",
                                                       "-A IP_MASQUERADE -s 10.0.0.1/32 -o ppp0 -j MASQUERADE"}));

    // Nine characters are one too many. The refused edit must leave the srv1 row as it was, which
    // the file comparison below confirms.
    EXPECT_EQ(request("edit masquerade srv1 ppp0 srv2 " + std::string(9, 'x')), "ERROR:Interface should have only 8 characters");
    // An edit gives the old pair and then the new one. Row and rule both stay in first place,
    // since the order of the rows is the order of the rules.
    EXPECT_EQ(request("edit masquerade LAN eth0 srv2 eth2"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/masq"), "srv2 eth2\nsrv1 ppp0\n");
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), (lines{"-A IP_MASQUERADE -s 10.0.0.2/32 -o eth2+ -j MASQUERADE",
                                                       "-A IP_MASQUERADE -s 10.0.0.1/32 -o ppp0 -j MASQUERADE"}));
    EXPECT_EQ(request("del masquerade srv2 eth2"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/masq"), "srv1 ppp0\n");
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE").size(), 1u);
    // There is no get for this command, so even a well-formed one is answered with the usage text.
    EXPECT_EQ(request("get masquerade LAN eth0"), "ERROR:Usage: (set/del/edit) masquerade <network> <interface>");
    EXPECT_EQ(request("set masquerade LAN eth0 extra"), "ERROR");
}

TEST(NatRoutes, DnatTranslatesAndAcceptsTheNewDestination) {
    auto daemon = nettest::network_daemon("472-N1");
    // The dns service covers tcp and udp, so this one row gives two rules, while the web row below
    // gives one.
    EXPECT_EQ(request("set dnat Any pub dns srv3 dns"), "SUCCESS");
    EXPECT_EQ(request("set dnat Any pub web srv1 web81"), "SUCCESS");
    EXPECT_EQ(request("set dnat Any pub web srv1 web81"), "ERROR:DNAT rule already present");
    EXPECT_EQ(of_chain("nat", "USER_DNAT"),
              (lines{"-A USER_DNAT -d 203.0.113.7/32 -p tcp -m tcp --dport 53 -j DNAT --to-destination 10.0.0.3:53",
                     "-A USER_DNAT -d 203.0.113.7/32 -p udp -m udp --dport 53 -j DNAT --to-destination 10.0.0.3:53",
                     "-A USER_DNAT -d 203.0.113.7/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination 10.0.0.1:81"}));
    EXPECT_EQ(of_chain("filter", "USER_DNAT_FORWARD").back(),
              "-A USER_DNAT_FORWARD -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 81 -j LOGACCEPT_FORWARD");

    // The edited first row's rules take the place of the old ones, above the second row's.
    EXPECT_EQ(request("edit dnat Any pub dns srv3 dns Any pub ping srv2 all"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/dnat"), "Any pub ping srv2 all\nAny pub web srv1 web81\n");
    EXPECT_EQ(of_chain("nat", "USER_DNAT"),
              (lines{"-A USER_DNAT -d 203.0.113.7/32 -p icmp -m icmp --icmp-type 8 -j DNAT --to-destination 10.0.0.2",
                     "-A USER_DNAT -d 203.0.113.7/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination 10.0.0.1:81"}));
    EXPECT_EQ(request("del dnat Any pub web srv1 web81"), "SUCCESS");
    EXPECT_EQ(of_chain("nat", "USER_DNAT").size(), 1u);
    EXPECT_EQ(of_chain("filter", "USER_DNAT_FORWARD"), lines{"-A USER_DNAT_FORWARD -d 10.0.0.2/32 -j LOGACCEPT_FORWARD"});
}

TEST(NatRoutes, SnatTowardAWanOnATwoWanModelMarksItsTraffic) {
    auto daemon = nettest::network_daemon("476-N2");
    EXPECT_EQ(request("set snat Any dns Any WAN2Interface 0"), "SUCCESS");
    // The last word is a flag and does not take part in the comparison, so a row that differs in
    // it alone is a duplicate.
    EXPECT_EQ(request("set snat Any dns Any WAN2Interface 1"), "ERROR:SNAT rule already present");
    const lines snat = of_chain("nat", "USER_SNAT");
    // Two protocols times two WAN patterns, eth1+ and eth2+, make four rules.
    ASSERT_EQ(snat.size(), 4u);
    EXPECT_EQ(snat[0], "-A USER_SNAT -o eth1+ -p tcp -m tcp --dport 53 -j SNAT --to-source 192.0.2.2");
    EXPECT_EQ(snat[3], "-A USER_SNAT -o eth2+ -p udp -m udp --dport 53 -j SNAT --to-source 192.0.2.2");
    // MARK does not end the walk through a chain, so a RETURN with the same match follows each one
    // and keeps later rules from changing the mark. Two protocols make two such pairs.
    EXPECT_EQ(of_chain("mangle", "PREROUTING"),
              (lines{"-A PREROUTING -p udp -m udp --dport 53 -j MARK --set-xmark 0x2/0xffffffff",
                     "-A PREROUTING -p udp -m udp --dport 53 -j RETURN",
                     "-A PREROUTING -p tcp -m tcp --dport 53 -j MARK --set-xmark 0x2/0xffffffff",
                     "-A PREROUTING -p tcp -m tcp --dport 53 -j RETURN"}));
    EXPECT_EQ(of_chain("mangle", "OUTPUT").size(), 4u);
    EXPECT_EQ(of_chain("mangle", "OUTPUT")[0], "-A OUTPUT ! -o eth1 -p udp -m udp --dport 53 -j MARK --set-xmark 0x2/0xffffffff");
    EXPECT_EQ(read_file("/var/standin/load_balancing.calls"), "-f\n-i\n");

    // Delete takes every row of the first four words, whatever its flag.
    EXPECT_EQ(request("del snat Any dns Any WAN2Interface 1"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/snat"), "");
    EXPECT_TRUE(of_chain("nat", "USER_SNAT").empty());
    EXPECT_TRUE(of_chain("mangle", "PREROUTING").empty());
    EXPECT_TRUE(of_chain("mangle", "OUTPUT").empty());
}

TEST(NatRoutes, SnatOnOneWanEditsInPlaceAndKeepsFailoverFlags) {
    auto daemon = nettest::network_daemon("472-N1");
    EXPECT_EQ(request("set snat LAN dns Any WAN1Interface 1"), "SUCCESS");
    EXPECT_EQ(request("set snat srv1 all Any pub 0"), "SUCCESS");
    EXPECT_EQ(of_chain("nat", "USER_SNAT"),
              (lines{"-A USER_SNAT -s 192.168.1.0/24 -p tcp -m tcp --dport 53 -j SNAT --to-source 198.51.100.2",
                     "-A USER_SNAT -s 192.168.1.0/24 -p udp -m udp --dport 53 -j SNAT --to-source 198.51.100.2",
                     "-A USER_SNAT -s 10.0.0.1/32 -j SNAT --to-source 203.0.113.7"}));
    EXPECT_TRUE(of_chain("mangle", "PREROUTING").empty());

    // The dns row had two rules and the web row has one, which must land above the rule of srv1.
    EXPECT_EQ(request("edit snat LAN dns Any WAN1Interface 1 srv2 web Any pub 0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/snat"), "srv2 web Any pub 0\nsrv1 all Any pub 0\n");
    EXPECT_EQ(of_chain("nat", "USER_SNAT"),
              (lines{"-A USER_SNAT -s 10.0.0.2/32 -p tcp -m tcp --dport 80 -j SNAT --to-source 203.0.113.7",
                     "-A USER_SNAT -s 10.0.0.1/32 -j SNAT --to-source 203.0.113.7"}));
    // The new values equal the second row, so the edit is refused. This reply comes without the
    // ERROR: prefix that the refused add has.
    EXPECT_EQ(request("edit snat srv2 web Any pub 0 srv1 all Any pub 0"), "SNAT rule already present");
    EXPECT_EQ(request("set snat " + std::string(32, 'n') + " web Any pub 0"), "ERROR:Invalid Network or service");

    // The first number picks the row, counted from 1, and the second is its new flag: row 2 goes
    // from 0 to 1 and row 1 keeps its 0.
    EXPECT_EQ(request("set snat_failover 2 1"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/snat"), "srv2 web Any pub 0\nsrv1 all Any pub 1\n");
    // Without a WAN internet status from the kernel the rules stay as they are.
    EXPECT_EQ(of_chain("nat", "USER_SNAT").size(), 2u);
}

TEST(NatRoutes, StaticRoutesGoToTheKernel) {
    auto daemon = nettest::network_daemon("472-N1");
    run_options quiet;
    quiet.discard_output = true;
    ASSERT_EQ(run_command({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}, quiet), 0);
    run_command({"ip", "addr", "add", "10.1.0.1/24", "dev", "v0"}, quiet);
    run_command({"ip", "link", "set", "v0", "up"}, quiet);
    run_command({"ip", "link", "set", "v1", "up"}, quiet);
    write_file("/var/config/networks", std::string(nettest::networks) + "branch 10.9.0.0 255.255.0.0\n");

    // Asks the kernel anew at each call, through a file, as the command's output goes to a path
    // here.
    const auto routes = [] {
        run_options to_file;
        to_file.stdout_path = "/tmp/routes.out";
        run_command({"ip", "route", "show", "10.9.0.0/16"}, to_file);
        return read_file(to_file.stdout_path);
    };
    EXPECT_EQ(request("set route static branch 10.1.0.254"), "SUCCESS");
    EXPECT_EQ(request("set route static branch 10.1.0.254"), "ERROR:Route already present");
    EXPECT_EQ(read_file("/var/config/routes"), "static branch 10.1.0.254\n");
    // Searches for the start of the line, so that attributes printed after the device do not
    // matter.
    EXPECT_NE(routes().find("10.9.0.0/16 via 10.1.0.254 dev v0"), std::string::npos) << routes();
    EXPECT_EQ(request("del route static branch 10.1.0.254"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/routes"), "");
    EXPECT_EQ(routes(), "");
    EXPECT_EQ(request("edit route static branch 10.1.0.254"), "ERROR:Usage: (set/del) route <interface/static> <network> <interface>");
}

}  // namespace

// Rebuilding the rules that name a changed object or zone, with the real iptables and ip of the
// sandbox.
#include "cfgmgrd/network/dependent_rules.h"

#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/packet_filter_engine.h"
#include "cfgmgrd/network/rule_files.h"
#include "tests/cfgmgrd/support/network_fixture.h"
#include "tests/support/netdev_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

namespace {

using namespace nettest;
using lines = std::vector<std::string>;

// The networks file with one object's row replaced, as the object handlers leave it before the
// rules are added again.
void rewrite_object(const std::string& row_before, const std::string& row_after) {
    // The old text must occur in the file: when it is not found, replace is given npos and throws
    // std::out_of_range. The first match is the one replaced.
    std::string text = read_file("/var/config/networks");
    text.replace(text.find(row_before), row_before.size(), row_after);
    write_file("/var/config/networks", text);
}

// Leaves no group that could name an object, so the rules that change are those of rows naming it
// directly.
void empty_groups() {
    write_file(network_groups_path, "-----\n");
    write_file(service_groups_path, "-----\n");
}

TEST(DependentRules, FilterRowsAreRebuiltInPlaceOnce) {
    set_up();
    empty_groups();
    rule_count_table.clear();
    write_file(packetfilt_path, "srv1 web srv2 ACCEPT\nLAN dns LAN DROP\nsrv2 web srv1 REJECT\n");
    for (const char* row : {"srv1 web srv2 ACCEPT", "LAN dns LAN DROP", "srv2 web srv1 REJECT"}) {
        int rules = 0;
        install_filter_row(row, 0, rules);
        rule_count_table.push_back(rules);
    }

    // The row that names LAN twice is rebuilt once, between its neighbours.
    rewrite_object("LAN 192.168.1.0 255.255.255.0", "LAN 10.8.0.0 255.255.0.0");
    EXPECT_EQ(refresh_network_rules("LAN", "192.168.1.0", "255.255.255.0", "10.8.0.0", "255.255.0.0", refresh_both), 1);
    const lines rebuilt = of_chain("filter", "USER_FORWARD");
    ASSERT_EQ(rebuilt.size(), 4u);
    EXPECT_NE(rebuilt[0].find("-s 10.0.0.1/32 -d 10.0.0.2/32"), std::string::npos);
    EXPECT_EQ(rebuilt[1], "-A USER_FORWARD -s 10.8.0.0/16 -d 10.8.0.0/16 -p tcp -m tcp --sport 1:65535 --dport 53 -j LOGDROP_FORWARD");
    EXPECT_EQ(rebuilt[2], "-A USER_FORWARD -s 10.8.0.0/16 -d 10.8.0.0/16 -p udp -m udp --sport 1:65535 --dport 53 -j LOGDROP_FORWARD");
    EXPECT_NE(rebuilt[3].find("-s 10.0.0.2/32 -d 10.0.0.1/32"), std::string::npos);
    EXPECT_EQ(rule_count_table, (std::vector<int>{1, 2, 1}));

    // Deleting alone keeps the row's entry at no rules, so the rows after it keep their rules
    // and numbers and the add pass puts it back where it was.
    EXPECT_EQ(refresh_network_rules("LAN", "10.8.0.0", "255.255.0.0", "", "", refresh_delete), 1);
    EXPECT_EQ(rule_count_table, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 2u);
    EXPECT_EQ(refresh_network_rules("LAN", "", "", "10.8.0.0", "255.255.0.0", refresh_add), 1);
    EXPECT_EQ(of_chain("filter", "USER_FORWARD"), rebuilt);
    EXPECT_EQ(rule_count_table, (std::vector<int>{1, 2, 1}));

    // An add over rows already in place (the zone refresh of an unchanged address) installs
    // nothing twice; a later delete of the last row then removes its own rule.
    EXPECT_EQ(refresh_zone_rules("LAN", "10.8.0.0", "255.255.0.0", "10.8.0.1", "255.255.255.255", refresh_add), 1);
    EXPECT_EQ(of_chain("filter", "USER_FORWARD"), rebuilt);
    EXPECT_EQ(rule_count_table, (std::vector<int>{1, 2, 1}));
    delete_filter_rule(3);
    EXPECT_EQ(of_chain("filter", "USER_FORWARD"), lines(rebuilt.begin(), rebuilt.begin() + 3));
}

TEST(DependentRules, AServiceChangeRebuildsItsNatAndMacRules) {
    set_up();
    empty_groups();
    write_file(dnat_path, "Any pub web srv1 web81\n");
    write_file(snat_path, "srv2 web Any pub 0\nsrv3 web Any pub\n");
    write_file(macfilter_path, "00:11:22:33:44:55 srv1 web DROP\n");
    const auto web_rules = [] {
        lines all = of_chain("nat", "USER_DNAT");
        for (const std::string& rule : of_chain("nat", "USER_SNAT")) all.push_back(rule);
        for (const std::string& rule : of_chain("filter", "MAC_CHAIN_FORWARD")) all.push_back(rule);
        return all;
    };
    refresh_service_rules("web", "", "", "", "tcp", "1:65535", "80", refresh_add);
    const lines before = web_rules();
    ASSERT_EQ(before.size(), 4u);  // the four-word SNAT row has flag 0
    EXPECT_NE(before[0].find("--dport 80 -j DNAT"), std::string::npos);
    // The refresh replaces rules in place: another one over the same values installs none twice.
    refresh_service_rules("web", "tcp", "1:65535", "80", "tcp", "1:65535", "80", refresh_add);
    EXPECT_EQ(web_rules(), before);

    write_file("/var/config/services", std::string(services).replace(0, 18, "web udp 1:65535 88"));
    refresh_service_rules("web", "tcp", "1:65535", "80", "udp", "1:65535", "88", refresh_both);
    EXPECT_EQ(web_rules(), (lines{"-A USER_DNAT -d 203.0.113.7/32 -p udp -m udp --dport 88 -j DNAT --to-destination 10.0.0.1:81",
                                  "-A USER_SNAT -s 10.0.0.2/32 -p udp -m udp --dport 88 -j SNAT --to-source 203.0.113.7",
                                  "-A USER_SNAT -s 10.0.0.3/32 -p udp -m udp --dport 88 -j SNAT --to-source 203.0.113.7",
                                  "-A MAC_CHAIN_FORWARD -d 10.0.0.1/32 -p udp -m udp --sport 1:65535 --dport 88 -m mac "
                                  "--mac-source 00:11:22:33:44:55 -j LOGDROP_FORWARD"}));
}

TEST(DependentRules, ALanChangeMovesRoutesMasqueradeAndOutboundPolicy) {
    set_up();
    empty_groups();
    veth_device("v0", "192.168.50.1/24");
    // LAN stands for the network and LANInterface for its own address, which is why the refresh
    // takes two pairs of address and mask.
    write_file("/var/config/routes", "static LAN 192.168.50.254\nstatic LANInterface 192.168.50.254\n");
    write_file(masq_path, "LAN eth0\nsrv1 eth1\nLAN eth2\n");
    write_file(def_outbound_path, "defaultOutboundPolicy=enable\n");
    const auto routes = [] { return netdev_view::output_of({"ip", "route", "show", "via", "192.168.50.254"}); };

    EXPECT_EQ(refresh_zone_rules("LAN", "192.168.1.0", "255.255.255.0", "192.168.1.1", "255.255.255.255", refresh_add), 1);
    // ip prints a host route without a mask, and the space before each line end is part of its
    // output.
    EXPECT_EQ(routes(), "192.168.1.0/24 dev v0 \n192.168.1.1 dev v0 \n");
    EXPECT_EQ(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").size(), 9u);

    // As the interface handler does: delete with the old values, rewrite the objects, add.
    refresh_zone_rules("LAN", "192.168.1.0", "255.255.255.0", "192.168.1.1", "255.255.255.255", refresh_delete);
    EXPECT_EQ(routes(), "");
    EXPECT_TRUE(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").empty());
    EXPECT_TRUE(of_chain("filter", "BLOCK_IPSPOOF_INPUT").empty());
    // The text stops before the mask, which stays. The row of LANInterface is not rewritten; its
    // new address arrives with the arguments below.
    rewrite_object("LAN 192.168.1.0", "LAN 172.20.0.0");
    refresh_zone_rules("LAN", "172.20.0.0", "255.255.255.0", "172.20.0.1", "255.255.255.255", refresh_add);

    EXPECT_EQ(routes(), "172.20.0.0/24 dev v0 \n172.20.0.1 dev v0 \n");
    // The eth1 row keeps its device and is not touched; the eth2 row has no rule on one WAN.
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{"-A IP_MASQUERADE -s 172.20.0.0/24 -o eth0+ -j MASQUERADE"});
    const lines outbound = of_chain("filter", "DEFAULT_OUTBOUND_POLICY");
    ASSERT_EQ(outbound.size(), 9u);
    EXPECT_EQ(outbound[0], "-A DEFAULT_OUTBOUND_POLICY -s 172.20.0.0/24 -o eth0+ -p tcp -m tcp --dport 20:21 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(of_chain("filter", "BLOCK_IPSPOOF_INPUT"),
              lines{"-A BLOCK_IPSPOOF_INPUT -s 172.20.0.0/24 -i eth0+ -j LOGDROP_INPUT"});

    // With the policy off nothing of it is run.
    write_file(def_outbound_path, "defaultOutboundPolicy=disable\n");
    // The nine rules stay in the chain because the delete skips them while the policy is off. A
    // caller that switches the policy off has to remove them first.
    refresh_zone_rules("LAN", "172.20.0.0", "255.255.255.0", "172.20.0.1", "255.255.255.255", refresh_delete);
    EXPECT_EQ(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").size(), 9u);

    EXPECT_EQ(refresh_zone_rules("DMZ", "10.0.0.0", "255.0.0.0", "10.0.0.1", "255.255.255.255", refresh_add), 0);
}

TEST(DependentRules, AWan1ChangeOnTwoWansReappliesSnatTowardWan2) {
    set_up(2, 0);
    empty_groups();
    // The kernel shows no internet status here: failover rows are installed and so rebuilt.
    write_file(snat_path, "LAN web Any WAN2Interface 0\nsrv1 web WAN1 pub 0\nsrv2 web Any WAN1Interface 1\n");
    refresh_zone_rules("WAN1", "198.51.100.0", "255.255.255.0", "198.51.100.2", "255.255.255.255", refresh_add);
    // Rows toward a WAN have a rule out of each WAN pattern (in either order).
    lines snat = of_chain("nat", "USER_SNAT");
    // Sorting makes the comparison independent of the order of the WAN patterns. Five rules are
    // due: one for srv1, and two each for the rows toward a WAN.
    std::sort(snat.begin(), snat.end());
    EXPECT_EQ(snat, (lines{"-A USER_SNAT -s 10.0.0.1/32 -d 198.51.100.0/24 -p tcp -m tcp --dport 80 -j SNAT --to-source 203.0.113.7",
                           "-A USER_SNAT -s 10.0.0.2/32 -o eth0+ -p tcp -m tcp --dport 80 -j SNAT --to-source 198.51.100.2",
                           "-A USER_SNAT -s 10.0.0.2/32 -o eth2+ -p tcp -m tcp --dport 80 -j SNAT --to-source 198.51.100.2",
                           "-A USER_SNAT -s 192.168.1.0/24 -o eth0+ -p tcp -m tcp --dport 80 -j SNAT --to-source 192.0.2.2",
                           "-A USER_SNAT -s 192.168.1.0/24 -o eth2+ -p tcp -m tcp --dport 80 -j SNAT --to-source 192.0.2.2"}));
    // Two rows go toward a WAN, and web has a single protocol, so a mark and a return for each
    // make four.
    EXPECT_EQ(of_chain("mangle", "PREROUTING").size(), 4u);

    refresh_zone_rules("WAN1", "198.51.100.0", "255.255.255.0", "198.51.100.2", "255.255.255.255", refresh_delete);
    EXPECT_TRUE(of_chain("nat", "USER_SNAT").empty());
    EXPECT_TRUE(of_chain("mangle", "PREROUTING").empty());
}

TEST(DependentRules, AdministratorProxyAndIpsecRowsOfAnObjectKeepTheirPlaces) {
    set_up();
    write_file(admin_access_ports_path, "http-port=80\ntelnet-port=23\ndialout-port=5001\n");
    write_file("/var/config/admin_networks", "srv2\nsrv1\nsrv3\n");
    write_file(http_proxy_hosts_path, "srv2\nsrv1\n");
    write_file("/var/config/process_status", "HTTP_PROXY\nIPSEC\n");
    write_file("/var/config/ipsec.connections",
               "tun:e:i:d:WAN1Interface:srv1:pub:LAN:d:0.0.0.0\nidle:d:i:d:WAN1Interface:srv1:pub:LAN:d:0.0.0.0\n");
    // Builds the first rules through the same refresh, one object at a time in the order of the
    // file. For srv1 this also starts the enabled connection once, which counts in the log below.
    for (const char* name : {"srv2", "srv1", "srv3"}) {
        network_record n;
        lookup_network(name, n);
        refresh_network_rules(name, n.address, n.mask, n.address, n.mask, refresh_add);
    }
    // Three objects times three ports.
    ASSERT_EQ(of_chain("filter", "ADMIN_PORTS_INPUT").size(), 9u);

    rewrite_object("srv1 10.0.0.1", "srv1 10.0.0.9");
    refresh_network_rules("srv1", "10.0.0.1", "255.255.255.255", "10.0.0.9", "255.255.255.255", refresh_both);
    const lines admin = of_chain("filter", "ADMIN_PORTS_INPUT");
    ASSERT_EQ(admin.size(), 9u);
    // Each object has three rules in file order, so srv2 holds 0 to 2, srv1 holds 3 to 5 and srv3
    // begins at 6. The new address must appear in the middle block.
    EXPECT_EQ(admin[3], "-A ADMIN_PORTS_INPUT -s 10.0.0.9/32 -p tcp -m tcp --dport 80 -j LOGADMIN_INPUT");
    EXPECT_EQ(admin[5], "-A ADMIN_PORTS_INPUT -s 10.0.0.9/32 -p tcp -m tcp --dport 5001 -j LOGADMIN_INPUT");
    EXPECT_NE(admin[6].find("-s 10.0.0.3/32"), std::string::npos);
    EXPECT_EQ(of_chain("nat", "HTTP_PROXY_REDIRECT"),
              (lines{"-A HTTP_PROXY_REDIRECT -s 10.0.0.2/32 -p tcp -m tcp --dport 80 -j REDIRECT --to-ports 8888",
                     "-A HTTP_PROXY_REDIRECT -s 10.0.0.9/32 -p tcp -m tcp --dport 80 -j REDIRECT --to-ports 8888"}));
    EXPECT_EQ(of_chain("filter", "HTTP_PROXY_FORWARD")[1],
              "-A HTTP_PROXY_FORWARD -s 10.0.0.9/32 -p tcp -m tcp --dport 443 -j LOGACCEPT_FORWARD");
    // Only the enabled connection is restarted.
    EXPECT_EQ(read_file("/var/standin/ipsec_stop.calls"), "tun i d\n");
    // One start comes from the first add and one from the rebuild; the add alone stops nothing.
    EXPECT_EQ(read_file("/var/standin/ipsec_start.calls"), "tun i d\ntun i d\n");

    // A restart of IPsec as a whole passes no arguments, so each log gains an empty line. Once
    // IPSEC is gone from process_status the call still returns 0 but starts nothing.
    EXPECT_EQ(restart_ipsec_if_running(), 0);
    EXPECT_EQ(read_file("/var/standin/ipsec_stop.calls"), "tun i d\n\n");
    write_file("/var/config/process_status", "HTTP_PROXY\n");
    EXPECT_EQ(restart_ipsec_if_running(), 0);
    EXPECT_EQ(read_file("/var/standin/ipsec_start.calls"), "tun i d\ntun i d\n\n");
}

TEST(DependentRules, RowsWithoutRulesTakeNoPlaceBeforeARebuiltRow) {
    set_up();
    // An unknown object and an alias network hold no administrator rules, an unknown object
    // no proxy rules: the rebuilt row's rules still go in at the head of the empty chains.
    write_file("/var/config/networks", read_file("/var/config/networks") + "branch 10.50.0.0 255.255.255.0\n");
    write_file("/var/config/if-aliases", "eth0:0:10.50.0.1:255.255.255.0\n");
    write_file(admin_access_ports_path, "http-port=80\n");
    write_file("/var/config/admin_networks", "ghost\nbranch\nsrv1\n");
    write_file(http_proxy_hosts_path, "ghost\nsrv1\n");
    write_file("/var/config/process_status", "HTTP_PROXY\n");
    refresh_network_rules("srv1", "10.0.0.1", "255.255.255.255", "10.0.0.1", "255.255.255.255", refresh_add);
    refresh_network_rules("branch", "10.50.0.0", "255.255.255.0", "10.50.0.0", "255.255.255.0", refresh_add);
    EXPECT_EQ(of_chain("filter", "ADMIN_PORTS_INPUT"),
              lines{"-A ADMIN_PORTS_INPUT -s 10.0.0.1/32 -p tcp -m tcp --dport 80 -j LOGADMIN_INPUT"});
    EXPECT_EQ(of_chain("nat", "HTTP_PROXY_REDIRECT"),
              lines{"-A HTTP_PROXY_REDIRECT -s 10.0.0.1/32 -p tcp -m tcp --dport 80 -j REDIRECT --to-ports 8888"});
}

TEST(DependentRules, LanAdministratorWebAccept) {
    set_up();
    std::filesystem::remove(admin_access_ports_path);
    lan_admin_http_rule(refresh_add);
    EXPECT_TRUE(of_chain("nat", "HTTP_ADMIN_ACCEPT").empty());
    write_file(admin_access_ports_path, "http-port=80\ntelnet-port=23\n");
    lan_admin_http_rule(refresh_add);
    EXPECT_EQ(of_chain("nat", "HTTP_ADMIN_ACCEPT"),
              lines{"-A HTTP_ADMIN_ACCEPT -s 192.168.1.0/24 -d 192.168.1.1/32 -p tcp -m tcp --dport 80 -j ACCEPT"});
    lan_admin_http_rule(refresh_delete);
    EXPECT_TRUE(of_chain("nat", "HTTP_ADMIN_ACCEPT").empty());
}

}  // namespace

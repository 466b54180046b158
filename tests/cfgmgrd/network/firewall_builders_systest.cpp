// The firewall rule builders with the real iptables of the sandbox.
#include "cfgmgrd/network/firewall_builders.h"

#include "cfgmgrd/network/firewall_boot_builders.h"
#include "cfgmgrd/network/rule_files.h"
#include "tests/cfgmgrd/support/network_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace nettest;
using lines = std::vector<std::string>;

// The return value tells whether the call could be handled, not whether rules exist: -1 is for a
// network name that is not found, 0 for the call made before this test writes the switch file, and
// 1 for both switch settings, even when disable leaves the chain empty.
TEST(FirewallBuilders, DefaultOutboundFollowsTheStoredSwitch) {
    set_up();
    EXPECT_EQ(default_outbound_rules("eth1+", "LAN", "defaultOutboundPolicy", 1), 0);
    EXPECT_EQ(default_outbound_rules("eth1+", "NOWHERE", "defaultOutboundPolicy", 1), -1);
    write_file(def_outbound_path, "defaultOutboundPolicy=disable\n");
    EXPECT_EQ(default_outbound_rules("eth1+", "LAN", "defaultOutboundPolicy", 1), 1);
    EXPECT_TRUE(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").empty());

    write_file(def_outbound_path, "defaultOutboundPolicy=enable\n");
    EXPECT_EQ(default_outbound_rules("eth1+", "LAN", "defaultOutboundPolicy", 1), 1);
    const lines rules = of_chain("filter", "DEFAULT_OUTBOUND_POLICY");
    ASSERT_EQ(rules.size(), 9u);
    EXPECT_EQ(rules[0], "-A DEFAULT_OUTBOUND_POLICY -s 192.168.1.0/24 -o eth1+ -p tcp -m tcp --dport 20:21 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(rules[4], "-A DEFAULT_OUTBOUND_POLICY -s 192.168.1.0/24 -o eth1+ -p udp -m udp --dport 53 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(rules[8], "-A DEFAULT_OUTBOUND_POLICY -s 192.168.1.0/24 -o eth1+ -p tcp -m tcp --dport 443 -j LOGACCEPT_FORWARD");

    // The switch is turned off before the call whose last argument 0 takes the rules out. Removal
    // must not depend on the stored switch, or the nine rules would stay behind once it reads
    // disable.
    write_file(def_outbound_path, "defaultOutboundPolicy=disable\n");
    EXPECT_EQ(default_outbound_rules("eth1+", "LAN", "defaultOutboundPolicy", 0), 1);
    EXPECT_TRUE(of_chain("filter", "DEFAULT_OUTBOUND_POLICY").empty());
}

TEST(FirewallBuilders, IcmpPermissionsDropOnTheClosedZones) {
    set_up(2, 0);
    EXPECT_EQ(allow_icmp_rules(), -1);
    write_file(icmp_cfg_path, "1:0:0:0:0\n");
    EXPECT_EQ(allow_icmp_rules(), 1);
    // iptables acts on the first rule that matches, so the drops of types 13 and 14, timestamp
    // request and reply, must come before the accept that covers all ICMP.
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_FORWARD"),
              (lines{"-A ALLOW_ICMP_FORWARD -p icmp -m icmp --icmp-type 13 -j LOGDROP_FORWARD",
                     "-A ALLOW_ICMP_FORWARD -p icmp -m icmp --icmp-type 14 -j LOGDROP_FORWARD",
                     "-A ALLOW_ICMP_FORWARD -p icmp -j LOGACCEPT_FORWARD"}));
    // The last drop made stands highest.
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_INPUT"),
              (lines{"-A ALLOW_ICMP_INPUT -p icmp -m icmp --icmp-type 13 -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -p icmp -m icmp --icmp-type 14 -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -i eth0+ -p icmp -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -i eth1+ -p icmp -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -i eth2+ -p icmp -j LOGDROP_INPUT",
                     "-A ALLOW_ICMP_INPUT -p icmp -j LOGACCEPT_INPUT"}));
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_OUTPUT").size(), 6u);
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_OUTPUT")[2], "-A ALLOW_ICMP_OUTPUT -o eth0+ -p icmp -j LOGDROP_OUTPUT");
}

TEST(FirewallBuilders, IcmpOnABridgedWlanModelDropsOnTheBridge) {
    set_up(1, 1);
    write_file(icmp_cfg_path, "0:0:0:1:1\n");
    // With wifi-ind-subnet=disable the drop is expected on br0 instead of on an eth interface. One
    // such drop between the two type drops and the last rule gives the four input rules asserted
    // below.
    write_file("/var/config/wifi_ap_config", "wifi-ind-subnet=disable\n");
    allow_icmp_rules();
    const lines input = of_chain("filter", "ALLOW_ICMP_INPUT");
    ASSERT_EQ(input.size(), 4u);
    EXPECT_EQ(input[2], "-A ALLOW_ICMP_INPUT -i br0 -p icmp -j LOGDROP_INPUT");
    EXPECT_EQ(of_chain("filter", "ALLOW_ICMP_FORWARD")[2], "-A ALLOW_ICMP_FORWARD -p icmp -j LOGDROP_FORWARD");
}

TEST(FirewallBuilders, IngressFilteringOnlyWhilePrivateAddressesAreRefused) {
    set_up();
    EXPECT_EQ(ingress_rules("eth0+"), 0);
    write_file(advanced_path, "private_addr=enable\n");
    EXPECT_EQ(ingress_rules("eth0+"), 1);
    EXPECT_TRUE(of_chain("filter", "SRC_INGRESS_INPUT").empty());
    write_file(advanced_path, "private_addr=disable\n");
    EXPECT_EQ(ingress_rules("eth0+"), 1);
    const lines in = of_chain("filter", "SRC_INGRESS_INPUT");
    const lines out = of_chain("filter", "DST_INGRESS_OUTPUT");
    // The 14 rules are counted over both chains together. Incoming packets are matched by source
    // address and -i, outgoing ones by destination address and -o.
    EXPECT_EQ(in.size() + out.size(), 14u);
    EXPECT_EQ(in.front(), "-A SRC_INGRESS_INPUT -s 10.0.0.0/8 -i eth0+ -j LOGDROP_INPUT");
    EXPECT_EQ(out.back(), "-A DST_INGRESS_OUTPUT -d 255.255.255.255/32 -o eth0+ -j LOGDROP_OUTPUT");
}

TEST(FirewallBuilders, LogSwitchesInsertLogRules) {
    set_up();
    EXPECT_EQ(firewall_log_rules(), -1);
    write_file(packetfilterlog_path, "enable:enable:enable:disable:enable\n");
    EXPECT_EQ(firewall_log_rules(), 0);
    // LOG does not end the walk through a chain, so the log rule has to come first; behind a rule
    // that drops the packet it would not be reached.
    EXPECT_EQ(of_chain("filter", "LOGDROP_FORWARD").front(), "-A LOGDROP_FORWARD -j LOG --log-prefix \"kvozThFWd: \"");
    EXPECT_EQ(of_chain("filter", "LOGREJECT_FORWARD").size(), 1u);
    EXPECT_EQ(of_chain("filter", "LOGADMIN_INPUT"), lines{"-A LOGADMIN_INPUT -j LOG --log-prefix \"kvozAR: \""});
    EXPECT_TRUE(of_chain("filter", "LOGDROP_INPUT").empty());
}

TEST(FirewallBuilders, MacRowsGoWhereTheyAreInserted) {
    set_up();
    // Four marker rules fill positions 1 to 4, so 5 is the first position behind them and also the
    // highest that iptables -I accepts for a chain of four.
    for (int i = 1; i <= 4; ++i) run_iptables({"-A", "MAC_CHAIN_FORWARD", "-s", "1.1.1." + std::to_string(i), "-j", "RETURN"});
    EXPECT_EQ(mac_rule_from_line("00:11:22:33:44:55 srv1 dns ACCEPT", "MAC_CHAIN_FORWARD", "-I", 5), 1);
    const lines forward = of_chain("filter", "MAC_CHAIN_FORWARD");
    ASSERT_EQ(forward.size(), 6u);
    // The dns service makes two rules, and tcp must stand before udp. Inserting tcp and then udp
    // at the same position 5 would turn them round, because each insert pushes down what already
    // stands there.
    EXPECT_EQ(forward[4],
              "-A MAC_CHAIN_FORWARD -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 53 -m mac --mac-source 00:11:22:33:44:55 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(forward[5],
              "-A MAC_CHAIN_FORWARD -d 10.0.0.1/32 -p udp -m udp --sport 1:65535 --dport 53 -m mac --mac-source 00:11:22:33:44:55 -j LOGACCEPT_FORWARD");

    EXPECT_EQ(mac_rule_from_line("00:11:22:33:44:55 LAN ping DROP", "MAC_CHAIN_INPUT", "-A", 0), 1);
    // The result 0 covers both an unknown service and a WLAN row on a model without WLAN. The
    // single rule compared below shows that neither row left anything behind.
    EXPECT_EQ(mac_rule_from_line("00:11:22:33:44:55 LAN nosuch DROP", "MAC_CHAIN_INPUT", "-A", 0), 0);
    EXPECT_EQ(mac_rule_from_line("00:11:22:33:44:55 WLAN ping DROP", "MAC_CHAIN_INPUT", "-A", 0), 0);
    EXPECT_EQ(of_chain("filter", "MAC_CHAIN_INPUT"),
              lines{"-A MAC_CHAIN_INPUT -d 192.168.1.0/24 -p icmp -m icmp --icmp-type 8 -m mac --mac-source 00:11:22:33:44:55 -j LOGDROP_INPUT"});
    mac_rule_from_line("00:11:22:33:44:55 LAN ping DROP", "MAC_CHAIN_INPUT", "-D", 0);
    EXPECT_TRUE(of_chain("filter", "MAC_CHAIN_INPUT").empty());
}

TEST(FirewallBuilders, StateSpoofingAndIpsecRules) {
    set_up();
    EXPECT_EQ(keep_state_forward_rules(), 0);
    EXPECT_EQ(of_chain("filter", "KEEP_STATE_FORWARD").size(), 1u);
    // The builder appends, so the chain is flushed first; otherwise the rule from the first call
    // would make the count 5 instead of 4.
    run_iptables({"-F", "KEEP_STATE_FORWARD"});
    write_file(advanced_path, "tcp_strict=enable\nipsec=enable\n");
    EXPECT_EQ(keep_state_forward_rules(), 1);
    const lines state = of_chain("filter", "KEEP_STATE_FORWARD");
    ASSERT_EQ(state.size(), 4u);
    // A TCP connection has to open with SYN alone out of FIN, SYN, RST and ACK. The "!" turns the
    // match round, so NEW packets with other flags are dropped before the state rule is reached.
    EXPECT_EQ(state[2], "-A KEEP_STATE_FORWARD -p tcp -m tcp ! --tcp-flags FIN,SYN,RST,ACK SYN -m state --state NEW -j LOGDROP_FORWARD");
    EXPECT_EQ(state[3], "-A KEEP_STATE_FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT");

    EXPECT_EQ(ipspoof_rules("eth0+", "192.168.1.0", "255.255.255.0", 1), 1);
    EXPECT_EQ(of_chain("filter", "BLOCK_IPSPOOF_FORWARD"), lines{"-A BLOCK_IPSPOOF_FORWARD -s 192.168.1.0/24 -i eth0+ -j LOGDROP_FORWARD"});
    ipspoof_rules("eth0+", "192.168.1.0", "255.255.255.0", 0);
    EXPECT_TRUE(of_chain("filter", "BLOCK_IPSPOOF_INPUT").empty());

    EXPECT_EQ(ipsec_forward_rules(), 1);
    EXPECT_EQ(of_chain("filter", "IPSEC_FORWARD").size(), 3u);
    // The call returns 1 even when it installs nothing. The rules appear once IPSEC is listed in
    // the process status file, which is why the same call is repeated after that file is written.
    EXPECT_EQ(ipsec_firewall_rules('A'), 1);
    EXPECT_TRUE(of_chain("filter", "IPSEC_INPUT").empty());  // IPsec is not an enabled service
    write_file(process_status_path, "IPSEC\n");
    ipsec_firewall_rules('A');
    EXPECT_EQ(of_chain("filter", "IPSEC_INPUT").size(), 2u);
    EXPECT_EQ(of_chain("filter", "INPUT").front(), "-A INPUT -i lo -j LOGACCEPT_INPUT");
    ipsec_firewall_rules('D');
    EXPECT_TRUE(of_chain("filter", "IPSEC_OUTPUT").empty());
}

TEST(FirewallBootBuilders, AdminAccessOpensTheConfiguredPortsToTheAdminNetworks) {
    set_up();
    std::filesystem::remove(boa_conf_path);
    EXPECT_EQ(rebuild_admin_access_rules(), -1);
    // Of the two Port lines the rules below use the later one, 8080. In the inetd file the port
    // follows the comma in the service name, as in "telnet,2323".
    write_file(boa_conf_path, "Port 80\nUser root\nPort 8080\n");
    write_file(inetd_conf_path, "telnet,2323 stream tcp nowait root /bin/telnetd\ntelnet-dialout,5001 stream tcp nowait root /bin/dialrelay\n");
    // The name "missing" belongs to no network object; it is skipped and the call still returns 0.
    // The other two names with three ports each give 2 x 3 = 6 input rules, grouped by network in
    // file order.
    write_file(admin_networks_path, "LAN\nsrv1\nmissing\n");
    EXPECT_EQ(rebuild_admin_access_rules(), 0);
    EXPECT_EQ(of_chain("filter", "ADMIN_PORTS_INPUT"),
              (lines{"-A ADMIN_PORTS_INPUT -s 192.168.1.0/24 -p tcp -m tcp --dport 8080 -j LOGADMIN_INPUT",
                     "-A ADMIN_PORTS_INPUT -s 192.168.1.0/24 -p tcp -m tcp --dport 2323 -j LOGADMIN_INPUT",
                     "-A ADMIN_PORTS_INPUT -s 192.168.1.0/24 -p tcp -m tcp --dport 5001 -j LOGADMIN_INPUT",
                     "-A ADMIN_PORTS_INPUT -s 10.0.0.1/32 -p tcp -m tcp --dport 8080 -j LOGADMIN_INPUT",
                     "-A ADMIN_PORTS_INPUT -s 10.0.0.1/32 -p tcp -m tcp --dport 2323 -j LOGADMIN_INPUT",
                     "-A ADMIN_PORTS_INPUT -s 10.0.0.1/32 -p tcp -m tcp --dport 5001 -j LOGADMIN_INPUT"}));
    EXPECT_EQ(of_chain("nat", "HTTP_ADMIN_ACCEPT"),
              lines{"-A HTTP_ADMIN_ACCEPT -s 192.168.1.0/24 -d 192.168.1.1/32 -p tcp -m tcp --dport 8080 -j ACCEPT"});
    EXPECT_EQ(of_chain("filter", "IPSEC_OUTPUT").size(), 2u);
    const lines syn = of_chain("filter", "SYN_FLOOD_INPUT");
    ASSERT_EQ(syn.size(), 7u);
    // RETURN hands a packet within the limit back to the calling chain. One over the limit does
    // not match and moves on down, so the DROP without conditions has to be the last rule: nothing
    // behind it could be reached.
    EXPECT_EQ(syn[2], "-A SYN_FLOOD_INPUT -p tcp -m tcp --dport 2323 -m limit --limit 5/sec --limit-burst 15 -j RETURN");
    EXPECT_EQ(syn[6], "-A SYN_FLOOD_INPUT -j DROP");
}

}  // namespace

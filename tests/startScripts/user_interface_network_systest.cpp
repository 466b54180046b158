// Bringing the interfaces up from the interface files, read back from the sandbox's network
// (its devices eth0, eth1, eth2 and ra0), its packet filter and the bridge tool's call log.
#include "startScripts/user_interface_network.h"

#include "common/iptables_chains.h"
#include "common/runner.h"
#include "startScripts/interface_status.h"
#include "tests/support/netdev_view.h"
#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using file_text::read_file;
using file_text::write_file;
using strings = std::vector<std::string>;
namespace net = netdev_view;

// The renumbering test shows how the devices depend on the model: with the first, eth2 alias rows
// keep their numbers; with the second they are counted too; the third brings in ra0 and, in the
// bridged mode, br0.
constexpr const char* one_wan_model = "472-N1-GK-JZ";
constexpr const char* two_wan_model = "476-N2";
constexpr const char* wlan_model = "472-N1-JV";

// Gives the bring-up the model and WLAN subnet mode as its re-initialisation reads them.
void use_model(const char* number, const char* wifi_ind_subnet = nullptr) {
    // The same setting goes to two places: the files serve reinit_interface, which reads them
    // again, and the shared state serves calls made without it, such as configure_interface and
    // renumber_interface_aliases.
    write_file("/var/config/model-number", std::string(number) + "\n");
    // A null mode leaves this file untouched, so a mode written by an earlier call stays in it
    // although the state's copy becomes empty.
    if (wifi_ind_subnet != nullptr) write_file(iface_files::wifi_ap, std::string("wifi-ind-subnet=") + wifi_ind_subnet + "\n");
    bringup_state& state = current_bringup_state();
    init_model_info(state.model);
    state.wifi_ind_subnet = wifi_ind_subnet != nullptr ? wifi_ind_subnet : "";
    // Only the first letter decides: "enable" gives true, "disable" and the empty string give
    // false.
    state.independent_wlan = state.wifi_ind_subnet.starts_with('e');
}

// The chains the administrator-port rules live in.
void make_admin_chains() {
    // LOGADMIN_INPUT is the jump target of the rules in ADMIN_PORTS_INPUT, and iptables rejects a
    // rule whose chain or target does not exist, so both come before any rule.
    run_command({iptables_program, "-N", fw_chain::LOGADMIN_INPUT});
    run_command({iptables_program, "-N", fw_chain::ADMIN_PORTS_INPUT});
}

strings admin_rules_of(const std::string& network) {
    strings rules;
    for (const char* port : {"80", "2222", "5000"})
        rules.push_back("-A ADMIN_PORTS_INPUT -s " + network + " -p tcp -m tcp --dport " + port + " -j LOGADMIN_INPUT");
    return rules;
}

// One entry for each line of the log, in call order; text after the last newline would not be
// counted.
strings brctl_calls() {
    strings calls;
    std::string text = read_file("/var/standin/brctl.calls");
    for (std::size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        calls.push_back(text.substr(pos, end - pos));
    return calls;
}

// The comma keeps LOWER_UP, which tells of the carrier and not of the administrative state, from
// matching.
bool is_up(const std::string& device) { return net::flags(device).find(",UP") != std::string::npos; }

// The table has no gateway column, so the gateways in the WAN status rows have to come from the
// wan_gateways file.
const std::string wan_table = "# device address mask\n"
                              "eth0 192.168.1.1 255.255.255.0\n"
                              "eth1 10.1.0.2 255.255.255.0\n"
                              "eth2 10.2.0.2 255.255.255.0\n";

// A WAN row is applied only when both DHCP and PPPoE are explicitly disabled for that port.
// configure_interface then returns 1, and 0 when it leaves the row alone.
TEST(InterfaceBringup, WanTakesItsRowOnlyWhenNeitherDhcpNorPppoeIsUsed) {
    use_model(two_wan_model);
    write_file(iface_files::interface_table, wan_table);
    write_file(iface_files::wan1_status, "PREV eth1 10.1.7.2 255.255.255.0 10.1.7.1\nCURR eth1 10.1.8.2 255.255.255.0 10.1.8.1\n");
    write_file(iface_files::wan_gateways, "WAN1=10.1.0.1\n");
    struct wan_case {
        const char* dhcp_client;
        const char* wan1_pppoe;
    };
    // Each case breaks one condition: DHCP in use, PPPoE in use, no WAN1 line for DHCP, no PPPoE
    // status. The last two show that a missing setting does not count as disabled.
    const wan_case unapplied[] = {
        {"WAN1=enable\n", "pppoe_status=disable\n"},
        {"WAN1=disable\n", "pppoe_status=enable\n"},
        {"WAN2=disable\n", "pppoe_status=disable\n"},
        {"WAN1=disable\n", ""},
    };
    for (const wan_case& c : unapplied) {
        write_file(iface_files::dhcp_client, c.dhcp_client);
        write_file(iface_files::wan1_pppoe, c.wan1_pppoe);
        EXPECT_EQ(configure_interface("eth1"), 0) << c.dhcp_client << c.wan1_pppoe;
        EXPECT_EQ(net::addresses("eth1"), strings{});
    }
    // Had a refused call still recorded its address, the rows would have shifted by now.
    EXPECT_EQ(read_file(iface_files::wan1_status),
              "PREV eth1 10.1.7.2 255.255.255.0 10.1.7.1\nCURR eth1 10.1.8.2 255.255.255.0 10.1.8.1\n");

    // The WAN2 settings are for eth2 at the end of the test; eth1 needs only its own two.
    write_file(iface_files::dhcp_client, "WAN1=disable\nWAN2=disable\n");
    write_file(iface_files::wan1_pppoe, "pppoe_status=disable\n");
    write_file(iface_files::wan2_pppoe, "pppoe_status=disable\n");
    EXPECT_EQ(configure_interface("eth1"), 1);
    EXPECT_EQ(net::addresses("eth1"), strings{"10.1.0.2/24 eth1"});
    EXPECT_TRUE(is_up("eth1"));
    EXPECT_EQ(read_file(iface_files::wan1_status),
              "PREV eth1 10.1.8.2 255.255.255.0 10.1.8.1\nCURR eth1 10.1.0.2 255.255.255.0 10.1.0.1\n");

    // No status file and no gateway: both rows with the new values and gateway 0.0.0.0.
    EXPECT_EQ(reinit_interface("eth2"), 0);
    EXPECT_EQ(net::addresses("eth2"), strings{"10.2.0.2/24 eth2"});
    EXPECT_EQ(read_file(iface_files::wan2_status),
              "PREV eth2 10.2.0.2 255.255.255.0 0.0.0.0\nCURR eth2 10.2.0.2 255.255.255.0 0.0.0.0\n");
    // A WAN's re-initialisation leaves the aliases alone.
    EXPECT_FALSE(file_text::exists(iface_files::live_aliases));
}

TEST(InterfaceBringup, MissingTableOrRowAppliesNothing) {
    use_model(one_wan_model);
    std::filesystem::remove(iface_files::interface_table);
    EXPECT_EQ(configure_interface("eth0"), -1);
    write_file(iface_files::interface_table, "eth0 192.168.1.1\n#eth0 192.168.1.1 255.255.255.0\nra0 192.168.2.1 255.255.255.0\n");
    EXPECT_EQ(configure_interface("eth0"), 0);
    // Without WLAN the radio's row is never applied.
    EXPECT_EQ(configure_interface("ra0"), 0);
    EXPECT_EQ(net::addresses("eth0"), strings{});
    EXPECT_EQ(net::addresses("ra0"), strings{});
}

TEST(InterfaceBringup, LanWithoutWlanRaisesTheLiveAliasesAsTheyStand) {
    use_model(one_wan_model);
    write_file(iface_files::interface_table, wan_table);
    // The numbers 5 and 9 in the rows are not used for the labels. The eth0 rows are counted from
    // 0 as they are raised, giving eth0:0 and eth0:1, and the eth1 row between them takes no
    // number.
    write_file(iface_files::live_aliases, "eth0:5:192.168.10.1:255.255.255.0\neth1:0:10.9.0.1:255.255.0.0\n"
                                          "eth0:9:192.168.11.1:255.255.255.0\n");
    write_file(iface_files::config_aliases, "eth0:0:172.30.0.1:255.255.0.0\n");
    EXPECT_EQ(reinit_interface("eth0"), 0);
    EXPECT_EQ(net::addresses("eth0"),
              (strings{"192.168.1.1/24 eth0", "192.168.10.1/24 eth0:0", "192.168.11.1/24 eth0:1"}));
    EXPECT_EQ(net::addresses("eth1"), strings{});
    EXPECT_EQ(read_file(iface_files::config_aliases), "eth0:0:172.30.0.1:255.255.0.0\n");
}

// When the radio shares the LAN's subnet, eth0 and ra0 become ports of br0, and the LAN address
// and aliases go to the bridge instead of eth0.
TEST(InterfaceBringup, WlanWithoutOwnSubnetBridgesTheLanAndMovesItsAliases) {
    use_model(wlan_model, "disable");
    make_admin_chains();
    write_file(iface_files::interface_table, "eth0 192.168.1.1 255.255.255.0\nra0 192.168.2.1 255.255.255.0\n");
    // LAN rows may name eth0 or br0 from an earlier mode; both belong to one count, so the three
    // become br0:0, br0:1 and br0:2. The ra0 row stays in the files but is not raised.
    write_file(iface_files::config_aliases,
               "eth0:0:192.168.10.1:255.255.255.0\nbr0:0:192.168.11.1:255.255.255.0\n"
               "eth0:0:192.168.12.1:255.255.255.0\nra0:0:192.168.20.1:255.255.255.0\n");
    // Before: eth0 carries the LAN and one alias, and the WLAN alias network its rules.
    run_command({"/bin/ifconfig", "eth0", "192.168.1.1", "netmask", "255.255.255.0", "up"});
    // This address must be gone from eth0 afterwards, or the same alias would sit on the bridge
    // and on its port.
    run_command({"/bin/ifconfig", "eth0:0", "192.168.10.1", "netmask", "255.255.255.0", "up"});
    alias_admin_port_rules(1, "192.168.20.1", "255.255.255.0");
    // Without the three rules in place first, the check for an empty chain at the end would prove
    // nothing.
    ASSERT_EQ(net::chain_rules(fw_chain::ADMIN_PORTS_INPUT).size(), 3u);

    EXPECT_EQ(reinit_interface("eth0"), 0);

    EXPECT_EQ(net::master("eth0"), "br0");
    EXPECT_EQ(net::master("ra0"), "br0");
    EXPECT_TRUE(is_up("eth0"));
    EXPECT_TRUE(is_up("ra0"));
    EXPECT_EQ(net::addresses("eth0"), strings{});
    EXPECT_EQ(net::addresses("br0"), (strings{"192.168.1.1/24 br0", "192.168.10.1/24 br0:0", "192.168.11.1/24 br0:1",
                                              "192.168.12.1/24 br0:2"}));
    // The order matters: the bridge has to exist before its forward delay is set and before a port
    // can be added.
    EXPECT_EQ(brctl_calls(), (strings{"addbr br0", "setfd br0 5", "addif br0 eth0", "addif br0 ra0"}));
    const std::string renumbered = "br0:0:192.168.10.1:255.255.255.0\nbr0:1:192.168.11.1:255.255.255.0\n"
                                   "br0:2:192.168.12.1:255.255.255.0\nra0:0:192.168.20.1:255.255.255.0\n";
    EXPECT_EQ(read_file(iface_files::live_aliases), renumbered);
    EXPECT_EQ(read_file(iface_files::config_aliases), renumbered);
    // The radio has no network of its own in this mode, so the rules of its alias go although its
    // row is kept.
    EXPECT_EQ(net::chain_rules(fw_chain::ADMIN_PORTS_INPUT), strings{});
    // This is the fallback text of wifi_mac_text, used when the ifconfig output shows no HWaddr.
    EXPECT_EQ(read_file("/var/run/wifi-mac"), "wifi-mac=FF:FF:FF:FF:FF:FF");
}

// With its own subnet the radio keeps its aliases apart from the LAN's, and only the radio's alias
// networks get administrator-port rules.
TEST(InterfaceBringup, WlanWithOwnSubnetRaisesLanAndRadioAliasesWithTheirRulesOnce) {
    // Only the files are written here, not the shared state, so the test also shows that
    // reinit_interface reads the model and the subnet mode itself.
    write_file("/var/config/model-number", std::string(wlan_model) + "\n");
    write_file(iface_files::wifi_ap, "wifi-ind-subnet=enable\n");
    make_admin_chains();
    write_file(iface_files::interface_table, "eth0 192.168.1.1 255.255.255.0\nra0 192.168.2.1 255.255.255.0\n");
    write_file(iface_files::config_aliases,
               "br0:3:192.168.10.1:255.255.255.0\nra0:4:192.168.20.1:255.255.255.0\n"
               "ra0:4:192.168.20.7:255.255.255.0\nra0:0:192.168.30.1:255.255.255.0\n");

    EXPECT_EQ(reinit_interface("eth0"), 0);
    // The second run meets the addresses, rules and renumbered files of the first and must leave
    // the same result, with nothing doubled.
    EXPECT_EQ(reinit_interface("eth0"), 0);

    EXPECT_EQ(net::addresses("eth0"), (strings{"192.168.1.1/24 eth0", "192.168.10.1/24 eth0:0"}));
    // ip lists the first address of each network before the others.
    EXPECT_EQ(net::addresses("ra0"),
              (strings{"192.168.20.1/24 ra0:0", "192.168.30.1/24 ra0:2", "192.168.20.7/24 ra0:1"}));
    EXPECT_FALSE(net::exists("br0"));
    EXPECT_EQ(read_file(iface_files::config_aliases),
              "eth0:0:192.168.10.1:255.255.255.0\nra0:0:192.168.20.1:255.255.255.0\n"
              "ra0:1:192.168.20.7:255.255.255.0\nra0:2:192.168.30.1:255.255.255.0\n");
    // Two aliases in one network give one set of rules, however often the LAN comes up.
    strings expected = admin_rules_of("192.168.20.0/24");
    // Three rules for each of the two networks make six, in the order in which the networks first
    // appear among the alias rows.
    for (const std::string& rule : admin_rules_of("192.168.30.0/24")) expected.push_back(rule);
    EXPECT_EQ(net::chain_rules(fw_chain::ADMIN_PORTS_INPUT), expected);
}

// Switching the radio to its own subnet has to undo the bridge an earlier mode left behind, since
// a bridge port cannot serve as a separate network.
TEST(InterfaceBringup, RadioWithOwnSubnetDissolvesAnExistingBridge) {
    use_model(wlan_model, "disable");
    write_file(iface_files::interface_table, "eth0 192.168.1.1 255.255.255.0\nra0 192.168.2.1 255.255.255.0\n");
    EXPECT_EQ(configure_interface("eth0"), 1);
    // The test stops here if the bridge was not built, because its later absence would then say
    // nothing.
    ASSERT_EQ(net::master("ra0"), "br0");

    use_model(wlan_model, "enable");
    EXPECT_EQ(configure_interface("ra0"), 1);
    EXPECT_FALSE(net::exists("br0"));
    EXPECT_EQ(net::master("ra0"), "");
    EXPECT_EQ(net::addresses("ra0"), strings{"192.168.2.1/24 ra0"});
    // Only the last call is pinned down: the bridge is deleted at the end, and the steps before it
    // are left open.
    EXPECT_EQ(brctl_calls().back(), "delbr br0");
}

// Renumbering keeps the order of the rows and gives each device its own count from 0. Rows of
// devices the current mode does not manage pass through unchanged.
TEST(InterfaceBringup, AliasRenumberingCountsPerDeviceAndKeepsWhatItDoesNotOwn) {
    struct renumber_case {
        const char* name;
        const char* model;
        const char* wifi_ind_subnet;
        std::string expected;
    };
    // The eth0 and br0 rows share the LAN's count. Of the three eth1:7 rows the middle one has no
    // mask: it is dropped and uses up no number, so the others become eth1:0 and eth1:1. The wlan1
    // row is kept as it is in each case.
    const std::string aliases = "eth0:0:192.168.10.1:255.255.255.0\n"
                                "eth1:7:10.1.5.1:255.255.255.0\n"
                                "br0:0:192.168.11.1:255.255.255.0\n"
                                "ra0:9:192.168.20.1:255.255.255.0\n"
                                "eth2:4:10.2.5.1:255.255.255.0\n"
                                "eth1:7:10.1.6.1\n"
                                "eth0:0:192.168.12.1:255.255.255.0\n"
                                "wlan1:5:172.16.0.1:255.255.0.0\n"
                                "eth1:7:10.1.7.1:255.255.255.0\n";
    // The cases differ in three points: eth2 is counted only with two WAN ports, ra0 only with an
    // independent WLAN, and the LAN rows are named br0 only when the WLAN is bridged.
    const renumber_case cases[] = {
        {"one WAN port, no WLAN", one_wan_model, nullptr,
         "eth0:0:192.168.10.1:255.255.255.0\neth1:0:10.1.5.1:255.255.255.0\neth0:1:192.168.11.1:255.255.255.0\n"
         "ra0:9:192.168.20.1:255.255.255.0\neth2:4:10.2.5.1:255.255.255.0\neth0:2:192.168.12.1:255.255.255.0\n"
         "wlan1:5:172.16.0.1:255.255.0.0\neth1:1:10.1.7.1:255.255.255.0\n"},
        {"two WAN ports", two_wan_model, nullptr,
         "eth0:0:192.168.10.1:255.255.255.0\neth1:0:10.1.5.1:255.255.255.0\neth0:1:192.168.11.1:255.255.255.0\n"
         "ra0:9:192.168.20.1:255.255.255.0\neth2:0:10.2.5.1:255.255.255.0\neth0:2:192.168.12.1:255.255.255.0\n"
         "wlan1:5:172.16.0.1:255.255.0.0\neth1:1:10.1.7.1:255.255.255.0\n"},
        {"bridged WLAN", wlan_model, "disable",
         "br0:0:192.168.10.1:255.255.255.0\neth1:0:10.1.5.1:255.255.255.0\nbr0:1:192.168.11.1:255.255.255.0\n"
         "ra0:9:192.168.20.1:255.255.255.0\neth2:4:10.2.5.1:255.255.255.0\nbr0:2:192.168.12.1:255.255.255.0\n"
         "wlan1:5:172.16.0.1:255.255.0.0\neth1:1:10.1.7.1:255.255.255.0\n"},
        {"independent WLAN", wlan_model, "enable",
         "eth0:0:192.168.10.1:255.255.255.0\neth1:0:10.1.5.1:255.255.255.0\neth0:1:192.168.11.1:255.255.255.0\n"
         "ra0:0:192.168.20.1:255.255.255.0\neth2:4:10.2.5.1:255.255.255.0\neth0:2:192.168.12.1:255.255.255.0\n"
         "wlan1:5:172.16.0.1:255.255.0.0\neth1:1:10.1.7.1:255.255.255.0\n"},
    };
    for (const renumber_case& c : cases) {
        use_model(c.model, c.wifi_ind_subnet);
        // Each pass rewrites the configuration file in place, so the next must start again from
        // the unnumbered rows.
        write_file(iface_files::config_aliases, aliases);
        EXPECT_EQ(renumber_interface_aliases(), 0) << c.name;
        EXPECT_EQ(read_file(iface_files::live_aliases), c.expected) << c.name;
        EXPECT_EQ(read_file(iface_files::config_aliases), c.expected) << c.name;
    }
    // Without the configuration file the live file is emptied.
    std::filesystem::remove(iface_files::config_aliases);
    // The failure is reported as -1, yet the live file must not keep the aliases of the last pass.
    EXPECT_EQ(renumber_interface_aliases(), -1);
    EXPECT_EQ(read_file(iface_files::live_aliases), "");
    EXPECT_TRUE(file_text::exists(iface_files::live_aliases));
}

// The second argument chooses the layout, 1 for eth0 and ra0 apart and 2 for the bridge; the third
// is 0 to raise and 1 to lower. No model is set here, as the layout comes with the call.
TEST(InterfaceBringup, LanReaddressRaisesAndLowersTheLanRows) {
    write_file(iface_files::interface_table,
               "eth0 192.168.1.1 255.255.255.0\nra0 192.168.2.1 255.255.255.0\nbr0 192.168.3.1 255.255.255.0\n");
    // Neither a name other than the LAN's nor the unknown layout 7 may apply a row, although the
    // table has one for eth0.
    lan_readdress("WAN1", 1, 0);
    lan_readdress("LAN", 7, 0);
    EXPECT_EQ(net::addresses("eth0"), strings{});
    lan_readdress("LANInterface", 1, 0);
    EXPECT_EQ(net::addresses("eth0"), strings{"192.168.1.1/24 eth0"});
    EXPECT_EQ(net::addresses("ra0"), strings{"192.168.2.1/24 ra0"});

    lan_readdress("LAN", 2, 0);
    EXPECT_EQ(net::addresses("br0"), strings{"192.168.3.1/24 br0"});
    EXPECT_EQ(net::master("eth0"), "br0");
    // Lowering takes the bridge and both ports down but does not delete br0.
    lan_readdress("LAN", 2, 1);
    EXPECT_FALSE(is_up("br0"));
    EXPECT_FALSE(is_up("eth0"));
    EXPECT_FALSE(is_up("ra0"));
    EXPECT_TRUE(net::exists("br0"));
}

// The address is found by the word HWaddr. Output without it, as in the second line's format,
// gives the all-FF address instead of an empty value.
TEST(InterfaceBringup, WifiMacFileTakesTheAddressAfterHwaddr) {
    EXPECT_EQ(wifi_mac_text("ra0       Link encap:Ethernet  HWaddr 00:0C:43:30:52:77"), "wifi-mac=00:0C:43:30:52:77");
    EXPECT_EQ(wifi_mac_text("ra0: flags=4098<BROADCAST,MULTICAST>  mtu 1500"), "wifi-mac=FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(wifi_mac_text(""), "wifi-mac=FF:FF:FF:FF:FF:FF");

    // An ifconfig that prints the MAC on its first line.
    std::filesystem::remove("/bin/ifconfig");
    // The second line of output must not reach the file.
    write_file("/bin/ifconfig", "#!/bin/sh\necho \"$1       Link encap:Ethernet  HWaddr 00:0C:43:30:52:77\"\necho second line\n");
    // A freshly written file has no execute permission, and the script could not be run without
    // it.
    std::filesystem::permissions("/bin/ifconfig", std::filesystem::perms::owner_all);
    EXPECT_EQ(store_wifi_mac(), 1);
    EXPECT_EQ(read_file("/var/run/wifi-mac"), "wifi-mac=00:0C:43:30:52:77");
}

// Without the status file nothing is applied and the result is -1; with it the result is 1, even
// when some rows are unusable.
TEST(InterfaceBringup, ProxyArpFollowsTheStatusRows) {
    EXPECT_EQ(apply_proxy_arp_config(), -1);
    // Two rows are sound, one for each value. The third has a path in place of a device name and
    // the fourth has no value; the setting for all must still read 0 afterwards.
    write_file(iface_files::proxy_arp_status, "eth0 enable\neth1 disable\n../all enable\neth2\n");
    EXPECT_EQ(apply_proxy_arp_config(), 1);
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/conf/eth0/proxy_arp"), "1\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/conf/eth1/proxy_arp"), "0\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/conf/all/proxy_arp"), "0\n");
}

}  // namespace

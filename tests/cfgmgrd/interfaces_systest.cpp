// The interface handlers through the configuration channel: /bin/cfgmgrd in a sandbox of its
// own, with devices made by the test, the files written, the rules and addresses read back.
#include "support/config_channel.h"
#include "support/network_daemon.h"

#include "tests/support/full_tmpfs.h"
#include "tests/support/netdev_view.h"
#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

constexpr const char* interface_table = "eth0 192.168.1.1 255.255.255.0\neth1 198.51.100.2 255.255.255.0\n";

// The daemon of a model with the interface table, both networks files and eth0 in place.
std::unique_ptr<daemon_process> interface_daemon(const char* model) {
    // The files are written after network_daemon() has returned, so a test may replace any of them
    // again before its next request. Only eth0 is made as a device here, although the table also
    // lists eth1.
    auto daemon = nettest::network_daemon(model);
    write_file("/var/config/interface", interface_table);
    write_file("/var/run/networks", nettest::networks);
    nettest::veth_device("eth0");
    return daemon;
}

// The routes through one gateway as text, empty when there are none; a default route shows the
// word "default".
std::string route_via(const std::string& gateway) { return netdev_view::output_of({"ip", "route", "show", "via", gateway}); }

TEST(Interfaces, LanAddressChangeMovesEverythingThatHangsOnIt) {
    auto daemon = interface_daemon("472-N1");
    // The first row is the LAN's own network. The other two are bystanders that an address change
    // has to leave alone.
    write_file("/var/config/allowed_networks", "192.168.1.0 255.255.255.0\n10.0.0.0 255.0.0.0\n192.168.7.0 255.255.255.0\n");
    write_file("/var/run/.session_file", "a session record");
    write_file("/var/config/masq", "LAN eth0\n");
    write_file("/var/config/def_gateway", "LAN=192.168.1.254\n");
    EXPECT_EQ(request("set interface_ip LAN 192.168.1.0 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{"-A IP_MASQUERADE -s 192.168.1.0/24 -o eth1+ -j MASQUERADE"});

    // A new address in the same network keeps the web sessions; NULL stores no gateway.
    EXPECT_EQ(request("set interface LAN 192.168.1.5 255.255.255.0 NULL"), "SUCCESS");
    EXPECT_EQ(read_file("/var/run/.session_file"), "a session record");
    EXPECT_EQ(read_file("/var/config/def_gateway"), "LAN=\n");

    EXPECT_EQ(request("set interface LAN 172.20.0.1 255.255.255.0 172.20.0.254"), "SUCCESS");
    EXPECT_EQ(read_file("/var/run/.session_file"), "");
    EXPECT_EQ(read_file("/var/config/interface"), "eth0 172.20.0.1 255.255.255.0\neth1 198.51.100.2 255.255.255.0\n");
    for (const char* networks : {"/var/config/networks", "/var/run/networks"}) {
        const std::string text = read_file(networks);
        EXPECT_NE(text.find("LAN 172.20.0.0 255.255.255.0\nLANInterface 172.20.0.1 255.255.255.255\n"), std::string::npos) << networks;
    }
    EXPECT_EQ(read_file("/var/config/allowed_networks"), "172.20.0.0 255.255.255.0\n10.0.0.0 255.0.0.0\n192.168.7.0 255.255.255.0\n");
    EXPECT_EQ(read_file("/var/run/interface.log"), "lan_net.ip=192.168.1.0\nlan_net.ip=192.168.1.0\n");
    EXPECT_EQ(read_file("/var/config/def_gateway"), "LAN=172.20.0.254\n");
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{"-A IP_MASQUERADE -s 172.20.0.0/24 -o eth1+ -j MASQUERADE"});
    // Comparing the whole list also proves that the old address is gone from the device.
    EXPECT_EQ(netdev_view::addresses("eth0"), lines{"172.20.0.1/24 eth0"});
    EXPECT_NE(route_via("172.20.0.254").find("default"), std::string::npos) << route_via("172.20.0.254");
    const std::string journal = journal_text();
    // A fixed address switches PPPoE and the DHCP client off for the LAN. Both are journaled as
    // lines of their own beside the request.
    EXPECT_NE(journal.find("set pppoe_status LAN disable\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("set dhcpclient_status LAN disable\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("set interface LAN 172.20.0.1 255.255.255.0 172.20.0.254\n"), std::string::npos) << journal;

    EXPECT_EQ(request("get interface LAN ipaddress"), "172.20.0.1");
    EXPECT_EQ(request("get interface LAN mask"), "255.255.255.0");
    EXPECT_EQ(request("get interface default_gw LAN"), "172.20.0.254");
    // A gateway that is not stored reads as empty, whereas the address of an interface without a
    // row is an error.
    EXPECT_EQ(request("get interface default_gw WAN2"), "");
    EXPECT_EQ(request("get interface WAN2 ipaddress"), "ERROR");
    // The gateway word is required: a request without a gateway has to say NULL.
    EXPECT_EQ(request("set interface LAN 172.20.0.1 255.255.255.0"), "ERROR");
    // The zone-rule entry deletes what it was given and answers every verb.
    EXPECT_EQ(request("del interface_ip LAN 172.20.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_TRUE(of_chain("nat", "IP_MASQUERADE").empty());
    EXPECT_EQ(request("get interface_ip LAN 172.20.0.1 255.255.255.0"), "SUCCESS");
}

// The files and the rule that hang on the LAN address, with eth1 up and the LAN's masquerade
// rule installed.
void lan_dependents() {
    nettest::veth_device("eth1", "198.51.100.2/24");
    write_file("/var/config/allowed_networks", "192.168.1.0 255.255.255.0\n");
    write_file("/var/run/.session_file", "a session record");
    write_file("/var/config/masq", "LAN eth0\n");
    write_file("/var/config/if-aliases", "# aliases\n");
    write_file("/var/config/def_gateway", "LAN=192.168.1.254\n");
    // Sent last, once the files and eth1 are in place. A failed ASSERT returns from this helper
    // only, not from the test that called it, and it compiles here because the function returns
    // void.
    ASSERT_EQ(request("set interface_ip LAN 192.168.1.1 255.255.255.0"), "SUCCESS");
}

// What lan_dependents() set up, as it stands, and the LAN's addresses.
std::string lan_state() {
    // Everything goes into one string, so a single comparison covers it all. The path before each
    // content shows in a failure which file differs.
    std::string all;
    for (const char* path : {"/var/config/interface", "/var/config/networks", "/var/run/networks",
                             "/var/config/allowed_networks", "/var/run/.session_file", "/var/config/def_gateway",
                             "/var/config/if-aliases"})
        all += std::string(path) + ":" + read_file(path) + "|";
    for (const std::string& rule : of_chain("nat", "IP_MASQUERADE")) all += rule + "|";
    // Only eth0 is read; a test that names another device has to check that one itself.
    for (const std::string& address : netdev_view::addresses("eth0")) all += address + "|";
    return all;
}

TEST(Interfaces, MalformedAddressWordsChangeNothing) {
    auto daemon = interface_daemon("472-N1");
    lan_dependents();
    const auto state = lan_state;
    // Taken once, after the setup, so that each refused request is measured against the same state
    // and a change is reported with the request that made it.
    const std::string before = state();
    for (const char* refused : {"set interface LAN 192.168.1.300 255.255.255.0 NULL",
                                "set interface LAN 10.1.1.1 255.0.255.0 NULL",
                                "set interface LAN -promisc 255.255.255.0 NULL",
                                "set interface LAN 10.1.1.1 255.255.255.0 10.1.1",
                                "set interface LAN 10.1.1.255 255.255.255.0 NULL",
                                "set interface DMZ 10.1.1.1 255.255.255.0 NULL",
                                "set interface_ip LAN 192.168.1.256 255.255.255.0",
                                "del interface_ip LAN 192.168.1.1 255.255.0.255",
                                "set ip-alias device eth1 10.7.0.256 255.255.255.0",
                                "set ip-alias device eth1 -10.7.0.1 255.255.255.0",
                                "set ip-alias device eth1 10.7.0.1 255.255.255.1",
                                "set ip-alias device lo 10.7.0.1 255.255.255.0"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
        EXPECT_EQ(state(), before) << refused;
    }
    // The alias requests name eth1, which lan_state() does not read, so its addresses are compared
    // here.
    EXPECT_EQ(netdev_view::addresses("eth1"), lines{"198.51.100.2/24 eth1"});

    // A good address after the refused ones moves the dependent rule in place.
    EXPECT_EQ(request("set interface LAN 172.20.0.1 255.255.255.0 NULL"), "SUCCESS");
    // Exactly one rule: the old network's is gone and the new one is not added beside it.
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{"-A IP_MASQUERADE -s 172.20.0.0/24 -o eth1+ -j MASQUERADE"});
}

// With /var full the address change cannot be stored: it answers "ERROR" and neither the
// files, nor the sessions, nor the rules, nor the device change, nor is it journaled. With room
// again it goes through.
TEST(Interfaces, AnAddressChangeThatCannotBeStoredChangesNothing) {
    auto daemon = interface_daemon("472-N1");
    lan_dependents();
    const std::string change = "set interface LAN 172.20.0.1 255.255.255.0 172.20.0.254";
    const std::string before = lan_state();
    // The journal is not part of lan_state(), so it is kept and compared separately.
    const std::string journal = journal_text();
    {
        // The block bounds the time /var is full: the journal check and the second attempt come
        // after it has ended.
        full_tmpfs var("/var");
        // If /var had not been shrunk the request might be stored after all, and the checks below
        // would fail for the wrong reason.
        ASSERT_TRUE(var.shrunk());
        var.fill();
        EXPECT_EQ(request(change), "ERROR");
        EXPECT_EQ(lan_state(), before);
    }
    EXPECT_EQ(journal_text(), journal);
    // The very same request now succeeds, so the failed attempt left nothing behind that stands in
    // its way.
    EXPECT_EQ(request(change), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/def_gateway"), "LAN=172.20.0.254\n");
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{"-A IP_MASQUERADE -s 172.20.0.0/24 -o eth1+ -j MASQUERADE"});
    EXPECT_EQ(netdev_view::addresses("eth0"), lines{"172.20.0.1/24 eth0"});
}

TEST(Interfaces, Wan2AddressIsRefusedWhereAnObjectIsAndAppliedOtherwise) {
    auto daemon = interface_daemon("476-N2");
    nettest::veth_device("eth2");
    // This model's table gets a third row, eth2, which is the one the WAN2 requests change.
    write_file("/var/config/interface", std::string(interface_table) + "eth2 192.0.2.2 255.255.255.0\n");
    write_file("/var/config/def_gateway", "WAN1=198.51.100.1\n");
    EXPECT_EQ(request("set interface WAN2 10.0.0.1 255.255.255.255 NULL"), "ERROR:Network Already Present with same IP and Mask");
    EXPECT_EQ(request("set interface WAN2 198.51.100.2 255.255.255.0 NULL"), "ERROR:Network Already Present with same IP and Mask");
    EXPECT_EQ(read_file("/var/config/def_gateway"), "WAN1=198.51.100.1\n");

    // While WAN1 takes its address by DHCP its address is free.
    write_file("/var/config/dhcpcd_conf", "WAN1=enable\n");
    // The request refused above, word for word; only the DHCP setting of WAN1 has changed.
    EXPECT_EQ(request("set interface WAN2 198.51.100.2 255.255.255.0 NULL"), "SUCCESS");
    EXPECT_EQ(request("set interface WAN2 192.0.2.9 255.255.255.0 192.0.2.1"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/def_gateway"), "WAN1=198.51.100.1\nWAN2=192.0.2.1\n");
    EXPECT_NE(read_file("/var/run/networks").find("WAN2 192.0.2.0 255.255.255.0\nWAN2Interface 192.0.2.9 255.255.255.255\n"),
              std::string::npos);
    EXPECT_EQ(netdev_view::addresses("eth2"), lines{"192.0.2.9/24 eth2"});
    // Two runs for the two accepted changes; the two refused ones ran nothing. lb_ping is called
    // without arguments, so its two calls are two empty lines.
    EXPECT_EQ(calls("iptBootScript"), "-u\n-u\n");
    EXPECT_EQ(calls("lb_ping"), "\n\n");
    // This call may be recorded only after the reply has been sent, so the test waits for it
    // instead of reading once.
    EXPECT_TRUE(polling::wait_until([] { return calls("ddns_check").find("WAN2 update\n") != std::string::npos; }, 60));

    // WAN1 leaves the gateways as they are.
    EXPECT_EQ(request("set interface WAN1 198.51.100.7 255.255.255.0 NULL"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/def_gateway"), "WAN1=198.51.100.1\nWAN2=192.0.2.1\n");
    EXPECT_EQ(read_file("/var/config/interface"),
              "eth0 192.168.1.1 255.255.255.0\neth1 198.51.100.7 255.255.255.0\neth2 192.0.2.9 255.255.255.0\n");
}

TEST(Interfaces, HostNameNameServersWinsAndDefaultAddress) {
    auto daemon = nettest::network_daemon();
    write_file("/var/config/hosts", "127.0.0.1\tappliance\tlocalhost\n#short\n10.1.1.1\tpeer\n");
    EXPECT_EQ(request("set localhost hostname gateway7"), "SUCCESS");
    // The name is the second tab-separated column of the first row. The row without the columns is
    // dropped in the rewrite, and the peer's row is kept.
    EXPECT_EQ(read_file("/var/config/hosts"), "127.0.0.1\tgateway7\tlocalhost\n10.1.1.1\tpeer\n");
    // The running system's name changes as well, not just the file.
    EXPECT_EQ(netdev_view::output_of({"hostname"}), "gateway7\n");
    EXPECT_EQ(request("get localhost hostname"), "gateway7");
    // A tab inside the name would add a column to the hosts file, and an underscore is not allowed
    // in a host name. NULL may stand for an unset name server but not for a WINS server.
    for (const char* refused : {"set localhost hostname bad\tname", "set localhost hostname bad_name",
                                "set nameserver zone WAN1 192.0.2.300 NULL", "set nameserver zone LAN NULL -x",
                                "set nameserver zone 192.0.2", "set wins server 10.0.0.256", "set wins server NULL"})
        EXPECT_EQ(request(refused), "ERROR") << refused;
    EXPECT_EQ(request("get localhost hostname"), "gateway7");

    EXPECT_EQ(request("set nameserver zone WAN1 192.0.2.53 NULL"), "SUCCESS");
    EXPECT_EQ(calls("update_resolv"), "\n");
    EXPECT_EQ(request("get nameserver zone WAN1 pri_dns"), "192.0.2.53");
    EXPECT_EQ(request("get nameserver zone WAN1 sec_dns"), "");
    EXPECT_EQ(request("get nameserver zone DMZ pri_dns"), "ERROR");
    // Emptied so that the comparison below sees the lines of the next request alone.
    replace_journal("");
    EXPECT_EQ(request("set nameserver zone LAN 192.168.1.1 192.168.1.2"), "SUCCESS");
    // The LAN's servers go straight into resolv.conf, with a newline between the two rows but none
    // after the last.
    EXPECT_EQ(read_file("/var/config/resolv.conf"), "nameserver 192.168.1.1\nnameserver 192.168.1.2");
    // The request is the one journal line of the LAN's servers.
    EXPECT_EQ(journal_text(), "set nameserver zone LAN 192.168.1.1 192.168.1.2\n");
    EXPECT_EQ(request("set nameserver zone LAN NULL NULL"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/resolv.conf"), "");
    // Both zones share this file, so clearing the LAN's pair must leave WAN1's primary server in
    // place.
    EXPECT_EQ(read_file("/var/config/resolv.static"), "wan1primary=192.0.2.53\nwan1secondary=\nlanprimary=\nlansecondary=\n");
    // Still the single call made for WAN1: the two LAN requests added none.
    EXPECT_EQ(calls("update_resolv"), "\n");
    // The older single-server form fills WAN1's free server and is itself refused.
    EXPECT_EQ(request("set nameserver zone 192.0.2.54"), "ERROR");
    EXPECT_EQ(request("get nameserver zone WAN1 sec_dns"), "192.0.2.54");

    fs::remove("/var/config/wins");
    EXPECT_EQ(request("set wins server 10.0.0.5"), "ERROR");  // no WINS file
    write_file("/var/config/wins", "");
    EXPECT_EQ(request("set wins server 10.0.0.5"), "SUCCESS");
    EXPECT_EQ(request("set wins server 10.0.0.6"), "SUCCESS");
    // The limit of two has a message of its own; deleting a server that is not listed gets the
    // bare "ERROR".
    EXPECT_EQ(request("set wins server 10.0.0.7"), "ERROR:More than 2 wins server entries is not allowed");
    EXPECT_EQ(request("del wins server 10.0.0.7"), "ERROR");
    EXPECT_EQ(request("del wins server 10.0.0.5"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/wins"), "10.0.0.6\n");

    EXPECT_EQ(request("get default_ip x 0 0"), "ERROR");
    EXPECT_EQ(request("set default_ip x 10.9.9.9 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/custom_def"), "default_ip=10.9.9.9\nmask=255.255.255.0\n");
    // The reply tells only that a default address is stored, not which one.
    EXPECT_EQ(request("get default_ip x 0 0"), "SUCCESS");
    EXPECT_EQ(request("set default_ip x 10.9.9.9"), "ERROR");
    EXPECT_EQ(request("set default_ip x 10.9.9.300 255.255.255.0"), "ERROR");
    EXPECT_EQ(request("set default_ip x 10.9.9.9 255.0.255.0"), "ERROR");
    // A missing mask, an octet above 255 and a mask with a gap were each refused, and the stored
    // pair is still the first one.
    EXPECT_EQ(read_file("/var/config/custom_def"), "default_ip=10.9.9.9\nmask=255.255.255.0\n");
}

TEST(Interfaces, AliasesRaiseAddressesAndKeepOneSetOfAdministratorRules) {
    auto daemon = nettest::network_daemon();
    nettest::veth_device("eth1", "198.51.100.2/24");
    write_file("/var/config/if-aliases", "# aliases\n");
    const auto admin_rules = [] { return of_chain("filter", "ADMIN_PORTS_INPUT"); };

    EXPECT_EQ(request("set ip-alias device eth1 10.7.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(request("set ip-alias device eth1 10.7.0.1 255.255.255.0"), "ERROR");
    EXPECT_EQ(request("set ip-alias device eth1 10.7.0.2 255.255.255.0"), "SUCCESS");
    // Both rows carry the number 0 although the device labels below are eth1:0 and eth1:1, so the
    // number in the file does not identify an alias.
    EXPECT_EQ(read_file("/var/config/if-aliases"), "# aliases\neth1:0:10.7.0.1:255.255.255.0\neth1:0:10.7.0.2:255.255.255.0\n");
    EXPECT_EQ(read_file("/var/run/if-aliases"), read_file("/var/config/if-aliases"));
    EXPECT_EQ(netdev_view::addresses("eth1"), (lines{"198.51.100.2/24 eth1", "10.7.0.1/24 eth1:0", "10.7.0.2/24 eth1:1"}));
    const lines three = {"-A ADMIN_PORTS_INPUT -s 10.7.0.0/24 -p tcp -m tcp --dport 80 -j LOGADMIN_INPUT",
                         "-A ADMIN_PORTS_INPUT -s 10.7.0.0/24 -p tcp -m tcp --dport 2222 -j LOGADMIN_INPUT",
                         "-A ADMIN_PORTS_INPUT -s 10.7.0.0/24 -p tcp -m tcp --dport 5000 -j LOGADMIN_INPUT"};
    EXPECT_EQ(admin_rules(), three);

    EXPECT_EQ(request("del ip-alias device eth1 10.7.0.2 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(admin_rules(), three);
    EXPECT_EQ(netdev_view::addresses("eth1"), (lines{"198.51.100.2/24 eth1", "10.7.0.1/24 eth1:0"}));
    // Deleting an alias that is not there leaves the network's rules.
    EXPECT_EQ(request("del ip-alias device eth1 10.7.0.2 255.255.255.0"), "ERROR");
    EXPECT_EQ(admin_rules(), three);

    // The last alias of the network takes the rules along, unless an administrator network has it.
    write_file("/var/config/networks", std::string(nettest::networks) + "office 10.7.0.0 255.255.255.0\n");
    write_file("/var/config/admin_networks", "office\n");
    EXPECT_EQ(request("del ip-alias device eth1 10.7.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(admin_rules(), three);
    EXPECT_EQ(request("set ip-alias device eth1 10.7.0.1 255.255.255.0"), "SUCCESS");
    // With office no longer an administrator network the alias is the only holder left. The empty
    // chain afterwards also shows that adding the alias again had not doubled the rules.
    write_file("/var/config/admin_networks", "");
    EXPECT_EQ(request("del ip-alias device eth1 10.7.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_TRUE(admin_rules().empty());
    // The device has to be named without an alias label.
    EXPECT_EQ(request("set ip-alias device eth1:9 10.7.0.1 255.255.255.0"), "ERROR");

    // Rows renumbered by a re-initialisation (eth0 written as br0 on a bridged LAN) are still
    // found by device, address and mask.
    write_file("/var/config/if-aliases", "br0:1:10.8.0.1:255.255.255.0\neth0:2:10.8.0.2:255.255.255.0\n");
    // The stored row says br0, yet it counts as the same alias when the request says eth0, so this
    // is a duplicate.
    EXPECT_EQ(request("set ip-alias device eth0 10.8.0.1 255.255.255.0"), "ERROR");
    EXPECT_EQ(request("del ip-alias device eth0 10.8.0.2 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/if-aliases"), "br0:1:10.8.0.1:255.255.255.0\n");
    // The bridge's own name is accepted in a request too and finds the row that was written with
    // it.
    EXPECT_EQ(request("del ip-alias device br0 10.8.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/if-aliases"), "");
}

}  // namespace

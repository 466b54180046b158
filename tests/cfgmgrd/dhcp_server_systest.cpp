// The DHCP server's zone-file operations as the other handlers call them, run in a sandbox of
// their own so that they act on its /var/config.
#include "cfgmgrd/handlers/dhcp_server.h"
#include "support/cfgmgrd_test_support.h"

#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>

#include <string>

namespace {

using namespace cfgtest;

// Runs the operations that edit the zone files and compares the complete text afterwards, along
// with the journal and the host lists where a subnet moves. The operations take their input from
// other files under /var/config: the interface table, resolv.conf, the wins file and the list of
// zones with the DNS proxy on. Each test therefore writes those first, then the zone file, then
// makes the call, and the tables write the files again for every row because the edits happen in
// place. Return values are checked separately, since 1 does not always mean that a file changed.
const std::string lan_conf = "/var/config/dhcpd_lan.conf";
const std::string wlan_conf = "/var/config/dhcpd_wlan.conf";
const std::string journal = "/var/config/buildrun";
// Every interface has an address in a different network, so the address found in a zone file tells
// which row was used. The LAN is looked up under eth1 in most cases and under eth0 in one, the
// WLAN under ra0.
const std::string interfaces = "eth0 192.168.1.1 255.255.255.0\neth1 192.168.2.1 255.255.255.0\nra0 192.168.3.1 255.255.255.0\n";

// Tells a missing file from an empty one, which matters for the row that deletes from a file that
// does not exist.
std::string text_of(const std::string& path) { return fs::exists(path) ? read_file(path) : "<missing>"; }

TEST(DhcpServerFiles, OptionLineIsSetBeforeTheAnchorOrInPlaceAndDeletedByPrefix) {
    struct row {
        const char* label;
        const char* before;  // nullptr: no file
        int mode;
        const char* after;
    };
    // Setting acts at the first line that is the key or the anchor: a key is replaced there, an
    // anchor gets the new line before it, and a key further down is not touched. With neither, the
    // line is appended. Setting compares the whole key, so routers-x is a different option, but
    // deleting goes by prefix and removes it too. Both modes create a missing file.
    const row rows[] = {
        {"anchor only", "default-lease-time 600;\n", option_line_set,
         "option routers 10.0.0.1;\ndefault-lease-time 600;\n"},
        {"neither key nor anchor", "ddns-update-style none;\n", option_line_set,
         "ddns-update-style none;\noption routers 10.0.0.1;\n"},
        {"key before the anchor", "option routers 9.9.9.9;\ndefault-lease-time 600;\n", option_line_set,
         "option routers 10.0.0.1;\ndefault-lease-time 600;\n"},
        {"key after the anchor is kept", "default-lease-time 600;\noption routers 9.9.9.9;\n", option_line_set,
         "option routers 10.0.0.1;\ndefault-lease-time 600;\noption routers 9.9.9.9;\n"},
        {"longer key is not the key", "option routers-x 1;\n", option_line_set,
         "option routers-x 1;\noption routers 10.0.0.1;\n"},
        {"missing file", nullptr, option_line_set, "option routers 10.0.0.1;\n"},
        {"delete every prefixed line", "option routers 1;\nlock\noption routers-x 2\n", option_line_delete, "lock\n"},
        {"delete in a missing file", nullptr, option_line_delete, ""},
    };
    const std::string path = "/var/config/options.test";
    for (const row& r : rows) {
        fs::remove(path);
        if (r.before) write_file(path, r.before);
        // The line is built from key, separator and value, and the semicolon belongs to the value,
        // so the caller has to supply it.
        EXPECT_EQ(update_option_line(path.c_str(), "option routers", "10.0.0.1;", ' ', r.mode, "default-lease-time"), 1)
            << r.label;
        EXPECT_EQ(text_of(path), r.after) << r.label;
    }
    write_file(path, "a\n");
    // A line break in the value would put a second statement in the file, so the call returns 0
    // and writes nothing.
    EXPECT_EQ(update_option_line(path.c_str(), "option routers", "1;\nevil", ' ', option_line_set, "x"), 0);
    EXPECT_EQ(read_file(path), "a\n");
}

TEST(DhcpServerFiles, NameServersOfBothZonesFollowResolvConfAndTheDnsProxy) {
    struct row {
        const char* label;
        const char* resolv;  // nullptr: no file
        const char* proxy;
        const char* lan;
        const char* wlan;
        int result;
    };
    const char* unchanged = "default-lease-time 600;\n";
    // Servers are joined with a comma in the order of resolv.conf. The proxy replaces them with
    // the zone's own address only in the zone it lists. Without a server both zones fall back to
    // their own address, and the LAN's then comes from eth1, 192.168.2.1. A missing resolv.conf
    // gives 0 and leaves both files alone.
    const row rows[] = {
        {"two servers", "nameserver 8.8.8.8\nsearch x\nnameserver 8.8.4.4\n", "",
         "option domain-name-servers 8.8.8.8, 8.8.4.4;\ndefault-lease-time 600;\n",
         "option domain-name-servers 8.8.8.8, 8.8.4.4;\ndefault-lease-time 600;\n", 1},
        // The LAN's own address is taken from eth0 here.
        {"LAN proxy", "nameserver 8.8.8.8\n", "LAN\n",
         "option domain-name-servers 192.168.1.1;\ndefault-lease-time 600;\n",
         "option domain-name-servers 8.8.8.8;\ndefault-lease-time 600;\n", 1},
        {"WLAN proxy", "nameserver 8.8.8.8\n", "WLAN\n",
         "option domain-name-servers 8.8.8.8;\ndefault-lease-time 600;\n",
         "option domain-name-servers 192.168.3.1;\ndefault-lease-time 600;\n", 1},
        {"no server", "search x\n", "",
         "option domain-name-servers 192.168.2.1;\ndefault-lease-time 600;\n",
         "option domain-name-servers 192.168.3.1;\ndefault-lease-time 600;\n", 1},
        {"no resolv.conf", nullptr, "", unchanged, unchanged, 0},
    };
    for (const row& r : rows) {
        write_file("/var/config/interface", interfaces);
        write_file("/var/config/dns_proxy_config", r.proxy);
        // Removed for every row, as the file of the row before would otherwise hide the case
        // without one.
        fs::remove("/var/config/resolv.conf");
        if (r.resolv) write_file("/var/config/resolv.conf", r.resolv);
        write_file(lan_conf, unchanged);
        write_file(wlan_conf, unchanged);
        EXPECT_EQ(update_dhcpd_name_servers(dhcpd_name_servers), r.result) << r.label;
        EXPECT_EQ(read_file(lan_conf), r.lan) << r.label;
        EXPECT_EQ(read_file(wlan_conf), r.wlan) << r.label;
    }
}

TEST(DhcpServerFiles, WinsServersGiveTheLanTheFirstAndTheWlanBoth) {
    write_file("/var/config/interface", interfaces);
    write_file(lan_conf, "default-lease-time 600;\n");
    write_file(wlan_conf, "default-lease-time 600;\n");
    std::filesystem::remove("/var/config/wins");
    EXPECT_EQ(update_dhcpd_name_servers(dhcpd_wins_servers), 0) << "no wins file";
    EXPECT_EQ(read_file(lan_conf), "default-lease-time 600;\n");
    write_file("/var/config/wins", "10.0.0.1\n10.0.0.2\n");
    EXPECT_EQ(update_dhcpd_name_servers(dhcpd_wins_servers), 1);
    EXPECT_EQ(read_file(lan_conf), "option netbios-name-servers 10.0.0.1;\ndefault-lease-time 600;\n");
    EXPECT_EQ(read_file(wlan_conf), "option netbios-name-servers 10.0.0.1, 10.0.0.2;\ndefault-lease-time 600;\n");

    // Only addresses reach the zone files: other entries are passed over, and a device address
    // that is none leaves the option as it was.
    write_file("/var/config/wins", "x; deny\n10.0.0.3\n");
    write_file("/var/config/interface", "eth0 bogus 255.255.255.0\n");
    EXPECT_EQ(update_dhcpd_name_servers(dhcpd_wins_servers), 1);
    EXPECT_EQ(read_file(lan_conf), "option netbios-name-servers 10.0.0.3;\ndefault-lease-time 600;\n");
    write_file("/var/config/wins", "");
    EXPECT_EQ(update_dhcpd_name_servers(dhcpd_wins_servers), 1);
    EXPECT_EQ(read_file(lan_conf), "option netbios-name-servers 10.0.0.3;\ndefault-lease-time 600;\n");
}

TEST(DhcpServerFiles, OneZonesNameServerAndRouterOption) {
    const std::string before = "default-lease-time 600;\n";
    write_file("/var/config/resolv.conf", "nameserver 8.8.8.8\nnameserver 1.1.1.1\n");
    write_file("/var/config/dns_proxy_config", "");
    write_file(lan_conf, before);
    // Without an address for the interface nothing changes.
    write_file("/var/config/interface", "eth0 192.168.1.1 255.255.255.0\n");
    // The table has eth0 but not eth1, where the LAN's address is looked up here. The result is 1
    // all the same, so only the file shows that nothing was written.
    EXPECT_EQ(update_dhcpd_routers("dhcp"), 1);
    EXPECT_EQ(update_dhcpd_dns_option(2, "dhcp"), 1);
    EXPECT_EQ(read_file(lan_conf), before);

    write_file("/var/config/interface", interfaces);
    EXPECT_EQ(update_dhcpd_dns_option(1, "dhcp"), 1);
    EXPECT_EQ(read_file(lan_conf), "option domain-name-servers 8.8.8.8, 1.1.1.1;\n" + before);
    // A new option goes directly before default-lease-time, which puts the router after the name
    // servers already there.
    EXPECT_EQ(update_dhcpd_routers("dhcp"), 1);
    EXPECT_EQ(read_file(lan_conf), "option domain-name-servers 8.8.8.8, 1.1.1.1;\noption routers 192.168.2.1;\n" + before);
    // Mode 2, or the zone's proxy on: the zone's own address.
    write_file(wlan_conf, before);
    write_file("/var/config/dns_proxy_config", "WLAN\n");
    EXPECT_EQ(update_dhcpd_dns_option(1, "dhcp_wlan"), 1);
    EXPECT_EQ(read_file(wlan_conf), "option domain-name-servers 192.168.3.1;\n" + before);
    // The name-server line is replaced where it stands, so the order of the two options does not
    // change.
    EXPECT_EQ(update_dhcpd_dns_option(2, "dhcp"), 1);
    EXPECT_EQ(read_file(lan_conf), "option domain-name-servers 192.168.2.1;\noption routers 192.168.2.1;\n" + before);
}

// Has two ranges and a host inside the old network, none of which can stay valid after a move. The
// lease of 90061 seconds is one day, one hour, one minute and one second, in line with the 1 1 1
// of the journal entry below.
const char* const wlan_block =
    "subnet 192.168.3.0 netmask 255.255.255.0{\n"
    "range 192.168.3.2 192.168.3.100;\n"
    "range 192.168.3.150 192.168.3.160;\n"
    "default-lease-time 600;\n"
    "max-lease-time 90061;\n"
    "option routers 192.168.3.1;\n"
    "option domain-name \"lan\";\n"
    "option domain-name-servers 192.168.3.1;\n"
    "}\n"
    "host hostname1{\n"
    "hardware ethernet 00:11:22:33:44:55;\n"
    "fixed-address 192.168.3.50;\n"
    "}\n";

// The first and last entries are not about the WLAN and must survive. Of the three between them,
// the range and the fixed host belong to the old network, and the subnet entry has to be
// rewritten.
const char* const wlan_journal =
    "set sntp status enable\n"
    "set dhcp_wlan range 192.168.3.0 255.255.255.0 192.168.3.150 192.168.3.160\n"
    "set dhcp_wlan fixed 00:11:22:33:44:55 192.168.3.50\n"
    "set dhcp_wlan subnet 192.168.3.0 255.255.255.0 1 1 1 192.168.3.1 NULL\n"
    "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.10 192.168.2.20\n";

TEST(DhcpServerFiles, MovingTheWlanSubnetRewritesItsBlockHostsAndJournal) {
    struct row {
        const char* label;
        const char* proxy;
        const char* name_server_line;
    };
    // With the proxy off the name server keeps its old value, even though it was the old router's
    // address; with it on it follows the zone's new address.
    const row rows[] = {
        {"proxy off", "", "option domain-name-servers 192.168.3.1;\n"},
        {"proxy on", "WLAN\n", "option domain-name-servers 10.1.1.1;\n"},
    };
    for (const row& r : rows) {
        write_file("/var/config/dns_proxy_config", r.proxy);
        write_file(wlan_conf, wlan_block);
        write_file(journal, wlan_journal);
        write_file("/var/config/dhcpfixedhostwlan.conf", "hostname1 00:11:22:33:44:55 192.168.3.50\n");
        // The LAN's list has a hostname1 too, so clearing hosts by name across zones would be
        // noticed.
        write_file("/var/config/dhcpfixedhostlan.conf", "hostname1 00:11:22:33:44:66 192.168.2.50\n");
        // The arguments are the zone's new address, the network, the mask and the zone word.
        EXPECT_EQ(update_dhcpd_subnet("10.1.1.1", "10.1.1.0", "255.255.255.0", "dhcp_wlan"), 1) << r.label;
        // Both ranges are replaced by one default range and the host block is gone, while the
        // lease times and the domain are kept.
        EXPECT_EQ(read_file(wlan_conf), std::string("subnet 10.1.1.0 netmask 255.255.255.0{\n"
                                                     "range 10.1.1.2 10.1.1.100;\n"
                                                     "default-lease-time 600;\n"
                                                     "max-lease-time 90061;\n"
                                                     "option routers 10.1.1.1;\n"
                                                     "option domain-name \"lan\";\n") +
                                             r.name_server_line + "}\n")
            << r.label;
        // The subnet entry is changed in its place with its lease and NULL domain kept, the old
        // range and host entries are gone, and the new range is added at the end.
        EXPECT_EQ(read_file(journal), "set sntp status enable\n"
                                      "set dhcp_wlan subnet 10.1.1.0 255.255.255.0 1 1 1 10.1.1.1 NULL\n"
                                      "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.10 192.168.2.20\n"
                                      "set dhcp_wlan range 10.1.1.0 255.255.255.0 10.1.1.2 10.1.1.100\n")
            << r.label;
        EXPECT_EQ(read_file("/var/config/dhcpfixedhostwlan.conf"), "") << r.label;
        EXPECT_EQ(read_file("/var/config/dhcpfixedhostlan.conf"), "hostname1 00:11:22:33:44:66 192.168.2.50\n") << r.label;
    }
}

TEST(DhcpServerFiles, DefaultRangeOfAMovedSubnetEndsAtNetworkPlus100OrBeforeTheBroadcast) {
    struct row {
        const char* network;
        const char* mask;
        const char* range_line;  // empty: none
    };
    const row rows[] = {
        {"10.1.1.0", "255.255.255.0", "range 10.1.1.2 10.1.1.100;\n"},
        {"192.168.3.64", "255.255.255.192", "range 192.168.3.66 192.168.3.126;\n"},
        {"172.16.0.0", "255.255.0.0", "range 172.16.0.2 172.16.0.100;\n"},
        // The same network with another mask is another subnet.
        {"192.168.2.0", "255.255.255.128", "range 192.168.2.2 192.168.2.100;\n"},
    };
    for (const row& r : rows) {
        write_file(lan_conf, "subnet 192.168.2.0 netmask 255.255.255.0{\nrange 192.168.2.2 192.168.2.100;\n}\n");
        write_file(journal, "");
        EXPECT_EQ(update_dhcpd_subnet("10.9.9.9", r.network, r.mask, "dhcp"), 1) << r.network;
        EXPECT_EQ(read_file(lan_conf), "subnet " + std::string(r.network) + " netmask " + r.mask + "{\n" +
                                           r.range_line + "}\n")
            << r.network;
    }
    // Only addresses and a mask enter the zone file.
    const std::string before = "subnet 192.168.2.0 netmask 255.255.255.0{\nrange 192.168.2.2 192.168.2.100;\n}\n";
    for (const auto& [router, network, mask] : {std::tuple{"10.9.9.9", "10.1.1.0", "255.0.255.0"},
                                                std::tuple{"10.9.9.9", "10.1.1.x", "255.255.255.0"},
                                                std::tuple{"10.9.9.255", "10.1.1.0", "255.255.255.0"}}) {
        write_file(lan_conf, before);
        EXPECT_EQ(update_dhcpd_subnet(router, network, mask, "dhcp"), 0) << network << " " << mask;
        EXPECT_EQ(read_file(lan_conf), before) << network << " " << mask;
    }
}

TEST(DhcpServerFiles, SubnetWithinTheSameNetworkOrWithoutAZoneFileChangesNothing) {
    write_file(wlan_conf, wlan_block);
    write_file(journal, wlan_journal);
    write_file("/var/config/dhcpfixedhostwlan.conf", "hostname1 00:11:22:33:44:55 192.168.3.50\n");
    // The address differs but network and mask do not, so this counts as no move: the result is 1
    // and even the router line keeps 192.168.3.1.
    EXPECT_EQ(update_dhcpd_subnet("192.168.3.7", "192.168.3.0", "255.255.255.0", "dhcp_wlan"), 1);
    EXPECT_EQ(read_file(wlan_conf), wlan_block);
    EXPECT_EQ(read_file(journal), wlan_journal);
    EXPECT_EQ(read_file("/var/config/dhcpfixedhostwlan.conf"), "hostname1 00:11:22:33:44:55 192.168.3.50\n");
    // A value that would add a line to the zone file is refused.
    EXPECT_EQ(update_dhcpd_subnet("10.1.1.1;\nhost x{", "10.1.1.0", "255.255.255.0", "dhcp_wlan"), 0);
    EXPECT_EQ(read_file(wlan_conf), wlan_block);
    EXPECT_EQ(read_file(journal), wlan_journal);
    fs::remove(lan_conf);
    // Without a zone file the call fails, creates none and leaves the journal alone, so no entry
    // appears for a subnet that was not stored.
    EXPECT_EQ(update_dhcpd_subnet("10.1.1.1", "10.1.1.0", "255.255.255.0", "dhcp"), 0);
    EXPECT_FALSE(fs::exists(lan_conf));
    EXPECT_EQ(read_file(journal), wlan_journal);
}

TEST(DhcpServerFiles, RestartsRunTheStartScripts) {
    EXPECT_EQ(restart_dhcp_server(), 1);
    // The restart may return before its script has run, so the record is waited for before it is
    // read.
    EXPECT_TRUE(polling::wait_until([] { return fs::exists("/var/standin/dhcp_server_init.calls"); }, 30));
    EXPECT_EQ(read_file("/var/standin/dhcp_server_init.calls"), "\n");
    // Here the result is 0, and the record is read at once without waiting.
    EXPECT_EQ(restart_dns_proxy(), 0);
    EXPECT_EQ(read_file("/var/standin/dns_init.calls"), "restart\n");
}

}  // namespace

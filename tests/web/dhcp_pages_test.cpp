// The DHCP server pages in process, over small configuration, lease and fixed-host files.
#include "web/pagefill/gen_dhcp.h"
#include "support/page_capture.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// Two ranges of 10 addresses, a lease time of one day, one hour, one minute and one second.
const std::string lan_conf =
    "subnet 192.168.1.0 netmask 255.255.255.0{\n"
    "range 192.168.1.10 192.168.1.19;\n"
    "range 192.168.1.30 192.168.1.39;\n"
    "max-lease-time 90061;\n"
    "option routers 192.168.1.1;\n"
    "option domain-name \"lan.example\";\n"
    "option domain-name-servers 192.168.1.1;\n"
    "default-lease-time 600;\n"
    "}\n"
    "subnet 10.0.0.0 netmask 255.0.0.0{\n"
    "max-lease-time 600;\n"
    "option domain-name \"o'neil<b>\";\n"
    "}\n"
    "host hostname1{\n"
    "hardware ethernet 00:11:22:33:44:55;\n"
    "fixed-address 192.168.1.31;\n"
    "}\n"
    "host hostname2{\n"
    "hardware ethernet 00:11:22:33:44:66;\n"
    "fixed-address 192.168.1.35;\n"
    "}\n";

// Redirects the paths that the DHCP generators read into a scratch directory, so a test writes
// just the files it needs and an unwritten file counts as missing. capture_ runs a generator with
// its arguments and hands back the printed text.
class DhcpPages : public ::testing::Test {
protected:
    page_capture capture_;

    void SetUp() override {
        dhcp_files& files = dhcp_paths();
        // dhcp_paths returns a reference to state shared by the whole process. Starting from the
        // defaults makes sure that the loop below derives its names from the original paths.
        files = dhcp_files{};
        for (std::string* path : {&files.lan_conf, &files.wlan_conf, &files.live_conf, &files.networks, &files.leases,
                                  &files.lease_durations, &files.fixed_hosts, &files.live_fixed_hosts,
                                  &files.process_status}) {
            *path = dir_.path(path->substr(path->rfind('/') + 1));
        }
        // Both zones are described for every test of the fixture, while the zones' own
        // configuration files are left to the tests.
        dir_.write("networks", "LAN 192.168.1.0 255.255.255.0\nWLAN 192.168.3.0 255.255.255.0\n");
    }
    void TearDown() override {
        // Puts the default paths back, because the scratch directory goes away with the fixture
        // while the shared paths stay.
        dhcp_paths() = dhcp_files{};
    }
    scratch_dir dir_;
};

TEST_F(DhcpPages, SubnetTableEditCallCarriesTheLeaseTimeInTwoDigits) {
    dir_.write("dhcpd_lan.conf", lan_conf);
    EXPECT_EQ(capture_.run(gen_dhcpserver, "dhcpserver", {}),
              "<tr bgcolor=\"#EEEEEE\">\n"
              "<td class=\"normal\"> 192.168.1.0</td>\n"
              "<td class=\"normal\"> 255.255.255.0</td>\n"
              "<td class=\"normal\"><a href=\"javascript:callshowValue('192.168.1.0','255.255.255.0','01','01','01',"
              "'192.168.1.1','lan.example')\">Edit</a></td>\n"
              "<td class=\"normal\"><a href=\"javascript:deleteSubnet('192.168.1.0','255.255.255.0')\">Delete</a></td>\n"
              "<td class=\"normal\"><a href=\"dhcpRange.html?0&192.168.1.0&255.255.255.0\">Range</a></td>\n"
              "</tr>\n"
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td class=\"normal\"> 10.0.0.0</td>\n"
              "<td class=\"normal\"> 255.0.0.0</td>\n"
              // A domain from the file is escaped for the script string inside the attribute.
              "<td class=\"normal\"><a href=\"javascript:callshowValue('10.0.0.0','255.0.0.0','00','00','10',"
              "'','o\\&#39;neil\\x3cb\\x3e')\">Edit</a></td>\n"
              "<td class=\"normal\"><a href=\"javascript:deleteSubnet('10.0.0.0','255.0.0.0')\">Delete</a></td>\n"
              "<td class=\"normal\"><a href=\"dhcpRange.html?0&10.0.0.0&255.0.0.0\">Range</a></td>\n"
              "</tr>\n");
}

TEST_F(DhcpPages, RangesAndFixedHostsOfTheZone) {
    dir_.write("dhcpd_lan.conf", lan_conf);
    dir_.write("dhcpd_wlan.conf",
               "subnet 192.168.3.0 netmask 255.255.255.0{\nrange 192.168.3.2 192.168.3.100;\nmax-lease-time 3600;\n"
               "option routers 192.168.3.1;\noption domain-name \"\";\n}\n");
    // Builds the part of a row that differs between ranges. The colour is fixed, since both ranges
    // of the LAN subnet are expected in the same one; router, domain, lease time and links come in
    // through the tail.
    auto range_row = [](const std::string& first, const std::string& last, const std::string& tail) {
        return "<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal\"> " + first + " - " + last + "</td>\n" + tail;
    };
    const std::string lan_tail = "<td class=\"normal\"> 192.168.1.1</td>\n<td class=\"normal\"> lan.example</td>\n"
                                 "<td class=\"normal\"> 1-1-1</td>\n";
    EXPECT_EQ(capture_.run(gen_dhcprange, "dhcprange", {"lan"}),
              range_row("192.168.1.10", "192.168.1.19", lan_tail) +
                  "<td class=\"normal\"><a href=\"javascript:deleteRange('192.168.1.0', '255.255.255.0', "
                  "'192.168.1.10','192.168.1.19', 'dhcp')\">Delete</a></td>\n</tr>\n" +
                  range_row("192.168.1.30", "192.168.1.39", lan_tail) +
                  "<td class=\"normal\"><a href=\"javascript:deleteRange('192.168.1.0', '255.255.255.0', "
                  "'192.168.1.30','192.168.1.39', 'dhcp')\">Delete</a></td>\n</tr>\n");
    // The wlan argument selects the other file and changes the last argument of the delete call to
    // 'dhcp_wlan'. An empty domain still prints its cell, and 3600 seconds becomes 0-1-0.
    EXPECT_EQ(capture_.run(gen_dhcprange, "dhcprange", {"wlan"}),
              range_row("192.168.3.2", "192.168.3.100",
                        "<td class=\"normal\"> 192.168.3.1</td>\n<td class=\"normal\"> </td>\n"
                        "<td class=\"normal\"> 0-1-0</td>\n") +
                  "<td class=\"normal\"><a href=\"javascript:deleteRange('192.168.3.0', '255.255.255.0', "
                  "'192.168.3.2','192.168.3.100', 'dhcp_wlan')\">Delete</a></td>\n</tr>\n");
    // Without an argument the LAN's file is used. Row colours start with white here, the reverse
    // of the subnet table.
    EXPECT_EQ(capture_.run(gen_dhcp_fixed_address, "dhcp_fixed_address", {}),
              "<tr bgcolor=\"#FFFFFF\">\n<td class=\"normal\"> 00:11:22:33:44:55</td>\n"
              "<td class=\"normal\"> 192.168.1.31</td>\n<td class=\"normal\"><a href=\"javascript:deleteAddress("
              "'00:11:22:33:44:55','192.168.1.31', 'dhcp')\">Delete</a></td>\n</tr>\n"
              "<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal\"> 00:11:22:33:44:66</td>\n"
              "<td class=\"normal\"> 192.168.1.35</td>\n<td class=\"normal\"><a href=\"javascript:deleteAddress("
              "'00:11:22:33:44:66','192.168.1.35', 'dhcp')\">Delete</a></td>\n</tr>\n");
    // The WLAN file exists but has no host block, so the page is empty and not the missing-file
    // message.
    EXPECT_EQ(capture_.run(gen_dhcp_fixed_address, "dhcp_fixed_address", {"wlan"}), "");
}

TEST_F(DhcpPages, MissingZoneFileIsReported) {
    // The base fixture writes only the networks file, so each generator finds no zone
    // configuration. The message names dhcpd.conf whichever zone was asked for.
    for (page_generator generator : {gen_dhcpserver, gen_dhcprange, gen_dhcp_fixed_address})
        EXPECT_EQ(capture_.run(generator, "x", {}), "Couldn't open file dhcpd.conf\n");
    EXPECT_EQ(capture_.run(gen_dhcprange, "dhcprange", {"wlan"}), "Couldn't open file dhcpd.conf\n");
}

// Leases of the LAN's two ranges: one counted, one abandoned, one no longer counted, two of
// fixed hosts (one counted), one of another subnet.
const std::string leases =
    "# lease file\n"
    "lease 192.168.1.10 {\n  starts 4 2026/12/24 10:00:00;\n  ends 5 2026/12/25 10:00:00;\n"
    "  hardware ethernet aa:aa:aa:aa:aa:01;\n}\n"
    "lease 192.168.1.11 {\n  starts 4 2026/12/24 10:00:00;\n  hardware ethernet aa:aa:aa:aa:aa:02;\n  abandoned;\n}\n"
    "lease 192.168.1.12 {\n  hardware ethernet aa:aa:aa:aa:aa:03;\n}\n"
    "lease 192.168.1.31 {\n  hardware ethernet 00:11:22:33:44:55;\n}\n"
    "lease 192.168.1.35 {\n  hardware ethernet 00:11:22:33:44:66;\n}\n"
    "lease 192.168.2.10 {\n  hardware ethernet aa:aa:aa:aa:aa:04;\n}\n";
// "192.168.1.120" begins with the text of 192.168.1.12 but is another address.
const std::string durations = "192.168.1.10 3600\n192.168.1.11 3600\n192.168.1.31 60\n192.168.1.120 60\n192.168.2.10 5\n";

// Adds what the live pages need on top of the redirected paths: a process list with the DHCP
// server in it, the running configuration and the fixed hosts. Lease and duration files are left
// out, so that a test can show what happens without them.
class DhcpLiveView : public DhcpPages {
protected:
    void SetUp() override {
        // The base step has to run, or the generators would read the default system paths instead
        // of the files written below.
        DhcpPages::SetUp();
        dir_.write("process_status", "DNS_PROXY\nDHCP_SERVER\n");
        dir_.write("dhcpd.conf", lan_conf);
        dir_.write("dhcpfixedhost.conf", "hostname1 00:11:22:33:44:55 192.168.1.31\nhostname2 00:11:22:33:44:66 192.168.1.35\n");
    }
    // Gives the expected summary of both subnets in lan_conf. The first has two ranges of ten
    // addresses, hence 20; the second has no range and shows a dash with zero counts. in_use must
    // hold a <br> after each listed address, the last one included.
    std::string subnet_row(const std::string& in_use, int free) {
        const std::string cell = "<td class=\"normal12\" valign=\"top\"> ";
        return "<tr bgcolor=\"#FFFFFF\">\n" + cell + "192.168.1.10-192.168.1.19<br>192.168.1.30-192.168.1.39</td>\n" +
               cell + "20</td>\n" + cell + in_use + "</td>\n" + cell + std::to_string(free) + "</td>\n</tr>\n" +
               "<tr bgcolor=\"#EEEEEE\">\n" + cell + " - </td>\n" + cell + "0</td>\n" + cell + "</td>\n" + cell +
               "0</td>\n</tr>\n";
    }
};

TEST_F(DhcpLiveView, SubnetSummaryCountsLeasesInUse) {
    dir_.write("dhcpd.leases", leases);
    dir_.write("dhcpd_leasetimeduration", durations);
    // In use: .10, the counted fixed host .31 and the fixed host .35; .11 was abandoned.
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_subnet, "dhcp_live_log_subnet", {}),
              subnet_row("192.168.1.10 ( aa:aa:aa:aa:aa:01 )<br>192.168.1.31 ( Fixed Host )<br>", 17));
}

TEST_F(DhcpLiveView, MissingFilesLeaveEveryAddressFree) {
    // With no lease file even the two fixed hosts count as free, so a fixed host takes up an
    // address only through its lease.
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_subnet, "dhcp_live_log_subnet", {}), subnet_row("", 20));
    dir_.write("dhcpd.leases", leases);
    // Without the duration file only the fixed hosts count, and none is listed.
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_subnet, "dhcp_live_log_subnet", {}), subnet_row("", 18));
    // The page depends on the DHCP_SERVER line of the process list. Without it nothing is printed,
    // although all the other files from above are still there.
    dir_.write("process_status", "DNS_PROXY\n");
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_subnet, "dhcp_live_log_subnet", {}), "");
}

TEST_F(DhcpLiveView, RangePageListsTheLeasesOfOneSubnet) {
    dir_.write("dhcpd.leases", leases);
    dir_.write("dhcpd_leasetimeduration", durations);
    // The arguments are the subnet, its mask and a count that matches the one in the closing
    // script call. A fixed host with a duration is listed by its hardware address here, not as
    // "Fixed Host", and .35 is absent again for want of a duration.
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_range,
                       "dhcp_live_log_range", {"192.168.1.0", "255.255.255.0", "20"}),
              "<tr bgcolor=\"#FFFFFF\">\n<td class=\"normal12\"> 192.168.1.10</td><td class=\"normal12\"> "
              "aa:aa:aa:aa:aa:01</td>\n</tr>\n"
              "<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal12\"> 192.168.1.31</td><td class=\"normal12\"> "
              "00:11:22:33:44:55</td>\n</tr>\n"
              "<script \"text/javascript\">populateValues('192.168.1.10-192.168.1.19<br>192.168.1.30-192.168.1.39',"
              "'20')</script>\n");
    // A subnet that the configuration lacks gives no rows but still prints the script call, with a
    // dash for the ranges.
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_range,
                       "dhcp_live_log_range", {"172.16.0.0", "255.255.0.0", "0"}),
              "<script \"text/javascript\">populateValues(' - ','0')</script>\n");
    // Without arguments not even the script call is printed.
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_range, "dhcp_live_log_range", {}), "");
}

TEST_F(DhcpLiveView, FixedHostLeases) {
    // The blank line is skipped and does not use up a row colour, so the entry after it gets the
    // second one. Its text is escaped for HTML.
    dir_.write("dhcpd.fixedhosts", "00:11:22:33:44:55 192.168.1.31\n\n<x> y\n");
    EXPECT_EQ(capture_.run(gen_dhcp_live_log_fixed, "dhcp_live_log_fixed", {}),
              "<tr bgcolor=\"#FFFFFF\">\n<td class=\"normal12\" valign=\"top\"> 00:11:22:33:44:55 ( 192.168.1.31 )</td>\n"
              "</tr>\n<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal12\" valign=\"top\"> &lt;x&gt; ( y )</td>\n</tr>\n");
}

TEST(DhcpAddresses, SubnetBounds) {
    struct row {
        const char* address;
        const char* mask;
        const char* candidate;
        int outside;
    };
    const row rows[] = {
        {"192.168.1.0", "255.255.255.0", "192.168.1.1", 0},
        {"192.168.1.7", "255.255.255.0", "192.168.1.254", 0},
        {"192.168.1.0", "255.255.255.0", "192.168.1.0", 1},    // the network address
        {"192.168.1.0", "255.255.255.0", "192.168.1.255", 1},  // the broadcast address
        {"192.168.1.0", "255.255.255.0", "192.168.2.5", 1},
        {"192.168.1.0", "255.255.255.0", "192.168.0.5", 1},
        {"192.168.1.0", "255.0.255.0", "192.168.1.5", 1},      // not a mask
        {"192.168.1.0", "255.255.255.0", "host", 1},
        {"230.0.0.0", "255.0.0.0", "230.0.0.1", 1},            // not a host address
    };
    for (const row& r : rows)
        EXPECT_EQ(address_outside_subnet(r.address, r.mask, r.candidate), r.outside) << r.address << " " << r.candidate;

    std::string range = "unchanged";
    // A 24-bit mask covers 256 addresses, and the network and broadcast addresses are not handed
    // out, which leaves 254.
    EXPECT_EQ(subnet_host_range(range, "192.168.1.0", "255.255.255.0"), 254);
    EXPECT_EQ(range, "192.168.1.1-192.168.1.254");
    EXPECT_EQ(subnet_host_range(range, "10.0.0.5", "255.255.255.252"), 2);
    EXPECT_EQ(range, "10.0.0.5-10.0.0.6");
    // A mask with a gap in its bits returns 0 and leaves the output string as the previous call
    // set it, so a caller has to look at the count before using the range.
    EXPECT_EQ(subnet_host_range(range, "10.0.0.5", "255.255.0.255"), 0);
    EXPECT_EQ(range, "10.0.0.5-10.0.0.6");
}

}  // namespace

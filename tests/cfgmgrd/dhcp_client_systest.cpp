// The WAN DHCP client's switch, name-server choice and lease through the configuration channel:
// /bin/cfgmgrd in a sandbox of its own, with the project's command language.
#include "support/config_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace cfgtest;

// Sends get and set requests to a running daemon, then checks the replies, the files under
// /var/config, the journal and the argument lines recorded for each start script. Every test
// starts one daemon_process and writes the files a case needs while it runs, so the daemon has to
// work from their current content and not from values read at its start. A client that is off is
// answered with a single space, one that is on with checked.
const std::string dhcpcd_conf = "/var/config/dhcpcd_conf";
const std::string process_status = "/var/config/process_status";
const std::string wan2_pppoe = "/var/config/wan2_pppoe_conf";

TEST(DhcpClient, SwitchingOnTurnsTheWansPppoeOffJournalsThatAndStartsTheClient) {
    daemon_process daemon;
    write_file(dhcpcd_conf, "WAN1=disable\nWAN2=disable\n");
    write_file(wan2_pppoe, "pppoe_status=enable\n");
    // WAN1's PPPoE is off as well, so once WAN2's stops no PPPoE client is left, and DHCP_CLIENT
    // stands alone in the status file.
    write_file("/var/config/wan1_pppoe_conf", "pppoe_status=disable\n");
    write_file(process_status, "PPPOE_CLIENT\n");
    replace_journal("set pppoe_status WAN2 enable\n");
    EXPECT_EQ(request("get dhcpclient_status WAN2 status"), " ");
    EXPECT_EQ(request("set dhcpclient_status WAN2 enable"), "SUCCESS");
    EXPECT_EQ(read_file(dhcpcd_conf), "WAN1=disable\nWAN2=enable\n");
    EXPECT_EQ(read_file(wan2_pppoe), "pppoe_status=disable\n");
    EXPECT_EQ(read_file(process_status), "DHCP_CLIENT\n");
    EXPECT_EQ(calls("pppoe_init"), "stop eth2\n");
    EXPECT_EQ(calls("dhcpcd_init"), "start eth2\n");
    EXPECT_EQ(journal_text(), "set pppoe_status WAN2 disable\nset dhcpclient_status WAN2 enable\n");
    EXPECT_EQ(request("get dhcpclient_status WAN2 status"), "checked");

    // Already on: nothing runs again.
    EXPECT_EQ(request("set dhcpclient_status WAN2 enable"), "SUCCESS");
    // The record gains one line for each run, so a single line still there shows that the second
    // request started nothing.
    EXPECT_EQ(calls("dhcpcd_init"), "start eth2\n");
    EXPECT_EQ(calls("pppoe_init"), "stop eth2\n");
}

TEST(DhcpClient, SwitchingOffKeepsTheLineWhileTheOtherWansClientIsOn) {
    struct row {
        const char* wan2;
        bool line_kept;
    };
    // Both WANs share one DHCP_CLIENT line. With WAN1 switched off it may go only if WAN2 is not
    // on either, and a missing WAN2 entry counts as off.
    const row rows[] = {{"WAN2=enable\n", true}, {"WAN2=disable\n", false}, {"", false}};
    daemon_process daemon;
    for (const row& r : rows) {
        forget_calls();
        write_file(dhcpcd_conf, std::string("WAN1=enable\n") + r.wan2);
        write_file(process_status, "DHCP_CLIENT\nSNTP_CLIENT\n");
        EXPECT_EQ(request("set dhcpclient_status WAN1 disable"), "SUCCESS") << r.wan2;
        EXPECT_EQ(read_file(process_status), r.line_kept ? "DHCP_CLIENT\nSNTP_CLIENT\n" : "SNTP_CLIENT\n") << r.wan2;
        EXPECT_EQ(calls("dhcpcd_init"), "stop eth0\n") << r.wan2;
        EXPECT_EQ(calls("pppoe_init"), "") << r.wan2;
    }
    EXPECT_EQ(request("set dhcpclient_status LAN enable"), "ERROR");
    EXPECT_EQ(request("set dhcpclient_status WAN1"), "ERROR");
    EXPECT_EQ(request("get dhcpclient_status LAN status"), " ");
    EXPECT_EQ(request("get dhcpclient_status WAN1 mask"), "ERROR");
}

TEST(DhcpClient, NameServerChoiceIsStoredAndTheResolverUpdated) {
    daemon_process daemon;
    write_file(dhcpcd_conf, "WAN1=enable\n");
    EXPECT_EQ(request("set dhcpcd WAN2 enable"), "SUCCESS");
    EXPECT_EQ(request("set dhcpcd WAN1 disable"), "SUCCESS");
    // WAN1's switch is left alone, and each choice is appended under its own lower-case key in the
    // order of the requests.
    EXPECT_EQ(read_file(dhcpcd_conf), "WAN1=enable\nuse_dns_from_wan2=enable\nuse_dns_from_wan1=disable\n");
    EXPECT_EQ(request("get dhcpcd WAN2 usednsip"), "checked");
    EXPECT_EQ(request("get dhcpcd WAN1 usednsip"), " ");
    // Another WAN word stores nothing but still updates the resolver.
    EXPECT_EQ(request("set dhcpcd LAN enable"), "SUCCESS");
    EXPECT_EQ(read_file(dhcpcd_conf), "WAN1=enable\nuse_dns_from_wan2=enable\nuse_dns_from_wan1=disable\n");
    EXPECT_EQ(calls("update_resolv"), "\n\n\n");
}

// The asctime form of a moment in the zone the daemon runs in, without the newline.
std::string local_asctime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::string text = std::asctime(&local);
    text.pop_back();
    return text;
}

TEST(DhcpClient, LeaseItemsComeFromTheLeaseFilesWhileTheClientIsOn) {
    // A zone three hours east of UTC shows that the times are local.
    setenv("TZ", "XST-3", 1);
    // localtime_r need not read TZ by itself, so it is applied here. The daemon starts afterwards
    // so that it can inherit the zone.
    tzset();
    daemon_process daemon;
    fs::create_directories("/var/run/dhcpc");
    write_file("/var/run/dhcpc/dhcpcd-eth0.info",
               "IPADDR=100.64.1.20\nNETMASK=255.255.255.0\nDHCPSID=100.64.1.1\nGATEWAY=100.64.1.254\n"
               "RENEWALTIME=43200\nLEASETIME=86400\n");
    write_file("/var/run/dhcpc/dhcpcd_time_wan1.conf", "1700000000\n");
    struct row {
        const char* item;
        std::string reply;
    };
    // A lease time is the number in the time file plus the seconds in the lease file, so the
    // renewal is at 1700000000 + 43200. The expected texts are computed while the table is built,
    // which is why TZ has to be set before it.
    const row rows[] = {
        {"status", "checked"},
        {"ipaddress", "100.64.1.20"},
        {"mask", "255.255.255.0"},
        {"server-address", "100.64.1.1"},
        {"dns-address", " "},
        {"gateway-address", "100.64.1.254"},
        {"lease-renew", local_asctime(1700000000 + 43200)},
        {"lease-expiry", local_asctime(1700000000 + 86400)},
        {"lease-start", "ERROR"},
    };
    write_file(dhcpcd_conf, "WAN1=enable\n");
    for (const row& r : rows) EXPECT_EQ(request(std::string("get dhcpcd WAN1 ") + r.item), r.reply) << r.item;
    // Pins the helper to fixed text, as a zone ignored by both test and daemon would otherwise go
    // unseen: 1700086400 is 22:13:20 on 15 November in UTC, and three hours more make it the 16th.
    EXPECT_EQ(local_asctime(1700000000 + 86400), "Thu Nov 16 01:13:20 2023");

    // A time file without a number means that the clock was not set, which has its own reply; a
    // missing time file is an error.
    write_file("/var/run/dhcpc/dhcpcd_time_wan1.conf", "connect_eth0\n");
    EXPECT_EQ(request("get dhcpcd WAN1 lease-expiry"), "SNTP has not yet obtained the time");
    fs::remove("/var/run/dhcpc/dhcpcd_time_wan1.conf");
    EXPECT_EQ(request("get dhcpcd WAN1 lease-expiry"), "ERROR");
    // WAN2 has no lease file: its items are blank, the lease times too.
    write_file(dhcpcd_conf, "WAN1=disable\nWAN2=enable\n");
    EXPECT_EQ(request("get dhcpcd WAN2 ipaddress"), " ");
    EXPECT_EQ(request("get dhcpcd WAN2 lease-renew"), " ");
    // The client off: no lease items.
    EXPECT_EQ(request("get dhcpcd WAN1 ipaddress"), "ERROR");
    // Only the lease items need the client to be on; its status is answered either way.
    EXPECT_EQ(request("get dhcpcd WAN1 status"), " ");
}

}  // namespace

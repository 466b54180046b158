// The administration page generators in process, inside the sandbox: notification addresses
// and events, administration networks, allowed networks, the backup name, and the address and
// port the browser is sent to after a change.
#include "support/page_capture.h"
#include "web/pagefill/pagefill.h"
#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using file_text::write_file;

// The tests in these cases put settings files in place, set fields of the shared page() state,
// then hand a marker's words to page_capture and compare the returned text exactly. The files
// stand at fixed absolute paths, so the order of writes, removals and marker calls inside a test
// decides what each call sees.
TEST(AdminPages, NotificationAddressesAndEvents) {
    page_capture capture;
    // The comment line and the empty line give no option. The last address holds a quote and angle
    // brackets, and it must come out escaped both in the option's value and in its visible text.
    write_file("/var/config/admin_emailid", "# recipients\nops@example.com\n\nx\"<b>@example.com\n");
    EXPECT_EQ(capture.marker("admin_emailid"),
              "<option value=\"ops@example.com\">ops@example.com\n"
              "<option value=\"x&quot;&lt;b&gt;@example.com\">x&quot;&lt;b&gt;@example.com\n");

    // Invalid_Web_Login has no line: it is in neither list.
    write_file("/var/config/email_notify", "Log_File_Full=1\nInvalid_Telnet_Login=0\nWan_Link_Down=1\n");
    struct row {
        int wan_ports;
        const char* words;
        const char* printed;
    };
    // A value of 1 puts an event under send and 0 puts it under dont_send. Wan_Link_Down=1 is
    // printed for send with two WAN ports; with one port it appears under neither word.
    // Underscores become blanks in the visible label but stay in the value. An unknown second
    // word, or none, prints nothing.
    const row rows[] = {
        {1, "admin_email_notify send", "<option value=\"Log_File_Full\">Log File Full\n"},
        {2, "admin_email_notify send",
         "<option value=\"Log_File_Full\">Log File Full\n<option value=\"Wan_Link_Down\">Wan Link Down\n"},
        {1, "admin_email_notify dont_send", "<option value=\"Invalid_Telnet_Login\">Invalid Telnet Login\n"},
        {2, "admin_email_notify other", ""},
        {2, "admin_email_notify", ""},
    };
    for (const row& r : rows) {
        page().model.wan_ports = static_cast<std::uint8_t>(r.wan_ports);
        EXPECT_EQ(capture.marker(r.words), r.printed) << r.wan_ports << " " << r.words;
    }
    // Without the settings file the send list is empty; no event is offered by default.
    unlink("/var/config/email_notify");
    EXPECT_EQ(capture.marker("admin_email_notify send"), "");
}

TEST(AdminPages, AdministrationNetworksFollowTheListAndTheModel) {
    page_capture capture;
    // The commented WAN1 line and the line without an address must give no option, so WAN1 may
    // appear once only. The name with an angle bracket checks escaping.
    write_file("/var/config/networks",
               "LAN 192.168.2.0 255.255.255.0\n#WAN1 1.1.1.1 255.0.0.0\nWAN1 10.1.1.0 255.255.255.0\n"
               "WAN2 10.2.2.0 255.255.255.0\nWLAN 192.168.3.0 255.255.255.0\nbroken\nx<y 10.9.0.0 255.255.0.0\n");
    write_file("/var/config/admin_networks", "LAN\nWAN2\nx<y\n");
    struct row {
        int wan_ports;
        int wlan;
        int subnet_flag;
        const char* which;
        const char* names;  // the option values, one a line
    };
    // Allowed prints the names found in admin_networks, available the remaining ones. WAN2 is
    // allowed in the file but printed only with two ports. WLAN is missing with wlan 1 and flag 0,
    // and appears once the flag is 1 as well.
    const row rows[] = {
        {1, 0, 0, "allowed", "LAN\nx&lt;y\n"},
        {1, 0, 0, "available", "WAN1\n"},
        {2, 0, 0, "allowed", "LAN\nWAN2\nx&lt;y\n"},
        {2, 1, 0, "available", "WAN1\n"},
        {2, 1, 1, "available", "WAN1\nWLAN\n"},
        {2, 1, 1, "other", ""},
    };
    for (const row& r : rows) {
        page().model.wan_ports = static_cast<std::uint8_t>(r.wan_ports);
        page().model.wlan = static_cast<std::uint8_t>(r.wlan);
        page().wifi_subnet_flag = static_cast<unsigned char>(r.subnet_flag);
        std::string expected;
        std::string names = r.names;
        // Each name in the table must end in a newline, as text after the last one would be
        // dropped. The names are written already escaped and go unchanged into value and label; an
        // empty list leaves the expected text empty.
        for (std::size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string name = names.substr(at, end - at);
            expected += "<option value=\"" + name + "\">" + name + "\n";
        }
        EXPECT_EQ(capture.marker(std::string("admin_networks ") + r.which), expected)
            << r.wan_ports << r.wlan << r.subnet_flag << " " << r.which;
    }
    // The running copy of the objects is read first.
    write_file("/var/run/networks", "LAN 192.168.2.0 255.255.255.0\nOffice 10.5.0.0 255.255.0.0\n");
    // admin_networks still allows LAN, so Office alone is left. WAN1 from the /var/config copy is
    // gone, which shows that the two files are not merged.
    EXPECT_EQ(capture.marker("admin_networks available"), "<option value=\"Office\">Office\n");
}

TEST(AdminPages, AllowedNetworksTable) {
    page_capture capture;
    unlink("/var/config/allowed_networks");
    EXPECT_EQ(capture.marker("allowednetworks"), "");
    write_file("/var/config/allowed_networks", "192.168.2.0 255.255.255.0\n\n10.0.0.0 255.0.0.0\n");
    EXPECT_EQ(capture.marker("allowednetworks"),
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td id='td00' class=\"celltop\"> 1</td>\n"
              "<td id='td01' class=\"normal\"> 192.168.2.0</td>\n"
              "<td id='td02' class=\"normal\"> 255.255.255.0</td>\n"
              "<td colspan=\"2\" class=\"normal\">Static</td>\n"
              "</tr>\n"
              "<tr bgcolor=\"#EEEEEE\">\n"
              "<td id='td10' class=\"celltop\"> 2</td>\n"
              "<td id='td11' class=\"normal\"> 10.0.0.0</td>\n"
              "<td id='td12' class=\"normal\"> 255.0.0.0</td>\n"
              "<td class=\"normal\"><a href=\"javascript:callShowEdit('td1')\">Edit</a></td>\n"
              "<td class=\"normal\"><a href=\"javascript:frameDelete('td1')\">Delete</a></td>\n"
              "</tr>\n");
}

TEST(AdminPages, BackupFileNameCarriesTheModelAndTheTimeInUtc) {
    page_capture capture;
    // Builds the name expected for one given second, in UTC whatever the local time zone. Time 0
    // gives QX472-01Jan1970-00-00-00.tar, 28 characters, well within the buffer.
    auto name_at = [](std::time_t when) {
        std::tm utc{};
        gmtime_r(&when, &utc);
        char text[64];
        std::strftime(text, sizeof text, "QX472-%d%b%Y-%H-%M-%S.tar", &utc);
        return std::string(text);
    };
    // The generator reads the clock on its own, so the second may change during the call. Reading
    // the time before and after and accepting either name keeps that from failing the test.
    std::time_t before = std::time(nullptr);
    std::string printed = capture.marker("confFileName");
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(printed == name_at(before) || printed == name_at(after)) << printed;
}

// The unit's interfaces and the outside clients' files for the redirect cases.
void write_interfaces() {
    // Judged by the expected zones below, eth1 is the LAN, eth0 WAN1, eth2 WAN2 and ra0 the
    // wireless network.
    write_file("/var/config/interface",
               "eth1 192.168.2.1 255.255.255.0\neth0 10.1.1.5 255.255.255.0\n"
               "eth2 10.2.2.5 255.255.255.0\nra0 192.168.3.1 255.255.255.0\n");
    // Addresses the objects still name after the interfaces moved.
    write_file("/var/config/networks",
               "LANInterface 192.168.2.9 255.255.255.255\nWAN1Interface 10.1.1.9 255.255.255.255\n");
    // The lease file below needs this directory. The result is not checked, since the call also
    // fails when the directory already exists.
    mkdir("/var/run/dhcpc", 0755);
    // These two client addresses differ from those in the interface file, so a row that matches
    // one of them proves the client's file was read.
    write_file("/var/run/dhcpc/dhcpcd-eth2.info", "IPADDR=100.65.0.8\nNETMASK=255.255.0.0\n");
    write_file("/var/run/ppp-eth0.info", "localip=100.64.0.7\nnetmask=255.255.255.255\n");
}

TEST(AdminPages, AccessZoneAndRedirectAddress) {
    page_capture capture;
    write_interfaces();
    struct row {
        const char* access;      // nullptr: no access file
        const char* wan1_dhcp;   // WAN1 of dhcpcd_conf
        const char* wan1_pppoe;  // pppoe_status of WAN1
        int subnet_flag;
        const char* zone;
        const char* redirect;
    };
    const row rows[] = {
        {"192.168.2.1:80\n", "disable", "disable", 0, "LANInterface", "192.168.2.1"},
        // The object's old address still names the LAN: the browser goes to eth1's address now.
        {"192.168.2.9\n", "disable", "disable", 0, "LANInterface", "192.168.2.1"},
        {"10.1.1.9\n", "disable", "disable", 0, "WAN1Interface", "10.1.1.5"},
        {"10.1.1.9\n", "enable", "disable", 0, "WAN1Interface", "10.1.1.9"},
        // Reached through the PPPoE address: sent back to it.
        {"100.64.0.7\n", "disable", "enable", 0, "WAN1Interface", "100.64.0.7"},
        {"100.65.0.8\n", "disable", "disable", 0, "WAN2Interface", "100.65.0.8"},
        {"192.168.3.1\n", "disable", "disable", 0, "", "192.168.3.1"},
        {"192.168.3.1\n", "disable", "disable", 1, "WLANInterface", "192.168.3.1"},
        {"8.8.8.8\n", "disable", "disable", 0, "", "8.8.8.8"},
        {"", "disable", "disable", 0, "", ""},
        {nullptr, "disable", "disable", 0, "", ""},
    };
    for (const row& r : rows) {
        // Removed first, because the nullptr row would otherwise read the file left by the row
        // before it.
        unlink("/var/run/http_access_ip");
        if (r.access != nullptr) write_file("/var/run/http_access_ip", r.access);
        write_file("/var/config/dhcpcd_conf", std::string("WAN1=") + r.wan1_dhcp + "\nWAN2=enable\n");
        write_file("/var/config/wan1_pppoe_conf", std::string("pppoe_status=") + r.wan1_pppoe + "\n");
        page().wifi_subnet_flag = static_cast<unsigned char>(r.subnet_flag);
        std::string label = std::string(r.access ? r.access : "(none)") + r.wan1_dhcp + r.wan1_pppoe;
        EXPECT_EQ(capture.marker("http_access"), r.zone) << label;
        EXPECT_EQ(capture.marker("redirect redirectip"), r.redirect) << label;
    }
}

TEST(AdminPages, RedirectPortAndStoredRedirect) {
    page_capture capture;
    // Asked before the files below are written: the port falls back to 80, while the stored
    // redirect has no fallback and prints nothing.
    EXPECT_EQ(capture.marker("redirect redirectport"), "80");
    EXPECT_EQ(capture.marker("ip-redirect redirectip"), "");
    write_file("/var/config/boa.conf", "User root\nPort 8080\nDocumentRoot /var/xscale\n");
    write_file("/var/run/ip-redirect", "ip-address=192.168.2.1\nport=8080\npage=a\"b.html\n");
    struct row {
        const char* words;
        const char* printed;
    };
    // The word redirectport is answered from boa.conf under redirect and from the stored file
    // under ip-redirect. An unknown or absent second word prints nothing.
    const row rows[] = {
        {"redirect redirectport", "8080"},
        {"ip-redirect redirectip", "192.168.2.1"},
        {"ip-redirect redirectport", "8080"},
        {"ip-redirect httppage", "a&quot;b.html"},
        {"ip-redirect other", ""},
        {"redirect", ""},
    };
    for (const row& r : rows) EXPECT_EQ(capture.marker(r.words), r.printed) << r.words;
    // Inside a script string the value is escaped for the script.
    page().in_script = true;
    EXPECT_EQ(capture.marker("ip-redirect httppage"), "a\\\"b.html");
}

}  // namespace

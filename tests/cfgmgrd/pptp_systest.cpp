// The PPTP server settings through the configuration channel: /bin/cfgmgrd in a sandbox of its
// own, the server's start script a recording stand-in.
#include "support/config_channel.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace cfgtest;

const std::string pptp_config = "/var/config/pptp_config";
const std::string pptpd_conf = "/var/config/pptpd.conf";
const std::string options = "/var/config/options.pptpd";
const std::string secrets = "/var/config/chap-secrets.pptp";
const std::string static_ips = "/var/config/pptpstaticip";
const std::string process_status = "/var/config/process_status";
const std::string script_calls = "/var/standin/pptp_server_init.calls";

// A failed stat gives 0, which differs from the 0600 the tests expect, so a missing file fails the
// check instead of passing it.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// One daemon serves all the steps, so each row starts from what the row before left behind. The
// foreign DHCP_SERVER line must survive throughout, and the call record only grows.
TEST(PptpServer, StatusSwitchesTheProcessLineAndRunsTheStartScript) {
    daemon_process daemon;
    write_file(process_status, "DHCP_SERVER\n");
    struct step {
        std::string request, reply, process_status_after, calls_after;
    };
    // The second enable answers SUCCESS but adds neither a second PPTP_SERVER line nor a second
    // start: only a change of state reaches the script. "dis" counts as disable, while "on" or a
    // trailing word is refused and leaves both files as they were.
    const step steps[] = {
        {"get pptp status", "", "DHCP_SERVER\n", ""},
        {"set pptp status enable", "SUCCESS", "DHCP_SERVER\nPPTP_SERVER\n", "start\n"},
        {"get pptp status", "checked", "DHCP_SERVER\nPPTP_SERVER\n", "start\n"},
        {"set pptp status enable", "SUCCESS", "DHCP_SERVER\nPPTP_SERVER\n", "start\n"},
        {"set pptp status dis", "SUCCESS", "DHCP_SERVER\n", "start\nstop\n"},
        {"set pptp status on", "ERROR", "DHCP_SERVER\n", "start\nstop\n"},
        {"set pptp status enable now", "ERROR", "DHCP_SERVER\n", "start\nstop\n"},
    };
    for (const step& s : steps) {
        EXPECT_EQ(request(s.request), s.reply) << s.request;
        EXPECT_EQ(read_file(process_status), s.process_status_after) << s.request;
        EXPECT_EQ(read_file(script_calls), s.calls_after) << s.request;
    }
    // The shortened "dis" is stored as the full word, and the one key has been rewritten in place,
    // not repeated for each request.
    EXPECT_EQ(read_file(pptp_config), "pptpd-status=disable\n");
    // This has to come last, since the steps above need the file: without it enabling is refused.
    fs::remove(process_status);
    EXPECT_EQ(request("set pptp status enable"), "ERROR");
}

TEST(PptpServer, DebugAddsOrRemovesTheOptionLine) {
    daemon_process daemon;
    write_file(options, "lock\n");
    // One letter is enough for either state. A repeated enable must not add a second "debug" line,
    // and disabling deletes the line instead of commenting it out as the ppptrace command does.
    const std::pair<std::string, std::string> steps[] = {
        {"set pptp debug enable", "lock\ndebug\n"}, {"set pptp debug e", "lock\ndebug\n"}, {"set pptp debug d", "lock\n"}};
    for (const auto& [sent, after] : steps) {
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
        EXPECT_EQ(read_file(options), after) << sent;
    }
    EXPECT_EQ(request("get pptp debug"), "");
    EXPECT_EQ(request("set pptp debug yes"), "ERROR");
    EXPECT_EQ(request("set pptp debug enable"), "SUCCESS");
    EXPECT_EQ(request("get pptp debug"), "checked");
}

// The daemon is a member, so each test gets a fresh one, and it exists before SetUp writes the
// files.
class PptpNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        write_file("/var/config/networks",
                   "LAN 192.168.5.0 255.255.255.0\nOFFICE 10.0.0.0 255.255.255.0\nTINY 10.1.0.0 255.255.255.252\n"
                   "HOST 10.2.0.5 255.255.255.255\nSLOPPY 10.3.0.7 255.255.255.0\nBIG 172.16.0.0 255.255.0.0\n");
        write_file("/var/config/interface", "eth0 1.2.3.4 255.0.0.0\neth1 192.168.5.1 255.255.255.0\n");
        write_file(pptp_config, "networkname=LAN\n");
        write_file(pptpd_conf, "option /var/config/options.pptpd\nlocalip 1.1.1.1\n");
        write_file(options, "lock\nms-dns 9.9.9.9\n");
        write_file(secrets, users);
        write_file(static_ips, "192.168.5.20\n192.168.5.30\n");
    }
    // Fields are separated by tabs, the last being the static address or "*" for none. Both static
    // addresses lie in LAN and must match the list written to the static address file in SetUp.
    const std::string users = "alice\t*\tpw\t*\nbob\t*\tpw2\t192.168.5.20\ncarol\t*\tpw3\t192.168.5.30\n";
    daemon_process daemon;
};

TEST_F(PptpNetwork, TheSameNetworkRewritesTheRangeAndKeepsTheUsers) {
    EXPECT_EQ(request("set pptp remote-address LAN"), "SUCCESS");
    EXPECT_EQ(read_file(pptpd_conf), "option /var/config/options.pptpd\nlocalip 192.168.5.1\nremoteip 192.168.5.2-254\n#range 253\n");
    EXPECT_EQ(read_file(options), "lock\nms-dns 192.168.5.1\n");
    EXPECT_EQ(read_file(secrets), users);
    EXPECT_EQ(read_file(script_calls), "restart\n");
    const std::pair<std::string, std::string> values[] = {
        {"localip", "192.168.5.1"}, {"startip", "192.168.5.2"}, {"endip", "192.168.5.254"},
        {"range", "253"},           {"networkname", "LAN"},     {"other", "ERROR"}};
    for (const auto& [item, reply] : values) EXPECT_EQ(request("get pptp remote-address " + item), reply) << item;
    // With a single address and no "-end" part there is no end and no count to report. The reply
    // is then one blank, unlike the ERROR for an unknown item.
    write_file(pptpd_conf, "remoteip 192.168.5.2\n");
    EXPECT_EQ(request("get pptp remote-address endip"), " ");
    EXPECT_EQ(request("get pptp remote-address range"), " ");
}

TEST_F(PptpNetwork, AnotherNetworkDropsTheStaticAddressesOutsideIt) {
    EXPECT_EQ(request("set pptp remote-address OFFICE"), "ERROR:Static ip not within the network will be deleted");
    EXPECT_EQ(read_file(secrets), "alice\t*\tpw\t*\n");
    EXPECT_EQ(read_file(static_ips), "");
    EXPECT_EQ(read_file(pptpd_conf), "option /var/config/options.pptpd\nlocalip 10.0.0.1\nremoteip 10.0.0.2-254\n#range 253\n");
    EXPECT_EQ(read_file(pptp_config), "networkname=OFFICE\n");
    EXPECT_EQ(read_file(script_calls), "restart\n");
    // The change stands, so it is journaled as a success would be.
    EXPECT_EQ(journal_text(), "set pptp remote-address OFFICE\n");
    EXPECT_EQ(request("set pptp remote-address BIG"), "SUCCESS");
    EXPECT_EQ(journal_text(), "set pptp remote-address BIG\n");
    EXPECT_EQ(read_file(pptpd_conf), "option /var/config/options.pptpd\nlocalip 172.16.0.1\nremoteip 172.16.0.2-254\n#range 253\n");
}

TEST_F(PptpNetwork, NetworksWithoutARangeAreRefusedBeforeAnythingChanges) {
    for (const char* name : {"TINY", "HOST", "SLOPPY", "NOSUCH"}) {
        EXPECT_EQ(request(std::string("set pptp remote-address ") + name), "ERROR") << name;
        // The files are compared after each name because a refusal must come before the first
        // write. Nothing is reseeded between names, so one stray write also shows up under the
        // names that follow.
        EXPECT_EQ(read_file(secrets), users) << name;
        EXPECT_EQ(read_file(pptpd_conf), "option /var/config/options.pptpd\nlocalip 1.1.1.1\n") << name;
        EXPECT_EQ(read_file(options), "lock\nms-dns 9.9.9.9\n") << name;
        EXPECT_EQ(read_file(pptp_config), "networkname=LAN\n") << name;
    }
    EXPECT_EQ(read_file(script_calls), "");
}

TEST(PptpUsers, StaticAddressesMustBeFreeAndInTheClientRange) {
    daemon_process daemon;
    write_file(pptpd_conf, "remoteip 192.168.5.2-100\n");
    write_file("/var/run/pptpliveconn", "ppp0 dave 10:00 192.168.5.1 192.168.5.40\n");
    write_file(static_ips, "192.168.5.20\n");
    const std::string refused = "ERROR:Invalid Static IP Address/Static IP Address is already in use";
    const std::string present = "ERROR:Username Already Present";
    struct step {
        std::string request, reply, secrets_after, static_ips_after;
    };
    const std::string bob = "bob\t*\tpw\t*\n";
    const std::string bob_carol = bob + "carol\t*\tpw\t192.168.5.30\n";
    const step steps[] = {
        {"set pptp auth bob pw", "SUCCESS", bob, "192.168.5.20\n"},
        {"set pptp auth bob other", present, bob, "192.168.5.20\n"},
        {"set pptp auth carol pw 192.168.5.40", refused, bob, "192.168.5.20\n"},
        {"set pptp auth carol pw 192.168.5.20", refused, bob, "192.168.5.20\n"},
        {"set pptp auth carol pw 192.168.5.101", refused, bob, "192.168.5.20\n"},
        {"set pptp auth carol pw 192.168.6.30", refused, bob, "192.168.5.20\n"},
        {"set pptp auth carol pw 192.168.5.x", refused, bob, "192.168.5.20\n"},
        {"set pptp auth carol", refused, bob, "192.168.5.20\n"},
        {"set pptp auth carol p\"w", "ERROR", bob, "192.168.5.20\n"},
        {"set pptp auth #carol pw", "ERROR", bob, "192.168.5.20\n"},
        {"set pptp auth " + std::string(64, 'u') + " pw", "ERROR", bob, "192.168.5.20\n"},
        {"set pptp auth carol pw 192.168.5.30", "SUCCESS", bob_carol, "192.168.5.20\n192.168.5.30\n"},
        {"set pptp auth bob pw 192.168.5.31", present, bob_carol, "192.168.5.20\n192.168.5.30\n"},
        {"get pptp auth bob pw", "ERROR", bob_carol, "192.168.5.20\n192.168.5.30\n"},
        {"del pptp auth carol:192.168.5.30", "SUCCESS", bob, "192.168.5.20\n"},
        {"del pptp auth bob", "SUCCESS", "", "192.168.5.20\n"},
    };
    for (const step& s : steps) {
        EXPECT_EQ(request(s.request), s.reply) << s.request;
        EXPECT_EQ(read_file(secrets), s.secrets_after) << s.request;
        EXPECT_EQ(read_file(static_ips), s.static_ips_after) << s.request;
    }
    EXPECT_EQ(mode_of(secrets), 0600u);
}

TEST(PptpRadius, SwitchesBetweenTheSecretsFileAndThePlugin) {
    daemon_process daemon;
    const std::string chap_file = "chap-file \"/var/config/chap-secrets.pptp\"";
    const std::string plugin = "plugin \"/sbin/ppp/radius/radius.so\"";
    // The chap-file line starts between two others, so the checks show that switching removes it
    // and appends its replacement at the end. After a round trip it therefore stands last, not in
    // its old place.
    write_file(options, "lock\n" + chap_file + "\nmppe required,no40,no56\n");
    EXPECT_EQ(request("set pptp radauth-stat enable"), "SUCCESS");
    EXPECT_EQ(read_file(options), "lock\nmppe required,no40,no56\n" + plugin + "\n");
    EXPECT_EQ(request("get pptp radauth-stat"), "checked");
    EXPECT_EQ(request("set pptp radauth-stat disable"), "SUCCESS");
    EXPECT_EQ(read_file(options), "lock\nmppe required,no40,no56\n" + chap_file + "\n");
    EXPECT_EQ(request("get pptp radauth-stat"), " ");
    EXPECT_EQ(read_file(script_calls), "restart\nrestart\n");

    // Without an option line of several values the plug-in is set but the server not restarted.
    write_file(options, "lock\n" + chap_file + "\n");
    EXPECT_EQ(request("set pptp radauth-stat enable"), "ERROR");
    EXPECT_EQ(read_file(options), "lock\n" + plugin + "\n");
    // ERROR does not mean unchanged here: the plug-in line and this setting are both already
    // written when the request fails.
    EXPECT_EQ(read_file(pptp_config), "radius-server=enable\n");
    EXPECT_EQ(read_file(script_calls), "restart\nrestart\n");
}

TEST(PptpRadius, ServerAndSecretAreStoredPrivatelyAndTheSecretNeverAnswered) {
    daemon_process daemon;
    fs::create_directories("/var/config/radiusclient");
    write_file("/var/config/radiusclient/radiusclient.conf", "authserver localhost:1812\nservers /var/config/radiusclient/servers\n");
    EXPECT_EQ(request("set pptp radius-auth 10.0.0.9 s3cr#t"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/radiusclient/servers"), "10.0.0.9\ts3cr#t\n");
    EXPECT_EQ(mode_of("/var/config/radiusclient/servers"), 0600u);
    EXPECT_EQ(read_file("/var/config/radiusclient/radiusclient.conf"),
              "authserver \t10.0.0.9:1812\nservers /var/config/radiusclient/servers\n");
    EXPECT_EQ(request("get pptp radius-auth ipaddress"), "10.0.0.9");
    EXPECT_EQ(request("get pptp radius-auth secret"), "");
    EXPECT_EQ(request("get pptp radius-auth other"), " ");
    for (const char* sent : {"set pptp radius-auth 10.0.0.9 s3\tcr", "set pptp radius-auth 10.0.0.9", "edit pptp radius-auth 10.0.0.9 x"}) {
        EXPECT_EQ(request(sent), "ERROR") << sent;
    }
    EXPECT_EQ(read_file("/var/config/radiusclient/servers"), "10.0.0.9\ts3cr#t\n");
}

}  // namespace

// The administrator's settings through the configuration channel: /bin/cfgmgrd in a sandbox of
// its own, the settings files read back, the administration accept rules read back from the
// sandbox's iptables.
#include "support/config_channel.h"
#include "support/network_fixture.h"

#include "common/password_hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using steps = std::vector<std::pair<std::string, std::string>>;

// Holds one object name per line. The difference between an empty and a missing file matters: a
// set request answers ERROR when the list is absent, so daemon_for writes it empty first.
constexpr const char* admin_networks = "/var/config/admin_networks";
constexpr const char* password_file = "/var/config/password";

// Sends the requests in the order listed, so a later row may build on the state an earlier one
// left. A mismatch does not stop the rest, and the request text in the failure message tells which
// row it was.
void expect_replies(const steps& list) {
    for (const auto& [sent, reply] : list) EXPECT_EQ(request(sent), reply) << sent;
}

// Only the permission bits are kept, so the result compares directly with an octal mode such as
// 0600. A file that cannot be examined gives -1, which equals no mode and fails the comparison.
int mode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

lines admin_rules() { return nettest::of_chain("filter", "ADMIN_PORTS_INPUT"); }

std::string admin_rule(const std::string& source, const std::string& port) {
    return "-A ADMIN_PORTS_INPUT -s " + source + " -p tcp -m tcp --dport " + port + " -j LOGADMIN_INPUT";
}

// The chain tree and objects in place.
void set_up_firewall() {
    nettest::set_up_objects();
    iptables_base_rules();
}

// The web and telnet ports recorded (no dial-out port), an empty list of administrator
// networks, then the daemon for the model.
std::unique_ptr<daemon_process> daemon_for(const char* model_number) {
    // The files are in place before the process is started. With two ports recorded, each network
    // that qualifies is expected to give two rules, port 80 first.
    write_file("/var/config/model-number", std::string(model_number) + "\n");
    write_file("/var/config/admin_access_ports", "http-port=80\ntelnet-port=2222\n");
    write_file(admin_networks, "");
    return std::make_unique<daemon_process>();
}

TEST(AdminNetworks, ListedNetworksGetAnAcceptRulePerRecordedPort) {
    set_up_firewall();
    auto daemon = daemon_for("472-N1-GK");
    write_file("/var/config/networks", std::string(nettest::networks) + "Branch 10.9.0.0 255.255.255.0\n");
    write_file("/var/config/if-aliases", "eth1:0:10.9.0.1:255.255.255.0\n");

    EXPECT_EQ(request("set admin network LAN"), "SUCCESS");
    EXPECT_EQ(admin_rules(), (lines{admin_rule("192.168.1.0/24", "80"), admin_rule("192.168.1.0/24", "2222")}));
    // Unknown objects, the WLAN of a model without one and alias networks are listed without rules.
    expect_replies({{"set admin network LAN", "SUCCESS"},
                    {"set admin network NoSuchObject", "SUCCESS"},
                    {"set admin network WLAN", "SUCCESS"},
                    {"set admin network Branch", "SUCCESS"},
                    {"get admin network LAN", "SUCCESS"},
                    {"set admin network", "ERROR"},
                    {"set admin network Br\x7f", "ERROR"}});
    // A listed network keeps one pair, so one del revokes its access.
    EXPECT_EQ(admin_rules(), (lines{admin_rule("192.168.1.0/24", "80"), admin_rule("192.168.1.0/24", "2222")}));
    EXPECT_EQ(read_file(admin_networks), "LAN\nNoSuchObject\nWLAN\nBranch\n");

    EXPECT_EQ(request("del admin network LAN"), "SUCCESS");
    EXPECT_TRUE(admin_rules().empty());
    EXPECT_EQ(read_file(admin_networks), "NoSuchObject\nWLAN\nBranch\n");
    EXPECT_EQ(journal_text(), "set admin network NoSuchObject\nset admin network WLAN\nset admin network Branch\n");

    // Without the list nothing is recorded, so no rule is built either.
    fs::remove(admin_networks);
    EXPECT_EQ(request("set admin network srv1"), "ERROR");
    EXPECT_TRUE(admin_rules().empty());
}

// Two conditions must both hold: the model has a WLAN and "wifi-ind-subnet" is "enable". The
// second and third rows each break one of them.
TEST(AdminNetworks, TheWlanGetsRulesOnlyAsASubnetOfItsOwn) {
    struct wlan_case {
        const char* model;
        const char* subnet;  // wifi-ind-subnet
        bool rules;
    };
    const wlan_case cases[] = {
        {"472-N1-JV", "enable", true},
        {"472-N1-JV", "disable", false},
        {"472-N1-GK", "enable", false},
    };
    set_up_firewall();
    const lines wlan_rules{admin_rule("192.168.2.0/24", "80"), admin_rule("192.168.2.0/24", "2222")};
    for (const wlan_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.subnet);
        // The chain outlives the daemon of a case. Without the flush the two rules of the first
        // row would still be there when the second row expects an empty chain.
        run_iptables({"-F", "ADMIN_PORTS_INPUT"});
        // The pointer goes out of scope at the end of each pass, so every model gets a process of
        // its own, and daemon_for empties the network list again.
        auto daemon = daemon_for(c.model);
        // Written after the daemon was created, so the case counts on the subnet mode being looked
        // up when the request comes in.
        write_file("/var/config/wifi_ap_config", std::string("wifi-ind-subnet=") + c.subnet + "\n");
        EXPECT_EQ(request("set admin network WLAN"), "SUCCESS");
        // The name is recorded in all three cases; only the rules depend on the model and the
        // subnet mode.
        EXPECT_EQ(read_file(admin_networks), "WLAN\n");
        EXPECT_EQ(admin_rules(), c.rules ? wlan_rules : lines{});
    }
}

TEST(AdminPassword, TheOldPasswordIsCheckedAndTheNewOneStoredHashed) {
    daemon_process daemon;
    write_file(password_file, "admin::\n");
    chmod(password_file, 0600);
    const auto stored = [] {
        const std::string line = read_file(password_file);
        EXPECT_TRUE(line.starts_with("admin:") && line.ends_with(":\n")) << line;
        return line.substr(6, line.size() - 8);
    };

    EXPECT_EQ(request("set admin password NULL Secret1"), "SUCCESS");  // empty current password
    const std::string first = stored();
    EXPECT_TRUE(is_password_hash(first));
    EXPECT_TRUE(verify_password(first, "Secret1"));

    expect_replies({{"set admin password Secret2 Other", "ERROR:Invalid Old Password"},
                    {"set admin password NULL Other", "ERROR:Invalid Old Password"},
                    {"set admin password Secret1", "ERROR"},
                    {"get admin password", "ERROR"}});
    EXPECT_EQ(stored(), first);

    EXPECT_EQ(request("set admin password Secret1 Other3"), "SUCCESS");
    EXPECT_TRUE(verify_password(stored(), "Other3"));
    EXPECT_EQ(mode_of(password_file), 0600);

    // A clear value from before hashing is still accepted, and replaced by a hash.
    write_file(password_file, "admin:admin:\n");
    EXPECT_EQ(request("set admin password admin Fresh4"), "SUCCESS");
    EXPECT_TRUE(verify_password(stored(), "Fresh4"));

    const std::string journal = journal_text();
    for (const char* secret : {"Secret1", "Other3", "Fresh4"}) EXPECT_EQ(journal.find(secret), std::string::npos) << secret;

    // "NULL" as the new password is the empty one, which "NULL" as the old one then opens.
    EXPECT_EQ(request("set admin password Fresh4 NULL"), "SUCCESS");
    EXPECT_EQ(request("set admin password NULL Fresh5"), "SUCCESS");
    EXPECT_TRUE(verify_password(stored(), "Fresh5"));

    fs::remove(password_file);
    EXPECT_EQ(request("set admin password Fresh4 Again5"), "ERROR");
}

TEST(NotificationMail, RecipientsSenderAndServer) {
    daemon_process daemon;
    const char* recipients = "/var/config/admin_emailid";
    fs::remove(recipients);
    EXPECT_EQ(request("set admin email a@example.com"), "ERROR");  // the list is not created here
    EXPECT_FALSE(fs::exists(recipients));
    write_file(recipients, "");
    expect_replies({{"set admin email a@example.com", "SUCCESS"},
                    {"set admin email x@example.com,y@example.com", "ERROR"},
                    {"set admin email b@example.com", "SUCCESS"},
                    {"set admin email a@example.com", "SUCCESS"},
                    {"set admin email c@example.com", "SUCCESS"},
                    {"set admin email d@example.com", "ERROR: More than 3 email addresses is not allowed"},
                    {"del admin email b@example.com", "SUCCESS"},
                    {"get admin email a@example.com", "ERROR"},
                    {"get admin from-email", ""},
                    {"set admin from-email unit@example.com", "SUCCESS"},
                    {"get admin from-email", "unit@example.com"},
                    {"set admin smtp-server mail.example.com 587", "SUCCESS"},
                    {"set admin smtp-server mail.example.com 25x", "ERROR"},
                    {"set admin smtp-auth enable mailer pass\x01word", "ERROR"},
                    {"get admin smtp-server host", "mail.example.com"},
                    {"get admin smtp-server port", "587"},
                    {"get admin smtp-server user", "ERROR"},
                    {"set admin smtp-server mail.example.com", "ERROR"}});
    EXPECT_EQ(read_file(recipients), "a@example.com\nc@example.com\n");
    EXPECT_EQ(read_file("/var/config/admin_from_emailid"), "unit@example.com\n");
    EXPECT_EQ(read_file("/var/config/admin_email.conf"), "host=mail.example.com\nport=587\n");
}

// The password can be written through the channel but reads back empty, even though the file holds
// it in clear. That makes the file's mode part of what is checked.
TEST(NotificationMail, SmtpAuthenticationKeepsItsPasswordPrivate) {
    daemon_process daemon;
    const char* conf = "/var/config/admin_email.conf";
    expect_replies({{"get admin smtp-auth status", ""},
                    {"set admin smtp-auth enable mailer s3cret", "SUCCESS"},
                    {"get admin smtp-auth status", "checked"},
                    {"get admin smtp-auth username", "mailer"},
                    {"get admin smtp-auth password", ""},
                    {"set admin smtp-auth enable mailer", "ERROR"}});
    EXPECT_EQ(read_file(conf), "auth=enable\nusername=mailer\npassword=s3cret\n");
    // The test never creates this file or sets its mode, so the 0600 comes from the daemon.
    EXPECT_EQ(mode_of(conf), 0600);
    // "NULL" is stored as an empty value, so disabling also wipes the old name and password while
    // their keys stay in the file.
    expect_replies({{"set admin smtp-auth disable NULL NULL", "SUCCESS"}, {"get admin smtp-auth status", ""}});
    EXPECT_EQ(read_file(conf), "auth=disable\nusername=\npassword=\n");
}

TEST(NotificationMail, EventSwitchesStayListedWhenOff) {
    daemon_process daemon;
    expect_replies({{"set admin notify Log_File_Full", "SUCCESS"},
                    {"set admin notify Wan_Link_Down", "SUCCESS"},
                    {"del admin notify Log_File_Full", "SUCCESS"},
                    {"get admin notify Log_File_Full", "ERROR"},
                    {"set admin notify", "ERROR"}});
    // The factory file lists every event, off.
    EXPECT_EQ(read_file("/var/config/email_notify"),
              "Log_File_Full=0\nInvalid_Telnet_Login=0\nInvalid_Web_Login=0\nWan_Link_Down=1\n");
    EXPECT_EQ(journal_text(), "set admin notify Wan_Link_Down\n");
}

TEST(AdminSettings, SwitchesAndSessionTimeouts) {
    daemon_process daemon;
    expect_replies({{"get admin dialout-auth", ""},
                    {"set admin dialout-auth enable", "SUCCESS"},
                    {"get admin dialout-auth", "checked"},
                    {"set admin logo enable", "SUCCESS"},
                    {"set admin logo disable", "SUCCESS"},
                    {"get admin logo", ""},
                    {"set admin logo", "ERROR"},
                    {"get admin http-timeout", "ERROR"},
                    {"set admin http-timeout 30", "SUCCESS"},
                    {"get admin http-timeout", "30"},
                    {"set admin http-timeout 30 40", "ERROR"},
                    {"set admin http-timeout thirty", "ERROR"},
                    {"set admin http-tmp-timeout 5m", "ERROR"},
                    {"set admin notify Bad;Event", "ERROR"},
                    {"set admin from-email a@x.org,b@y.org", "ERROR"},
                    {"set admin notify \x01\xff", "ERROR"},
                    {"set admin http-tmp-timeout 5", "SUCCESS"},
                    {"get admin http-tmp-timeout", "ERROR"}});
    EXPECT_EQ(read_file("/var/config/admin_dialout_auth"), "auth=enable\n");
    EXPECT_EQ(read_file("/var/config/adminlogo"), "logo=disable\n");
    EXPECT_EQ(read_file("/var/config/httptimeout"), "30");
    EXPECT_EQ(read_file("/var/config/tmp_httptimeout"), "5");
}

}  // namespace

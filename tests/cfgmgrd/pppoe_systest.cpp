// The PPPoE client's switch and settings through the configuration channel: /bin/cfgmgrd in a
// sandbox of its own, with the project's command language.
#include "support/config_channel.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using namespace cfgtest;

const std::string wan1_settings = "/var/config/wan1_pppoe_conf";
const std::string wan2_settings = "/var/config/wan2_pppoe_conf";
const std::string wan1_options = "/var/config/wan1_normal_options";
const std::string process_status = "/var/config/process_status";
const std::string pap_secrets = "/var/config/pap-secrets";
const std::string chap_secrets = "/var/config/chap-secrets";

// A file that cannot be examined gives -1, which equals no mode. The mask leaves the permission
// bits and drops the file type, so the result compares directly with 0600.
int mode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

TEST(Pppoe, SwitchingOnJournalsTheDhcpClientOffAndSwitchingOffKeepsTheLineWhileTheOtherWanIsOn) {
    struct row {
        const char* wan2_status;  // nullptr: no settings file
        bool line_kept;
    };
    // One PPPOE_CLIENT line serves both WANs, so switching WAN1 off may remove it only when WAN2
    // is not on. A missing WAN2 file counts as off.
    const row rows[] = {{"enable", true}, {"disable", false}, {nullptr, false}};
    // One daemon serves all three rows, so each round has to reset the calls, both settings files,
    // the process list and the journal itself.
    daemon_process daemon;
    for (const row& r : rows) {
        const std::string label = r.wan2_status ? r.wan2_status : "no WAN2 file";
        forget_calls();
        // The user line is there to show that the switch rewrites the status and leaves other
        // settings alone.
        write_file(wan1_settings, "pppoe_status=disable\nuser=alice\n");
        fs::remove(wan2_settings);
        if (r.wan2_status) write_file(wan2_settings, std::string("pppoe_status=") + r.wan2_status + "\n");
        write_file(process_status, "SNTP_CLIENT\n");
        // An unrelated entry shows that the journal is added to, not replaced.
        replace_journal("set sntp status enable\n");
        EXPECT_EQ(request("get pppoe_status WAN1 status"), " ") << label;
        EXPECT_EQ(request("set pppoe_status WAN1 enable"), "SUCCESS") << label;
        EXPECT_EQ(read_file(wan1_settings), "pppoe_status=enable\nuser=alice\n") << label;
        EXPECT_EQ(read_file(process_status), "SNTP_CLIENT\nPPPOE_CLIENT\n") << label;
        // The DHCP client's line has to come before the PPPoE line, so that a replay in this order
        // turns the one off before the other goes on.
        EXPECT_EQ(journal_text(), "set sntp status enable\nset dhcpclient_status WAN1 disable\n"
                                      "set pppoe_status WAN1 enable\n")
            << label;
        EXPECT_EQ(request("get pppoe_status WAN1 status"), "checked") << label;
        // The session itself is started by the settings or the boot scripts.
        EXPECT_EQ(calls("pppoe_init"), "") << label;

        // Already on: nothing happens again; only the request itself is journaled.
        replace_journal("");
        EXPECT_EQ(request("set pppoe_status WAN1 enable"), "SUCCESS") << label;
        EXPECT_EQ(journal_text(), "set pppoe_status WAN1 enable\n") << label;

        // Switching off stops the session at once, unlike switching on, which leaves the start to
        // others.
        EXPECT_EQ(request("set pppoe_status WAN1 disable"), "SUCCESS") << label;
        EXPECT_EQ(read_file(process_status), r.line_kept ? "SNTP_CLIENT\nPPPOE_CLIENT\n" : "SNTP_CLIENT\n") << label;
        EXPECT_EQ(calls("pppoe_init"), "stop eth0\n") << label;
        // Switching off a second time succeeds but stops nothing: the list still holds the single
        // stop.
        EXPECT_EQ(request("set pppoe_status WAN1 disable"), "SUCCESS") << label;
        EXPECT_EQ(calls("pppoe_init"), "stop eth0\n") << label;
    }
}

// The address of a device, as "ip" shows it; empty when it has none.
std::string device_address(const std::string& device) {
    run_options capture;
    capture.stdout_path = "/tmp/address";
    // "-4" matters: a link that is up can hold an IPv6 link-local address, and without the option
    // the result would not be empty after the IPv4 address is gone.
    run_command({"ip", "-4", "-o", "addr", "show", "dev", device}, capture);
    return read_file("/tmp/address");
}

TEST(Pppoe, SwitchingEitherWanClientOnClearsTheDevicesAddress) {
    struct row {
        const char* sent;
        const char* device;
    };
    // The two rows cover both clients and both WANs: WAN1 works on eth0, WAN2 on eth2.
    const row rows[] = {{"set pppoe_status WAN1 enable", "eth0"}, {"set dhcpclient_status WAN2 enable", "eth2"}};
    // The factory configuration holds an empty process list.
    daemon_process daemon;
    for (const row& r : rows) {
        // A veth pair provides a real link under the WAN device's name. Its other end gets a "p"
        // in front, such as peth0.
        ASSERT_EQ(run_command({"ip", "link", "add", r.device, "type", "veth", "peer", "name", std::string("p") + r.device}), 0);
        run_command({"ip", "link", "set", r.device, "up"});
        run_command({"ip", "addr", "add", "10.7.7.7/24", "dev", r.device});
        // The address must be seen first; otherwise the empty result after the request would prove
        // nothing.
        ASSERT_NE(device_address(r.device), "") << r.device;
        EXPECT_EQ(request(r.sent), "SUCCESS") << r.sent;
        EXPECT_EQ(device_address(r.device), "") << r.sent;
    }
}

TEST(Pppoe, StatusRefusesOtherWansAndWordCounts) {
    daemon_process daemon;
    write_file(wan1_settings, "pppoe_status=disable\n");
    // Neither a port other than the two WANs nor an extra word may get as far as the file, which
    // is compared at the end of these requests.
    EXPECT_EQ(request("set pppoe_status LAN enable"), "ERROR");
    EXPECT_EQ(request("set pppoe_status WAN1 enable now"), "ERROR");
    // Asking for the status of an unknown port gives the blank that stands for "not on", while an
    // unknown item gives ERROR.
    EXPECT_EQ(request("get pppoe_status LAN status"), " ");
    EXPECT_EQ(request("get pppoe_status WAN1 user"), "ERROR");
    EXPECT_EQ(read_file(wan1_settings), "pppoe_status=disable\n");
    // Without a process list the switch cannot be recorded.
    fs::remove(process_status);
    EXPECT_EQ(request("set pppoe_status WAN2 enable"), "ERROR");
}

// The user, address, netmask, name server and mtu lines are to be replaced where they stand;
// "noauth" is not a setting of the request and has to survive.
const char* const old_options = "user old\n0.0.0.0:\nnetmask 0.0.0.0\nusepeerdns\nmtu 1492\nnoauth\n";

TEST(Pppoe, SettingsGoToTheSettingsOptionsAndSecretsFilesThenTheSessionRestarts) {
    daemon_process daemon;
    write_file(wan1_options, old_options);
    // With the secrets and settings files gone, their contents and modes below are what the daemon
    // itself creates.
    fs::remove(pap_secrets);
    fs::remove(chap_secrets);
    fs::remove(wan1_settings);
    // After the WAN come user, password, idle time, connection type, static or dynamic, address,
    // netmask, name servers and mtu; NULL stands for a value not given.
    EXPECT_EQ(request("set pppoe WAN1 alice s3cret 300 always-connect static 10.0.0.5 255.255.255.0 NULL 1400"),
              "SUCCESS");
    EXPECT_EQ(read_file(wan1_settings),
              "user=alice\npassword=s3cret\nidle=300\nconnection-type=always-connect\ndynamic_or_static=static\n"
              "ipaddress=10.0.0.5\nnetmask=255.255.255.0\nusepeerdns=disable\nmtu=1400\n");
    // The line order of the old file is kept. No name server choice was sent, so the option is
    // commented out rather than removed, matching usepeerdns=disable in the settings.
    EXPECT_EQ(read_file(wan1_options), "user alice\n10.0.0.5:\nnetmask 255.255.255.0\n#usepeerdns\nmtu 1400\nnoauth\n");
    EXPECT_EQ(read_file(pap_secrets), "alice\t*\ts3cret\t\n");
    EXPECT_EQ(read_file(chap_secrets), "alice\t*\ts3cret\t\n");
    // These three files hold the password in plain text, so only the owner may read or write them.
    for (const std::string& secret_file : {wan1_settings, pap_secrets, chap_secrets}) {
        EXPECT_EQ(mode_of(secret_file), 0600) << secret_file;
    }
    // The files are written for a session that starts anew: it is stopped first and then started
    // with them.
    EXPECT_EQ(calls("pppoe_init"), "stop eth0\nstart eth0\n");
    // The stored password is not handed back; the reply is empty.
    EXPECT_EQ(request("get pppoe WAN1 password"), "");

    // A dynamic on-demand WAN2: its demand options, no address, the peer's name servers.
    const std::string demand = "/var/config/wan2_demand_options";
    // This file has no netmask line, so the new one is added at the end, while the other options
    // are changed in place.
    write_file(demand, "user x\nidle 60\n1.2.3.4:\n#usepeerdns\n");
    EXPECT_EQ(request("set pppoe WAN2 bob pw 600 trigger-on-demand dynamic NULL NULL enable NULL"), "SUCCESS");
    EXPECT_EQ(read_file(demand), "user bob\nidle 600\n0.0.0.0:\nusepeerdns\nnetmask 0.0.0.0\n");
    // Without an mtu in the request no mtu line is written, whereas the missing address and
    // netmask are stored as blanks.
    EXPECT_EQ(read_file(wan2_settings), "user=bob\npassword=pw\nidle=600\nconnection-type=trigger-on-demand\n"
                                        "dynamic_or_static=dynamic\nipaddress= \nnetmask= \nusepeerdns=enable\n");
    // The calls add up over the test: the first pair is WAN1's, the second WAN2's on eth2.
    EXPECT_EQ(calls("pppoe_init"), "stop eth0\nstart eth0\nstop eth2\nstart eth2\n");
}

TEST(Pppoe, RefusedSettingsRestartNothing) {
    struct row {
        const char* settings;
        bool accepted;
    };
    const row rows[] = {
        {"alice pw 300 always-connect dynamic NULL NULL NULL 1493", false},
        {"alice pw 300 always-connect dynamic NULL NULL NULL 127", false},
        {"alice pw 300 always-connect dynamic NULL NULL NULL 128", true},
        {"alice pw 300 always-connect dynamic NULL NULL NULL 1492", true},
        {"alice pw 300 always-connect static NULL NULL NULL 1400", false},
        {"alice pw 300 always-connect static 10.0.0.255 NULL NULL 1400", false},
        {"alice pw NULL trigger-on-demand dynamic NULL NULL NULL 1400", false},
        {"alice pw NULL always-connect dynamic NULL NULL NULL 1400", true},
        {"NULL pw 300 always-connect dynamic NULL NULL NULL 1400", false},
        {"alice NULL 300 always-connect dynamic NULL NULL NULL 1400", false},
        {"alice pw 300 NULL dynamic NULL NULL NULL 1400", false},
        {"alice pw 300 always-connect NULL NULL NULL NULL 1400", false},
        // pppd would read these as further option words.
        {"alice pw 300x always-connect dynamic NULL NULL NULL 1400", false},
        {"alice pw 300 always-connect dynamic NULL NULL NULL 1400plugin", false},
        {"alice pw 300 always-connect dynamic NULL lcp-echo NULL 1400", false},
        {"alice", false},
    };
    daemon_process daemon;
    for (const row& r : rows) {
        forget_calls();
        write_file(wan1_settings, "idle=77\n");
        EXPECT_EQ(request(std::string("set pppoe WAN1 ") + r.settings), r.accepted ? "SUCCESS" : "ERROR") << r.settings;
        EXPECT_EQ(calls("pppoe_init"), r.accepted ? "stop eth0\nstart eth0\n" : "") << r.settings;
    }
    // Always-connect without an idle time leaves the stored one.
    write_file(wan1_settings, "idle=77\n");
    EXPECT_EQ(request("set pppoe WAN1 alice pw NULL always-connect dynamic NULL NULL NULL 1400"), "SUCCESS");
    EXPECT_EQ(request("get pppoe WAN1 idle-time"), "77");
    EXPECT_EQ(request("set pppoe LAN alice pw 300 always-connect dynamic NULL NULL NULL 1400"), "ERROR");
}

TEST(Pppoe, ANewUserReplacesTheOldUsersSecretsLines) {
    daemon_process daemon;
    // Carol's line belongs to no user set here and must outlast each change. It is in one file
    // only, which is why the two files differ below.
    write_file(pap_secrets, "carol\t*\tother\t\n");
    write_file(chap_secrets, "");
    // The settings hold no user yet, so the first request has no old name whose lines it could
    // remove.
    write_file(wan1_settings, "pppoe_status=disable\n");
    // The rest of the request is the same each time, so user and password are the only things that
    // vary.
    const std::string rest = " 300 always-connect dynamic NULL NULL NULL 1400";
    // The first user removes nothing.
    EXPECT_EQ(request("set pppoe WAN1 alice pw1" + rest), "SUCCESS");
    EXPECT_EQ(read_file(pap_secrets), "carol\t*\tother\t\nalice\t*\tpw1\t\n");
    // The user stored by the previous request tells which lines to remove: alice's go from both
    // files and bob's are added at the end.
    EXPECT_EQ(request("set pppoe WAN1 bob pw2" + rest), "SUCCESS");
    EXPECT_EQ(read_file(pap_secrets), "carol\t*\tother\t\nbob\t*\tpw2\t\n");
    EXPECT_EQ(read_file(chap_secrets), "bob\t*\tpw2\t\n");
    EXPECT_EQ(request("get pppoe WAN1 username"), "bob");
    // A TAB would split a secrets line: refused before anything changes.
    for (const char* pair : {"eve\tx pw3", "eve pw\t3"}) {
        EXPECT_EQ(request(std::string("set pppoe WAN1 ") + pair + rest), "ERROR") << pair;
        EXPECT_EQ(read_file(pap_secrets), "carol\t*\tother\t\nbob\t*\tpw2\t\n") << pair;
        EXPECT_EQ(read_file(chap_secrets), "bob\t*\tpw2\t\n") << pair;
        // The stored user must still be bob: the next change relies on it to find the lines to
        // remove.
        EXPECT_EQ(request("get pppoe WAN1 username"), "bob") << pair;
    }
}

TEST(Pppoe, ReadsSettingsAndTheSessionOnlyWhileOn) {
    daemon_process daemon;
    // The session's file gives an address and a netmask but no name servers, so dns_from_server
    // comes back empty in the table below.
    write_file("/var/run/ppp-eth0.info", "localip=100.64.0.7\nnetmask=255.255.255.255\n");
    struct row {
        const char* settings;
        const char* item;
        const char* reply;
    };
    const char* const on_static =
        "pppoe_status=enable\nuser=alice\npassword=pw\nidle=300\nconnection-type=always-connect\n"
        "dynamic_or_static=static\nipaddress=10.0.0.5\nnetmask=255.0.0.0\nusepeerdns=enable\nmtu=1400\n";
    const char* const off_dynamic = "pppoe_status=disable\ndynamic_or_static=dynamic\nusepeerdns=disable\n";
    // The replies have distinct forms: "checked" or a blank for a choice, empty text for a value
    // that is not there or, like the password, is withheld, and ERROR for an unknown item. With
    // the client off, localip is an ERROR although the session's file still exists, and the
    // address and netmask are blanks.
    const row rows[] = {
        {on_static, "username", "alice"},
        {on_static, "password", ""},
        {on_static, "idle-time", "300"},
        {on_static, "connection-type", "always-connect"},
        {on_static, "dyn_or_static", " "},
        {on_static, "ipaddress", "10.0.0.5"},
        {on_static, "netmask", "255.0.0.0"},
        {on_static, "dns", "checked"},
        {on_static, "mtu", "1400"},
        {on_static, "localip", "100.64.0.7"},
        {on_static, "mask_from_server", "255.255.255.255"},
        {on_static, "dns_from_server", ""},
        {on_static, "speed", "ERROR"},
        {off_dynamic, "dyn_or_static", "checked"},
        {off_dynamic, "ipaddress", " "},
        {off_dynamic, "netmask", " "},
        {off_dynamic, "dns", " "},
        {off_dynamic, "mtu", ""},
        {off_dynamic, "localip", "ERROR"},
        {"", "ipaddress", "ERROR"},
    };
    for (const row& r : rows) {
        // The settings are replaced under the running daemon, so each reply has to come from the
        // file as it is now.
        write_file(wan1_settings, r.settings);
        EXPECT_EQ(request(std::string("get pppoe WAN1 ") + r.item), r.reply) << r.settings << r.item;
    }
    // As with setting, a WAN that does not exist or a surplus word is refused.
    EXPECT_EQ(request("get pppoe WAN3 username"), "ERROR");
    EXPECT_EQ(request("get pppoe WAN1 username x"), "ERROR");
}

}  // namespace

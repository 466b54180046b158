// Dynamic DNS settings, switches and updates through the configuration channel: /bin/cfgmgrd in
// a sandbox of its own, with the project's command language.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using namespace cfgtest;

const std::string wan1_settings = "/var/config/ddns_config_wan1";
const std::string wan2_settings = "/var/config/ddns_config_wan2";
// One process name per line; enabling a client adds DDNS_CLIENT and DDNS_CHECK to it.
const std::string process_status = "/var/config/process_status";
const std::string update_state = "/var/run/ddns_ip";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

std::string calls(const std::string& name) {
    const std::string path = "/var/standin/" + name + ".calls";
    return fs::exists(path) ? read_file(path) : "";
}

// A daemon started for a model with one or two WAN ports.
std::unique_ptr<daemon_process> daemon_for(const char* model_number) {
    // Written before the start, since the model decides whether WAN2 counts at all.
    write_file("/var/config/model-number", std::string(model_number) + "\n");
    return std::make_unique<daemon_process>();
}

// The appliance's outgoing port chain, made here as the base firewall set-up makes it.
bool make_output_chains() {
    // Without the iptables binary the callers skip their test instead of failing it.
    if (!fs::exists("/usr/sbin/xtables-nft-multi")) return false;
    run_options quiet;
    quiet.discard_output = true;
    // Created as well because the port rules jump to it, and iptables refuses a jump to a chain
    // that does not exist. The results are not looked at, so a chain that is already there does no
    // harm.
    run_command({"/bin/iptables", "-N", "LOGACCEPT_OUTPUT"}, quiet);
    run_command({"/bin/iptables", "-N", "ALLOW_PORTS_S_OUTPUT"}, quiet);
    return true;
}

// The listing starts with the "-N" line of the chain itself, so an empty chain gives that one line
// and not an empty text.
std::string output_port_rules() {
    run_options capture;
    capture.stdout_path = "/tmp/rules";
    run_command({"/bin/iptables", "-S", "ALLOW_PORTS_S_OUTPUT"}, capture);
    return read_file("/tmp/rules");
}

// iptables lists the tcp match explicitly, even for a rule that was added with just "-p tcp
// --dport".
std::string rule(const char* port) {
    return std::string("-A ALLOW_PORTS_S_OUTPUT -p tcp -m tcp --dport ") + port + " -j LOGACCEPT_OUTPUT\n";
}

// The two process lines serve both WANs, so switching WAN1 off may remove them only when WAN2 is
// not on as well.
TEST(Ddns, EnablingAndDisablingAWanKeepsTheProcessLinesWhileTheOtherWanIsOn) {
    // A null wan2_status stands for a WAN2 without a settings file. In the last row WAN2 says
    // "enable" but the model has no such port, so the lines go all the same.
    struct row {
        const char* model;
        const char* wan2_status;
        bool lines_kept;
    };
    // 472-N1 has one WAN port; 476-N2-JV two.
    const row rows[] = {
        {"476-N2-JV", "enable", true},
        {"476-N2-JV", "disable", false},
        {"476-N2-JV", nullptr, false},
        {"472-N1", "enable", false},
    };
    for (const row& r : rows) {
        auto daemon = daemon_for(r.model);
        // The log grows with every run, so the calls of the previous row would otherwise be
        // counted again.
        fs::remove("/var/standin/ddns_init.calls");
        // SNTP_CLIENT belongs to another process and has to survive both the adding and the
        // removing.
        write_file(process_status, "SNTP_CLIENT\n");
        // Removed first so that the row without a status finds no file left by the row before it.
        // The WAN1 file needs no such step, as each row ends with its status at "disable".
        fs::remove(wan2_settings);
        if (r.wan2_status) write_file(wan2_settings, std::string("ddns-status=") + r.wan2_status + "\n");
        const std::string label = std::string(r.model) + " WAN2 " + (r.wan2_status ? r.wan2_status : "unset");
        EXPECT_EQ(request("set ddns-client WAN1 ddns-status enable"), "SUCCESS") << label;
        EXPECT_EQ(read_file(process_status), "SNTP_CLIENT\nDDNS_CLIENT\nDDNS_CHECK\n") << label;
        EXPECT_EQ(request("get ddns-client WAN1 ddns-status"), "checked") << label;
        // Already on: nothing runs again.
        EXPECT_EQ(request("set ddns-client WAN1 ddns-status enable"), "SUCCESS") << label;
        EXPECT_EQ(request("set ddns-client WAN1 ddns-status disable"), "SUCCESS") << label;
        // Two enable requests but a single start: the second one found the client already on.
        EXPECT_EQ(calls("ddns_init"), "start WAN1\nstop WAN1\n") << label;
        EXPECT_EQ(read_file(process_status),
                  r.lines_kept ? "SNTP_CLIENT\nDDNS_CLIENT\nDDNS_CHECK\n" : "SNTP_CLIENT\n")
            << label;
        EXPECT_EQ(read_file(wan1_settings), "ddns-status=disable\n") << label;
        EXPECT_EQ(request("get ddns-client WAN1 ddns-status"), "") << label;
    }
}

// Each request has one flaw: an unknown WAN, a state other than enable or disable, "WAN12" which
// merely begins like a valid name, seven general values instead of eight, or LAN as a failover
// target.
TEST(Ddns, RefusesOtherWanWordsAndStates) {
    auto daemon = daemon_for("476-N2-JV");
    write_file(process_status, "");
    for (const char* refused : {"set ddns-client WAN3 ddns-status enable", "set ddns-client WAN1 ddns-status on",
                                "get ddns-client WANX general ddns-server", "set ddns-client WAN12 checkip enable c 80",
                                "set ddns-client WAN1 general h 80 u p d 10 enable", "set ddns-failover LAN enable"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    // A refusal must come before any side effect: no settings file appears and no tool is run.
    EXPECT_FALSE(fs::exists(wan1_settings));
    EXPECT_EQ(calls("ddns_init"), "");
}

TEST(Ddns, GeneralSettingsAreStoredAndReadBackWithoutThePassword) {
    auto daemon = daemon_for("476-N2-JV");
    // The eight values are positional: server, port, user name, password, domain, update interval,
    // wildcard and custom. They are stored under their keys in that same order.
    EXPECT_EQ(request("set ddns-client WAN2 general dyn.example.net 8245 alice s3cret home.example.net 10 enable disable"),
              "SUCCESS");
    EXPECT_EQ(read_file(wan2_settings),
              "ddns-server=dyn.example.net\nddns-server-port=8245\nddns-username=alice\nddns-password=s3cret\n"
              "ddns-domain=home.example.net\nddns-update-interval=10\nddns-wildcard=enable\nddns-custom=disable\n");
    struct stat info {};
    ASSERT_EQ(stat(wan2_settings.c_str(), &info), 0);
    // The file holds the password in clear, so only its owner may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Switches read as "checked" or empty, and the password reads as empty although it is stored.
    const std::pair<const char*, const char*> reads[] = {
        {"ddns-server", "dyn.example.net"}, {"ddns-username", "alice"}, {"ddns-password", ""},
        {"ddns-wildcard", "checked"},       {"ddns-custom", ""},        {"ddns-domain", "home.example.net"},
    };
    for (const auto& [key, expected] : reads) {
        EXPECT_EQ(request(std::string("get ddns-client WAN2 general ") + key), expected) << key;
    }
    EXPECT_FALSE(fs::exists(wan1_settings));
    // Disabled client: no update is forced.
    EXPECT_EQ(calls("ddns"), "");
}

TEST(Ddns, ChangingTheServerPortOfAnEnabledClientSwapsTheOutputRule) {
    if (!make_output_chains()) GTEST_SKIP() << "iptables is not installed";
    auto daemon = daemon_for("476-N2-JV");
    // The recorded port and the rule added next both say 80, the state an enabled client would
    // have left. The request then has an old rule to take out.
    write_file(wan1_settings, "ddns-status=enable\nddns-server-port=80\n");
    run_command({"/bin/iptables", "-A", "ALLOW_PORTS_S_OUTPUT", "-p", "tcp", "--dport", "80", "-j", "LOGACCEPT_OUTPUT"});
    // The update forced afterwards fails here (the sandbox has no internet state); its reply is
    // not the handler's.
    EXPECT_EQ(request("set ddns-client WAN1 general dyn.example.net 8245 u p d 10 enable enable"), "SUCCESS");
    // Comparing the whole chain shows both halves of the swap: 8245 is there and 80 is gone.
    EXPECT_EQ(output_port_rules(), "-N ALLOW_PORTS_S_OUTPUT\n" + rule("8245"));
    EXPECT_EQ(request("get ddns-client WAN1 general ddns-server-port"), "8245");
}

TEST(Ddns, CheckIpRuleFollowsItsStatusAndPort) {
    if (!make_output_chains()) GTEST_SKIP() << "iptables is not installed";
    auto daemon = daemon_for("476-N2-JV");
    write_file(wan1_settings, "ddns-status=enable\n");
    EXPECT_EQ(request("set ddns-client WAN1 checkip enable checkip.example.net 8080"), "SUCCESS");
    EXPECT_EQ(output_port_rules(), "-N ALLOW_PORTS_S_OUTPUT\n" + rule("8080"));
    // Changing only the port must replace the rule for 8080; a second rule beside it would fail
    // the comparison.
    EXPECT_EQ(request("set ddns-client WAN1 checkip enable checkip.example.net 81"), "SUCCESS");
    EXPECT_EQ(output_port_rules(), "-N ALLOW_PORTS_S_OUTPUT\n" + rule("81"));
    EXPECT_EQ(request("get ddns-client WAN1 checkip checkip-status"), "checked");
    EXPECT_EQ(request("get ddns-client WAN1 checkip checkip-server"), "checkip.example.net");
    // With the client off the rule goes when check-IP is switched off too.
    write_file(wan1_settings, "ddns-status=disable\ncheckip-status=enable\ncheckip-port=81\n");
    EXPECT_EQ(request("set ddns-client WAN1 checkip disable checkip.example.net 81"), "SUCCESS");
    EXPECT_EQ(output_port_rules(), "-N ALLOW_PORTS_S_OUTPUT\n");
    EXPECT_EQ(request("get ddns-client WAN1 checkip checkip-status"), "");
}

// The state file is written by hand to play the update's part. At first it does not exist, which
// reads the same as a file without a line for the WAN.
TEST(Ddns, UpdateStateReportsTheLastUpdate) {
    auto daemon = daemon_for("476-N2-JV");
    EXPECT_EQ(request("get ddns-client WAN1 update"), "DDNS is not Running");
    write_file(update_state, "WAN1Status=Update Success\nWAN1Interface=198.51.100.7\nWAN2Status=Failed: bad auth\n"
                             "WAN2Interface=203.0.113.9\n");
    // After a success the address follows the status with nothing between them. A failure gives
    // the status alone, even though the file has an address for WAN2.
    EXPECT_EQ(request("get ddns-client WAN1 update"), "Update Success198.51.100.7");
    EXPECT_EQ(request("get ddns-client WAN2 update"), "Failed: bad auth");
    // This replaces the whole file, so WAN2 has no status any more, while "Processing" keeps a
    // second WAN1 update from starting.
    write_file(update_state, "WAN1Status=Processing\n");
    EXPECT_EQ(request("get ddns-client WAN2 update"), "DDNS is not Running");
    EXPECT_EQ(request("set ddns-client WAN1 update"), "ERROR:DDNS is already Running");
    // No internet state for WAN2 in the sandbox: the update cannot be forced.
    EXPECT_EQ(request("set ddns-client WAN2 update"), "ERROR");
    EXPECT_EQ(calls("ddns"), "");
    EXPECT_EQ(calls("ddns_check"), "");
}

// Failover is one switch shared by both WANs: set through WAN2, it is kept in the WAN1 settings
// and reads as "checked" for WAN1. The onboot switch is separate and goes to the file of its own
// WAN.
TEST(Ddns, FailoverAndOnbootSwitches) {
    auto daemon = daemon_for("476-N2-JV");
    EXPECT_EQ(request("get ddns-failover WAN2"), "");
    EXPECT_EQ(request("set ddns-failover WAN2 enable"), "SUCCESS");
    EXPECT_EQ(request("get ddns-failover WAN1"), "checked");
    EXPECT_EQ(read_file(wan1_settings), "ddns_failover=enable\n");
    EXPECT_EQ(request("set ddns-client WAN1 onboot enable"), "SUCCESS");
    EXPECT_EQ(request("set ddns-client WAN2 onboot disable"), "SUCCESS");
    EXPECT_EQ(request("get ddns-client WAN1 onboot"), "checked");
    EXPECT_EQ(request("get ddns-client WAN2 onboot"), "");
    EXPECT_EQ(read_file(wan2_settings), "force-update-onboot=disable\n");
    // The onboot key was appended, and the failover key stored earlier is still there.
    EXPECT_EQ(read_file(wan1_settings), "ddns_failover=enable\nforce-update-onboot=enable\n");
}

}  // namespace

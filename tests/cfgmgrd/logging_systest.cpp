// The reboot timer, remote syslog and system log switches through the configuration channel:
// /bin/cfgmgrd in a sandbox of its own, with the project's command language.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace cfgtest;

const std::string syslogd_conf = "/var/config/syslogd.conf";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// Facility lines of every group, the packet-filter ones between others; "chat" holds neither word.
const std::string facility_lines =
    "ipsec enable\n"
    "kernel: kvozToFWd enable local\n"
    "kernel: kvozThFWd disable\n"
    "wan1-dhcpcd enable\n"
    "kernel: kvozAR enable\n"
    "kernel: kvozUSR on disable enable\n"
    "chat on\n"
    "pptp disable\n";

// The four kvoz lines form the pktfilters group although other lines stand between them, and they
// need not agree: with one of them disabled the group still reads as checked.
TEST(SystemLog, GroupSwitchRewritesEveryLineOfItsPrefixesOnly) {
    daemon_process daemon;
    write_file(syslogd_conf, facility_lines);
    EXPECT_EQ(request("get system-log pktfilters x"), "checked");
    EXPECT_EQ(request("set system-log pktfilters disable"), "SUCCESS");
    // The words around the switch stay: "local" after it is kept, and in the kvozUSR line the
    // final enable is the one that changes.
    EXPECT_EQ(read_file(syslogd_conf),
              "ipsec enable\n"
              "kernel: kvozToFWd disable local\n"
              "kernel: kvozThFWd disable\n"
              "wan1-dhcpcd enable\n"
              "kernel: kvozAR disable\n"
              "kernel: kvozUSR on disable disable\n"
              "chat on\n"
              "pptp disable\n");
    // A group that is off is answered with a single space, not with an empty reply.
    EXPECT_EQ(request("get system-log pktfilters x"), " ");
    EXPECT_EQ(request("set system-log pptp enable"), "SUCCESS");
    EXPECT_EQ(request("get system-log pptp x"), "checked");
    // A group whose lines hold neither word stays as it is.
    EXPECT_EQ(request("set system-log pppdbk disable"), "SUCCESS");
    // With neither word to report, the get answers SUCCESS in place of a state. The same goes for
    // ddns_wan2, which has no line in the file.
    EXPECT_EQ(request("get system-log pppdbk x"), "SUCCESS");
    EXPECT_EQ(request("get system-log ddns_wan2 x"), "SUCCESS");
    EXPECT_NE(read_file(syslogd_conf).find("chat on\n"), std::string::npos);
    // Switching never restarts the log daemon.
    EXPECT_FALSE(fs::exists("/var/standin/syslog_init.calls"));
}

TEST(SystemLog, RestartRefusalsAndAMissingFile) {
    daemon_process daemon;
    EXPECT_EQ(request("get system-log ipsec x"), "ERROR");
    EXPECT_EQ(request("set system-log restart x"), "SUCCESS");
    EXPECT_EQ(read_file("/var/standin/syslog_init.calls"), "restart\n");
    write_file(syslogd_conf, facility_lines);
    for (const char* refused : {"set system-log wan1 enable", "set system-log pptp", "get system-log pptp",
                                "set system-log pptp enable now", "set system-log pptp on", "set system-log pptp Enable"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    EXPECT_EQ(read_file(syslogd_conf), facility_lines);
    EXPECT_EQ(request("set system-log pptp enable"), "SUCCESS");
    EXPECT_EQ(request("get system-log pptp x"), "checked");
}

TEST(RemoteSyslog, StoresStatusAndHost) {
    daemon_process daemon;
    // The steps build on each other. The value "on" is accepted and stored as sent, yet it reads
    // back as off. The refused NULL and del leave the host as it was, as the file shows at the
    // end.
    const std::pair<const char*, const char*> steps[] = {
        {"get remote-syslog status", " "},
        {"set remote-syslog status enable", "SUCCESS"},
        {"get remote-syslog status", "checked"},
        {"set remote-syslog status on", "SUCCESS"},
        {"get remote-syslog status", " "},
        {"set remote-syslog hostip NULL", "ERROR"},
        {"set remote-syslog hostip 10.0.0.7", "SUCCESS"},
        {"get remote-syslog hostip", "10.0.0.7"},
        {"get remote-syslog hostip x", "ERROR"},
        {"del remote-syslog hostip 10.0.0.7", "ERROR"},
    };
    for (const auto& [sent, expected] : steps) EXPECT_EQ(request(sent), expected) << sent;
    EXPECT_EQ(read_file("/var/config/rsyslog.conf"), "status=on\nhostip=10.0.0.7\n");
}

// pgrep exits with 0 when a process of exactly this name is found.
bool timer_running() { return run_command({"pgrep", "-x", "auto_reboot"}) == 0; }

// The timer starts in the background and a killed one is reaped by the sandbox's first
// process, so both are waited for a while.
bool timer_becomes(bool running) {
    // Waits up to 300 rounds of 10 ms, about three seconds besides the time pgrep takes. The state
    // is asked once more afterwards, so running out of time gives false.
    for (int i = 0; i < 300 && timer_running() != running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return timer_running() == running;
}

TEST(AutoReboot, PeriodRestartsTheTimerAndNullStopsIt) {
    daemon_process daemon;
    EXPECT_EQ(request("get auto-reboot"), "");
    EXPECT_EQ(request("set auto-reboot 24"), "SUCCESS");
    EXPECT_EQ(request("get auto-reboot"), "24");
    EXPECT_TRUE(timer_becomes(true));
    EXPECT_EQ(request("set auto-reboot NULL"), "SUCCESS");
    EXPECT_TRUE(timer_becomes(false));
    EXPECT_EQ(request("get auto-reboot"), "");
    EXPECT_EQ(read_file("/var/config/general_conf"), "reboot_timer=\n");
    // Only a period the timer can count with is stored.
    for (const char* refused : {"set auto-reboot 12 h", "set auto-reboot 12h", "set auto-reboot -1", "set auto-reboot 0",
                                "set auto-reboot 1234567890123"})
        EXPECT_EQ(request(refused), "ERROR") << refused;
    EXPECT_EQ(request("get auto-reboot"), "");
}

}  // namespace

// The ports of the administration services through the configuration channel: /bin/cfgmgrd in
// a sandbox of its own, inetd's and the web server's files read back, the web-port switch
// (the real /sbin/portswap) seen in the firewall's administration rules.
#include "support/config_channel.h"
#include "support/named_child.h"
#include "support/network_fixture.h"

#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;

// Flag file read by the web-port tests: they expect it after every request that leaves the port
// where it was, the unchanged port 80 included, and expect none after a real move.
constexpr const char* marker = "/var/tmp/admin_access_err";
constexpr const char* inetd_conf = "/var/config/inetd.conf";
constexpr const char* boa_conf = "/var/config/boa.conf";
constexpr const char* admin_ports = "/var/config/admin_access_ports";

// The port is part of the service name, as in "telnet,23". "telnet-dialout" starts with the same
// letters as "telnet", so a rewrite that matched only the start of a line would change both
// services. The broken line has no comma, and its fate tells whether the file was rewritten at
// all.
const std::string inetd_text =
    "# services of inetd\n"
    "telnet,23 stream tcp nowait root /bin/telnetd\n"
    "broken line without separator\n"
    "telnet-dialout,5000 stream tcp nowait root /bin/dialrelay\n"
    "ftp,21 stream tcp nowait root /bin/ftpd\n";

// Records the ports the checks compare against. The two files are separate because a clash is
// reported with a different text for each: 23, 80 and 5000 count as administration ports, 2040 and
// 81 as send API ports.
void write_ports() {
    write_file(admin_ports, "http-port=80\ntelnet-port=23\ndialout-port=5000\n");
    write_file("/var/config/api.conf", "tcp-port=2040\napi-port=81\n");
}

TEST(ServicePorts, TelnetPortChecksAndTheInetdRewrite) {
    daemon_process daemon;
    write_ports();
    write_file(inetd_conf, inetd_text);
    // The last three rows fail as values and not as clashes: 23x has trailing text, 70000 is above
    // the largest port, 65535, and the final request has no port at all.
    const std::pair<const char*, const char*> refused[] = {
        {"set telnet port 81", "ERROR:Port already in use by Send API"},
        {"set telnet port 2040", "ERROR:Port already in use by Send API"},
        {"set telnet port 80", "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"},
        {"set telnet port 5000", "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"},
        {"set telnet port 23", "SUCCESS"},  // its own port: nothing to change
        {"set telnet port 23x", "ERROR"},
        {"set telnet port 70000", "ERROR"},
        {"set telnet port", "ERROR"},
    };
    for (const auto& [sent, reply] : refused) {
        EXPECT_EQ(request(sent), reply) << sent;
        // The comparison includes the broken line, which a rewrite drops. It therefore also shows
        // that setting port 23 again, though answered with SUCCESS, did not write the file.
        EXPECT_EQ(read_file(inetd_conf), inetd_text) << sent;
    }
    EXPECT_EQ(request("set telnet port 2323"), "SUCCESS");
    // Only the telnet line gets the new port. The comment line has no separator either but is
    // kept, while the broken line is left out; the remaining lines stay in order.
    EXPECT_EQ(read_file(inetd_conf),
              "# services of inetd\n"
              "telnet,2323 stream tcp nowait root /bin/telnetd\n"
              "telnet-dialout,5000 stream tcp nowait root /bin/dialrelay\n"
              "ftp,21 stream tcp nowait root /bin/ftpd\n");
    EXPECT_EQ(read_file(admin_ports), "http-port=80\ntelnet-port=2323\ndialout-port=5000\n");
    EXPECT_EQ(request("get telnet port"), "2323");
    // Telnet's change restarts nothing, and no refusal is marked for the web form.
    EXPECT_EQ(calls("inetd_conf"), "");
    EXPECT_FALSE(fs::exists(marker));
    // One line for all the requests so far: neither the refusals nor the unchanged port 23 are
    // journaled.
    EXPECT_EQ(journal_text(), "set telnet port 2323\n");

    // The port is recorded in the list before the inetd file is dealt with, so the request fails
    // and the new port still shows in the next get.
    fs::remove(inetd_conf);
    EXPECT_EQ(request("set telnet port 2424"), "ERROR");
    EXPECT_EQ(request("get telnet port"), "2424");  // recorded all the same
}

TEST(ServicePorts, DialoutPortChangeRestartsInetdAndEndsDialoutSessions) {
    daemon_process daemon;
    write_ports();
    write_file(inetd_conf, inetd_text);
    // Carries the name of the program on inetd's telnet-dialout line, so it stands for a session
    // that is open while the port changes.
    named_child session("dialrelay");
    EXPECT_EQ(request("set telnet-dialout port 5001"), "SUCCESS");
    // 128 plus the signal number, 137 here, means the session was killed by SIGKILL and did not
    // end by itself.
    EXPECT_EQ(session.end_status(), 128 + SIGKILL);
    // A single empty line is one run without arguments; the telnet test expects no record at all.
    EXPECT_EQ(calls("inetd_conf"), "\n");
    EXPECT_EQ(read_file(inetd_conf),
              "# services of inetd\n"
              "telnet,23 stream tcp nowait root /bin/telnetd\n"
              "telnet-dialout,5001 stream tcp nowait root /bin/dialrelay\n"
              "ftp,21 stream tcp nowait root /bin/ftpd\n");
    EXPECT_EQ(request("get telnet-dialout port"), "5001");
    // The dialout port is checked against the telnet port too, which write_ports set to 23.
    EXPECT_EQ(request("set telnet-dialout port 23"), "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)");
}

TEST(ServicePorts, WebPortRefusalsAreMarkedForTheWebForm) {
    daemon_process daemon;
    write_ports();
    const std::string boa_text = "User root\nPort 80\nDocumentRoot /var/xscale\n";
    write_file(boa_conf, boa_text);
    const std::pair<const char*, const char*> cases[] = {
        {"set http port 23", "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"},
        {"set http port 2040", "ERROR:Port already in use by Send API"},
        {"set http port 80", "SUCCESS"},
        {"set http port 8o", "ERROR"},
    };
    for (const auto& [sent, reply] : cases) {
        fs::remove(marker);
        EXPECT_EQ(request(sent), reply) << sent;
        EXPECT_TRUE(fs::exists(marker)) << sent;
        EXPECT_EQ(read_file(boa_conf), boa_text) << sent;
    }
    // A link planted at the marker's name is not followed.
    fs::remove(marker);
    fs::create_symlink("/var/config/planted", marker);
    EXPECT_EQ(request("set http port 8o"), "ERROR");
    EXPECT_FALSE(fs::exists("/var/config/planted"));
    fs::remove(marker);
    EXPECT_EQ(request("get http port"), "80");
    fs::remove(boa_conf);
    EXPECT_EQ(request("get http port"), "ERROR");
    EXPECT_EQ(request("set http port 8000"), "ERROR");
    EXPECT_EQ(read_file(admin_ports), "http-port=80\ntelnet-port=23\ndialout-port=5000\n");
}

TEST(ServicePorts, WebPortMoveSwitchesTheAdministrationRules) {
    nettest::set_up_objects();
    iptables_base_rules();
    write_file("/var/config/admin_networks", "LAN\n");
    // Builds the rule as iptables lists it: "-m tcp" appears in the listing although the command
    // that adds the rule below does not give it.
    const auto admin_rule = [](const char* port) {
        return std::string("-A ADMIN_PORTS_INPUT -s 192.168.1.0/24 -p tcp -m tcp --dport ") + port + " -j LOGADMIN_INPUT";
    };
    daemon_process daemon;
    write_ports();
    write_file(boa_conf, "User root\nPort 80\nDocumentRoot /var/xscale\n");
    // An answer here shows that the daemon is up before the rule is put into the chain.
    EXPECT_EQ(request("get http port"), "80");
    run_iptables({"-A", "ADMIN_PORTS_INPUT", "-s", "192.168.1.0/24", "-p", "tcp", "--dport", "80", "-j", "LOGADMIN_INPUT"});
    // The chain must hold exactly this rule at the start, or the comparison after the move would
    // prove nothing.
    ASSERT_EQ(nettest::of_chain("filter", "ADMIN_PORTS_INPUT"), lines{admin_rule("80")});

    // The web port may share the HTTP send API's port.
    EXPECT_EQ(request("set http port 81"), "SUCCESS");
    EXPECT_EQ(read_file(boa_conf), "User root\nPort 81\nDocumentRoot /var/xscale\n");
    EXPECT_EQ(read_file(admin_ports), "http-port=81\ntelnet-port=23\ndialout-port=5000\n");
    EXPECT_FALSE(fs::exists(marker));
    // The rule may change only after the reply has come, so the chain is polled. Comparing the
    // whole chain also requires the rule for port 80 to be gone.
    EXPECT_TRUE(polling::wait_until(
        [&] { return nettest::of_chain("filter", "ADMIN_PORTS_INPUT") == lines{admin_rule("81")}; }, 60))
        << "portswap 80 81 moves the LAN's rule";
}

TEST(ServicePorts, RedirectTargetAndDialoutFlowControl) {
    daemon_process daemon;
    EXPECT_EQ(request("set http redirect 192.168.1.1 8080 home.html"), "SUCCESS");
    EXPECT_EQ(read_file("/var/run/ip-redirect"), "ip-address=192.168.1.1\nport=8080\npage=home.html\n");
    EXPECT_EQ(request("set http redirect 192.168.1.1 8080"), "ERROR");
    EXPECT_EQ(request("set http redirect 192.168.1.x 8080 home.html"), "ERROR");
    EXPECT_EQ(request("set http redirect 192.168.1.1 80a home.html"), "ERROR");

    const std::pair<const char*, const char*> steps[] = {
        {"get telnet-dialout flow-control", "ERROR"},
        {"set telnet-dialout flow-control rts-cts", "SUCCESS"},
        {"get telnet-dialout flow-control", "rts-cts"},
        {"set telnet-dialout flow-control xon-xoff", "ERROR: Possible values are <rts-cts/none> "},
        {"set telnet-dialout flow-control", "ERROR: Possible values are <rts-cts/none> "},
        {"set telnet-dialout flow-control none", "SUCCESS"},
        {"get telnet-dialout flow-control", "none"},
    };
    for (const auto& [sent, reply] : steps) EXPECT_EQ(request(sent), reply) << sent;
    EXPECT_EQ(read_file("/var/config/modem_conf"), "flow-control=none\n");
}

}  // namespace

// The SMS load-balancer settings through the configuration channel, each test with
// /bin/cfgmgrd in a sandbox of its own.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace cfgtest;

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// The unknown get serves as a round trip: the journal line of the previous request may be written
// after its reply, and it is in the file once a further request has been answered. This counts on
// the daemon taking requests one after another. The get itself leaves no line.
std::string journal() {
    request("get nosuch");
    return read_file("/var/config/buildrun");
}

// The daemon resets lb_conf when it starts; the test's file goes in once it answers.
void start_with_lb_conf(const std::string& text) {
    request("get nosuch");
    write_file("/var/config/lb_conf", text);
    // Emptied so that the journal holds only what the test's own requests add.
    write_file("/var/config/buildrun", "");
}

TEST(SmsBalancer, ModuleLinesAreReplacedInPlaceOrAppendedAndJournaledOncePerModule) {
    daemon_process daemon;
    start_with_lb_conf("master disable\nslave1 enable u1 p1 10.0.0.2 2040\n");
    // The texts are the whole files after the step, so each row also contains what the earlier
    // rows left.
    struct step {
        std::string request;
        std::string lb_conf;
        std::string mod_conf;
        std::string journal;
    };
    // slave3 has no line yet and is appended; slave1 has one and is replaced where it stands,
    // ahead of slave3. The file for the balancer holds just the line of the latest request. In the
    // journal the third step's slave1 command takes the place of the second's, so each module
    // keeps its newest command only.
    const step steps[] = {
        {"set lb-conf-set slave3 enable u3 p3 10.0.0.4 2040",
         "master disable\nslave1 enable u1 p1 10.0.0.2 2040\nslave3 enable u3 p3 10.0.0.4 2040\n",
         "slave3 enable u3 p3 10.0.0.4 2040\n", "set lb-conf-set slave3 enable u3 p3 10.0.0.4 2040\n"},
        {"set lb-conf-set slave1 disable u9 p9 10.0.0.9 2041",
         "master disable\nslave1 disable u9 p9 10.0.0.9 2041\nslave3 enable u3 p3 10.0.0.4 2040\n",
         "slave1 disable u9 p9 10.0.0.9 2041\n",
         "set lb-conf-set slave3 enable u3 p3 10.0.0.4 2040\nset lb-conf-set slave1 disable u9 p9 10.0.0.9 2041\n"},
        {"set lb-conf-set slave1 enable u1 p1 10.0.0.2 2040",
         "master disable\nslave1 enable u1 p1 10.0.0.2 2040\nslave3 enable u3 p3 10.0.0.4 2040\n",
         "slave1 enable u1 p1 10.0.0.2 2040\n",
         "set lb-conf-set slave3 enable u3 p3 10.0.0.4 2040\nset lb-conf-set slave1 enable u1 p1 10.0.0.2 2040\n"},
    };
    for (const step& s : steps) {
        // These commands answer in lower case, unlike the "SUCCESS" of the other settings, and the
        // comparison is exact.
        EXPECT_EQ(request(s.request), "success") << s.request;
        EXPECT_EQ(read_file("/var/config/lb_conf"), s.lb_conf) << s.request;
        EXPECT_EQ(read_file("/var/tmp/lb_mod_conf"), s.mod_conf) << s.request;
        EXPECT_EQ(journal(), s.journal) << s.request;
    }
    // The line holds the slave's password.
    EXPECT_EQ(fs::status("/var/tmp/lb_mod_conf").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A module line needs all six words.
    const std::string before = read_file("/var/config/lb_conf");
    // Only five words follow the command, as the port is missing. The request must fail without
    // touching the file.
    EXPECT_EQ(request("set lb-conf-set slave2 enable u2 p2 10.0.0.3"), "error");
    EXPECT_EQ(read_file("/var/config/lb_conf"), before);
}

TEST(SmsBalancer, MasterSwitchRewritesOnlyItsLine) {
    daemon_process daemon;
    // One slave is enabled and one disabled, so a switch that changed the slaves' states along
    // with the master's would show in either direction.
    const std::string slaves = "slave1 enable u1 p1 10.0.0.2 2040\nslave2 disable u2 p2 10.0.0.3 2040\n";
    start_with_lb_conf("master enable\n" + slaves);
    EXPECT_EQ(request("get lb-conf-get master"), "checked");

    EXPECT_EQ(request("set lb-conf-set master disable"), "success");
    EXPECT_EQ(read_file("/var/config/lb_conf"), "master disable\n" + slaves);
    EXPECT_FALSE(fs::exists("/var/tmp/lb_mod_conf")) << "disabling leaves no line for the balancer";
    // The state is shown the way a check box needs it: "checked" when enabled, an empty text when
    // disabled.
    EXPECT_EQ(request("get lb-conf-get master"), "");

    EXPECT_EQ(request("set lb-conf-set master enable"), "success");
    EXPECT_EQ(read_file("/var/config/lb_conf"), "master enable\n" + slaves);
    EXPECT_EQ(read_file("/var/tmp/lb_mod_conf"), "master enable\n");
    // The earlier disable is no longer there: the master also keeps a single journal line, that of
    // its newest command.
    EXPECT_EQ(journal(), "set lb-conf-set master enable\n");

    // Without a master line the file stays as it is, the command is still journaled, and a get
    // of the switch fails.
    write_file("/var/config/lb_conf", slaves);
    // The enable above left this file behind, so it has to go before the test can tell that the
    // next request writes none.
    fs::remove("/var/tmp/lb_mod_conf");
    EXPECT_EQ(request("set lb-conf-set master enable"), "success");
    EXPECT_EQ(read_file("/var/config/lb_conf"), slaves);
    EXPECT_FALSE(fs::exists("/var/tmp/lb_mod_conf"));
    // The same command sent again does not add a second line.
    EXPECT_EQ(journal(), "set lb-conf-set master enable\n");
    // Reading works for the master only: slave1 is refused although its line is in the file. The
    // edit is refused because the setting is changed with set.
    for (const char* refused : {"get lb-conf-get master", "get lb-conf-get slave1", "edit lb-conf-set master enable"}) {
        EXPECT_EQ(request(refused), "error") << refused;
    }
}

}  // namespace

// The firewall at boot and after a restart of the configuration manager: the chain tree, the
// stored packet-filter and MAC rows re-applied, and the rule counts handed to /bin/cfgmgrd, so
// that a later delete by row removes exactly that row's rules.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "support/network_fixture.h"
#include "common/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace cfgtest;
using nettest::of_chain;
using lines = std::vector<std::string>;

int firewall_boot() { return run_command({"/bin/firewallboot"}); }

TEST(FirewallBoot, StoredRowsComeBackInStepWithTheManager) {
    nettest::write_objects();
    {
        // A fresh appliance has no rows: nothing to re-apply is no failure.
        auto fresh = std::make_unique<daemon_process>();
        ASSERT_EQ(reply_text(ask_daemon("get user-id")).empty(), false);
        EXPECT_EQ(firewall_boot(), 0);
    }
    write_file("/var/config/network_groups", "-----\n");
    write_file("/var/config/service_groups", "-----\n");
    write_file("/var/config/packetfilt", "srv1 dns Any ACCEPT\nsrv2 all Any DROP\nsrv3 web Any REJECT\n");
    write_file("/var/config/macfilter", "00:11:22:33:44:55 LAN web ACCEPT\n");
    auto daemon = std::make_unique<daemon_process>();
    ASSERT_EQ(reply_text(ask_daemon("get user-id")).empty(), false);

    EXPECT_EQ(firewall_boot(), 0);
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 4u);
    EXPECT_EQ(of_chain("filter", "MAC_CHAIN_FORWARD").size(), 1u);
    const lines base_input = of_chain("filter", "INPUT");

    // A restart of the manager: the chains keep their rules, the new manager's table is empty
    // until the boot runs again, which neither doubles the base rules nor the rows.
    daemon.reset();
    daemon = std::make_unique<daemon_process>();
    ASSERT_EQ(reply_text(ask_daemon("get user-id")).empty(), false);
    EXPECT_EQ(firewall_boot(), 0);
    EXPECT_EQ(of_chain("filter", "INPUT"), base_input);
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 4u);
    EXPECT_EQ(of_chain("filter", "MAC_CHAIN_FORWARD").size(), 1u);

    // The manager knows each row's rules: deleting the middle row leaves the other two rows'.
    EXPECT_EQ(reply_text(ask_daemon("del packetfilter srv2 all Any DROP 2")), "SUCCESS");
    const lines rules = of_chain("filter", "USER_FORWARD");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_NE(rules[0].find("-s 10.0.0.1/32"), std::string::npos);
    EXPECT_NE(rules[1].find("-s 10.0.0.1/32"), std::string::npos);
    EXPECT_NE(rules[2].find("-s 10.0.0.3/32"), std::string::npos);
}

// Without the group files no row can be installed, yet the manager still learns one count a
// row: a row added afterwards is deleted by its own number.
TEST(FirewallBoot, RowsThatCannotBeInstalledStillCountForTheManager) {
    nettest::write_objects();
    write_file("/var/config/packetfilt", "srv1 dns Any ACCEPT\nsrv2 all Any DROP\n");
    std::filesystem::remove("/var/config/network_groups");
    std::filesystem::remove("/var/config/service_groups");
    auto daemon = std::make_unique<daemon_process>();
    ASSERT_EQ(reply_text(ask_daemon("get user-id")).empty(), false);
    EXPECT_NE(firewall_boot(), 0);
    EXPECT_TRUE(of_chain("filter", "USER_FORWARD").empty());

    write_file("/var/config/network_groups", "-----\n");
    write_file("/var/config/service_groups", "-----\n");
    EXPECT_EQ(reply_text(ask_daemon("set packetfilter srv3 web Any REJECT")), "SUCCESS");
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 1u);
    EXPECT_EQ(reply_text(ask_daemon("del packetfilter srv3 web Any REJECT 3")), "SUCCESS");
    EXPECT_TRUE(of_chain("filter", "USER_FORWARD").empty());
}

}  // namespace

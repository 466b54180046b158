// A fresh appliance: /bin/cfgmgrd on the factory configuration tree exactly as it ships, with
// no file written by the test, answering the pages' first requests.
#include "support/config_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace cfgtest;

TEST(FactoryTree, FirstRequestsOfAFreshApplianceFindTheirFiles) {
    daemon_process daemon;
    const std::pair<const char*, const char*> requests[] = {
        {"get interface LAN ipaddress", "192.168.2.1"},
        {"get interface LAN mask", "255.255.255.0"},
        {"get localhost hostname", "localhost"},
        {"get telnet port", "2222"},
        {"get send-api api-port", "81"},
        {"set interface LAN 192.168.2.5 255.255.255.0 NULL", "SUCCESS"},
        {"set wins server 192.168.2.9", "SUCCESS"},
        {"set ip-alias device eth0 10.7.0.1 255.255.255.0", "SUCCESS"},
        {"set admin network LAN", "SUCCESS"},
        {"set admin email admin@example.com", "SUCCESS"},
        {"set admin notify Invalid_Web_Login", "SUCCESS"},
        {"set allowed-network 10.1.0.0 255.255.0.0", "SUCCESS"},
        {"set sms-user bob pw-bob Sender", "SUCCESS"},
        // The built-in objects are there to be found by the presence tests.
        {"set network LAN 10.0.0.0 255.0.0.0", "ERROR:Network already present with same name"},
        {"set network office 192.168.2.0 255.255.255.0", "ERROR:Network already present with same IP and Mask"},
    };
    for (const auto& [sent, reply] : requests) EXPECT_EQ(request(sent), reply) << sent;
    // The address change rewrote the built-in rows instead of finding none.
    EXPECT_NE(read_file("/var/config/networks").find("LANInterface 192.168.2.5 255.255.255.255\n"), std::string::npos);
    EXPECT_EQ(read_file("/var/config/allowed_networks"), "192.168.2.0 255.255.255.0\n10.1.0.0 255.255.0.0\n");
}

TEST(FactoryTree, AJournalReplayedIntoTheFactoryTreeGivesTheSameJournal) {
    // As the restore tool replays an older appliance's journal after an upgrade.
    const char* journal[] = {"set send-api api-port 82", "set send-api tcp-port 2041", "set wins server 192.168.2.9",
                             "set admin network LAN", "set network office 10.9.0.0 255.255.0.0"};
    daemon_process daemon;
    std::string expected;
    for (const char* line : journal) {
        EXPECT_EQ(request(line), "SUCCESS") << line;
        expected += std::string(line) + "\n";
    }
    EXPECT_EQ(journal_text(), expected);
}

}  // namespace

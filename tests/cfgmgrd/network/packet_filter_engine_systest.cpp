// The packet-filter engine with the real iptables of the sandbox.
#include "cfgmgrd/network/packet_filter_engine.h"

#include "cfgmgrd/network/rule_files.h"
#include "tests/cfgmgrd/support/network_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace nettest;

// The vector holds pointers, not copies of the text. The string literals passed in live as long as
// the program, so data() can be handed over as an argument list.
const std::vector<const char*> row(std::initializer_list<const char*> words) { return words; }

// The dashed line ends the list of group names, so with nothing before it there are no groups. The
// files must still exist: without the network groups file append_filter_rule returns -1.
void no_groups() {
    write_file(network_groups_path, "-----\n");
    write_file(service_groups_path, "-----\n");
}

// Fills USER_FORWARD with n marker rules "-s 1.1.1.<i>" (i from 1) standing for earlier rows.
void marker_rules(int n) {
    for (int i = 1; i <= n; ++i) run_iptables({"-A", "USER_FORWARD", "-s", "1.1.1." + std::to_string(i), "-j", "RETURN"});
}

// iptables lists a single address with its /32, so the expected text carries it although
// marker_rules leaves it out.
std::string marker(int i) { return "-A USER_FORWARD -s 1.1.1." + std::to_string(i) + "/32 -j RETURN"; }

TEST(PacketFilterEngine, GroupsExpandIntoEveryCombination) {
    set_up();
    write_file(network_groups_path,
               "servers\nclients\n-----\n[clients START]>\nsrv1\nsrv2\n[clients END]\n[servers START]>\nsrv1\nsrv2\nsrv3\n[servers END]\n");
    write_file(service_groups_path, "-----\n");
    auto words = row({"clients", "dns", "servers", "ACCEPT"});
    EXPECT_EQ(append_filter_rule(4, words.data()), 1);
    // Two sources, three destinations and two protocols make 2 x 3 x 2 = 12 rules, kept as one
    // entry because they come from one row. Counting from 0, rule 11 is source 1, destination 2,
    // udp: (1 x 3 + 2) x 2 + 1 = 11.
    EXPECT_EQ(rule_count_table, std::vector<int>{12});
    const auto rules = of_chain("filter", "USER_FORWARD");
    ASSERT_EQ(rules.size(), 12u);
    // Sources outermost, destinations innermost, tcp before udp.
    EXPECT_EQ(rules[0], "-A USER_FORWARD -s 10.0.0.1/32 -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 53 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(rules[1], "-A USER_FORWARD -s 10.0.0.1/32 -d 10.0.0.1/32 -p udp -m udp --sport 1:65535 --dport 53 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(rules[2], "-A USER_FORWARD -s 10.0.0.1/32 -d 10.0.0.2/32 -p tcp -m tcp --sport 1:65535 --dport 53 -j LOGACCEPT_FORWARD");
    EXPECT_EQ(rules[11], "-A USER_FORWARD -s 10.0.0.2/32 -d 10.0.0.3/32 -p udp -m udp --sport 1:65535 --dport 53 -j LOGACCEPT_FORWARD");
}

TEST(PacketFilterEngine, EachProtocolMakesItsRule) {
    set_up();
    no_groups();
    for (const char* service : {"ping", "all", "range", "tunnel", "gre", "unknown"}) {
        auto words = row({"LAN", service, "srv1", "DROP"});
        append_filter_rule(4, words.data());
    }
    // The unknown service leaves a 0 rather than no entry. The table must keep one entry for each
    // row, because inserts and deletes add up the entries before a row to find where its rules
    // start.
    EXPECT_EQ(rule_count_table, (std::vector<int>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(of_chain("filter", "USER_FORWARD"),
              (std::vector<std::string>{
                  "-A USER_FORWARD -s 192.168.1.0/24 -d 10.0.0.1/32 -p icmp -m icmp --icmp-type 8 -j LOGDROP_FORWARD",
                  "-A USER_FORWARD -s 192.168.1.0/24 -d 10.0.0.1/32 -j LOGDROP_FORWARD",
                  "-A USER_FORWARD -s 192.168.1.0/24 -d 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 1000:2000 -j LOGDROP_FORWARD",
                  "-A USER_FORWARD -s 192.168.1.0/24 -d 10.0.0.1/32 -p esp -m esp --espspi 300 -j LOGDROP_FORWARD",
                  "-A USER_FORWARD -s 192.168.1.0/24 -d 10.0.0.1/32 -p gre -j LOGDROP_FORWARD",
              }));
}

TEST(PacketFilterEngine, RowsWithoutRulesStillRecordAnEntry) {
    set_up();
    std::filesystem::remove(network_groups_path);
    auto plain = row({"LAN", "web", "srv1", "ACCEPT"});
    EXPECT_EQ(append_filter_rule(4, plain.data()), -1);  // no group files
    write_file(network_groups_path, "lonely\n-----\n");
    write_file(service_groups_path, "-----\n");
    auto lonely = row({"lonely", "web", "srv1", "ACCEPT"});
    EXPECT_EQ(append_filter_rule(4, lonely.data()), 1);  // a group without a block
    auto wlan = row({"WLAN", "web", "srv1", "ACCEPT"});
    EXPECT_EQ(append_filter_rule(4, wlan.data()), 0);  // no WLAN on this model
    // The three calls returned -1, 1 and 0, and each left a zero entry. The return value therefore
    // does not tell whether rules were made; the table does.
    EXPECT_EQ(rule_count_table, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(of_chain("filter", "USER_FORWARD").empty());

    // On a WLAN model the row is made while the WLAN is a subnet of its own.
    main_model_info.wlan = 1;
    write_file("/var/config/wifi_ap_config", "wifi-ind-subnet=disable\n");
    EXPECT_EQ(append_filter_rule(4, wlan.data()), 0);
    write_file("/var/config/wifi_ap_config", "wifi-ind-subnet=enable\n");
    EXPECT_EQ(append_filter_rule(4, wlan.data()), 1);
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 1u);
}

TEST(PacketFilterEngine, InsertGoesAfterTheRulesOfTheEarlierRows) {
    set_up();
    no_groups();
    marker_rules(7);
    // The first two entries add up to 2 + 4 = 6, so row 3 starts at position 7, which is index 6
    // below. The two dns rules go between markers 6 and 7, and their entry 2 goes between 4 and 1.
    rule_count_table = {2, 4, 1};
    // The new row is in the last four words; the first four are placeholders that show up in no
    // rule.
    auto edit = row({"x", "x", "x", "x", "LAN", "dns", "srv1", "ACCEPT"});
    EXPECT_EQ(insert_filter_rule(8, edit.data(), 3), 1);
    EXPECT_EQ(rule_count_table, (std::vector<int>{2, 4, 2, 1}));
    const auto rules = of_chain("filter", "USER_FORWARD");
    ASSERT_EQ(rules.size(), 9u);
    EXPECT_EQ(rules[5], marker(6));
    EXPECT_TRUE(rules[6].find("-p tcp") != std::string::npos) << rules[6];
    EXPECT_TRUE(rules[7].find("-p udp") != std::string::npos) << rules[7];
    EXPECT_EQ(rules[8], marker(7));

    // At the end of the table the entry is added last.
    EXPECT_EQ(insert_filter_rule(8, edit.data(), 5), 1);
    EXPECT_EQ(rule_count_table, (std::vector<int>{2, 4, 2, 1, 2}));
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 11u);
}

TEST(PacketFilterEngine, DeleteRemovesExactlyTheRowsRules) {
    set_up();
    marker_rules(9);
    rule_count_table = {3, 5, 1};
    // Row 2 starts behind 3 rules and owns 5, so positions 4 to 8 go and markers 1, 2, 3 and 9
    // stay.
    EXPECT_EQ(delete_filter_rule(2), 1);
    EXPECT_EQ(rule_count_table, (std::vector<int>{3, 1}));
    EXPECT_EQ(of_chain("filter", "USER_FORWARD"), (std::vector<std::string>{marker(1), marker(2), marker(3), marker(9)}));
    // A row number past the end of the table still returns 1, but changes neither the table nor
    // the chain.
    EXPECT_EQ(delete_filter_rule(7), 1);
    EXPECT_EQ(rule_count_table, (std::vector<int>{3, 1}));
    EXPECT_EQ(of_chain("filter", "USER_FORWARD").size(), 4u);
}

TEST(PacketFilterEngine, LoadedCountsReplaceTheTable) {
    rule_count_table = {4};
    load_rule_counts();
    EXPECT_EQ(rule_count_table, std::vector<int>{4});
    // The count -3 is loaded as 0, since a negative entry would pull the positions of later rows
    // too low. The file is gone after the load.
    write_file(rulecount_path, "2\n0\n-3\n12\n");
    load_rule_counts();
    EXPECT_EQ(rule_count_table, (std::vector<int>{2, 0, 0, 12}));
    EXPECT_FALSE(std::filesystem::exists(rulecount_path));
    // A second load of the same counts does not double the table.
    write_file(rulecount_path, "2\n0\n0\n12\n");
    load_rule_counts();
    EXPECT_EQ(rule_count_table, (std::vector<int>{2, 0, 0, 12}));
}

}  // namespace

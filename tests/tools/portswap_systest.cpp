#include "tools/portswap/portswap.h"

#include "common/iptables_chains.h"
#include "tests/tools/support/tools_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// WLANInterface has a full mask, so it names one host, while the other rows name whole subnets.
const std::string networks = "LAN 192.168.1.0 255.255.255.0\n"
                             "WLAN 192.168.2.0 255.255.255.0\n"
                             "WLANInterface 192.168.2.1 255.255.255.255\n"
                             "Office 10.20.0.0 255.255.0.0\n";

std::string admin_rule(const std::string& source, const std::string& port) {
    return "-A ADMIN_PORTS_INPUT -s " + source + " -p tcp -m tcp --dport " + port + " -j LOGADMIN_INPUT";
}

// Answers leave from the administration port, so this rule matches the source port where
// admin_rule matches the destination port.
std::string answer_rule(const std::string& port) {
    return "-A IPSEC_OUTPUT -p tcp -m tcp --sport " + port + " -j LOGACCEPT_OUTPUT";
}

// The rules of every table, without the comment lines that carry the time.
std::vector<std::string> firewall() {
    std::vector<std::string> lines;
    for (std::string& line : output_lines({"/sbin/iptables-save"}))
        if (!line.starts_with("#")) lines.push_back(std::move(line));
    return lines;
}

class PortSwap : public ::testing::Test {
protected:
    void SetUp() override {
        iptables_base_setup();
        iptables_base_rules();
        put_file("/var/config/networks", networks);
    }
};

TEST_F(PortSwap, WrongArgumentCountsEndAtOnceAndChangeNothing) {
    put_file("/var/config/admin_networks", "LAN\n");
    start_named_process("boa");
    // Taken after the fixture's rules are in place and before the first call, so any later
    // difference comes from the program.
    std::vector<std::string> before = firewall();
    const std::vector<std::vector<std::string>> calls = {
        {"/sbin/portswap"}, {"/sbin/portswap", "80"}, {"/sbin/portswap", "80", "8080", "9090"}};
    for (const auto& argv : calls) EXPECT_EQ(run_command(argv), 1) << argv.size();
    EXPECT_TRUE(named_process_running("boa"));
    EXPECT_EQ(firewall(), before);
}

TEST_F(PortSwap, MovesTheAdminRulesOfNetworksAndAliasesToTheNewPort) {
    // A model without WLAN: the WLAN names are passed over.
    put_file("/var/config/model-number", "472-N1-GK-JZ\n");
    // WLAN and WLANInterface have rows in the networks file but are skipped for this model.
    // NoSuchObject has no row there, and Office after it still gets its rule, so an unknown name
    // does not end the loop.
    put_file("/var/config/admin_networks", "LAN\nWLAN\nWLANInterface\nNoSuchObject\nOffice\n");
    // The second alias has no mask and yields no rule.
    put_file("/var/config/if-aliases", "eth1:1:172.16.5.1:255.255.255.0\neth1:2:172.16.6.1\n");
    // Rules for the old port are put in by hand so that the program has something to take away.
    for (const char* source : {"192.168.1.0/24", "10.20.0.0/16", "172.16.5.1/24"})
        run_command({"/bin/iptables", "-A", "ADMIN_PORTS_INPUT", "-s", source, "-p", "tcp", "--dport", "80", "-j",
                     "LOGADMIN_INPUT"});
    run_command({"/bin/iptables", "-A", "IPSEC_OUTPUT", "-p", "tcp", "--sport", "80", "-j", "LOGACCEPT_OUTPUT"});
    start_named_process("boa");

    // The status is 1 here too, as for a wrong argument count, so it does not show whether the
    // rules moved. The chains below do.
    EXPECT_EQ(run_command({"/sbin/portswap", "80", "8080"}), 1);

    // Comparing the whole chain also proves that the rules for port 80 are gone. The networks come
    // first in the order of admin_networks, then the alias.
    EXPECT_EQ(chain_rules("ADMIN_PORTS_INPUT"),
              (std::vector<std::string>{admin_rule("192.168.1.0/24", "8080"), admin_rule("10.20.0.0/16", "8080"),
                                        admin_rule("172.16.5.0/24", "8080")}));
    EXPECT_EQ(chain_rules("IPSEC_OUTPUT"), std::vector<std::string>{answer_rule("8080")});
    // A process may take a moment to vanish after being told to end, hence the polling.
    EXPECT_TRUE(eventually([] { return !named_process_running("boa"); }));
}

// The commands of one call, as the runner receives them.
std::vector<std::vector<std::string>> rule_commands(const model_record& model, char letter) {
    // The recorder has to exist before the call, since it diverts the commands; without it they
    // would really run. The letter becomes the iptables action, A to append or D to delete.
    command_script script;
    portswap_admin_rules(model, "443", letter);
    return script.commands;
}

std::vector<std::string> admin_command(const char* letter, const std::string& source) {
    return {"/bin/iptables", letter, "ADMIN_PORTS_INPUT", "-s", source, "-p", "tcp", "--dport", "443", "-j",
            "LOGADMIN_INPUT"};
}

// The two WLAN names need both a model with WLAN and the line wifi-ind-subnet=enable. A missing
// file, another value or an unrelated key counts as not enabled.
TEST_F(PortSwap, WlanNamesAdministerOnlyOnAWlanModelWithItsOwnSubnet) {
    put_file("/var/config/admin_networks", "LAN\nWLAN\nWLANInterface\n");
    put_file("/var/config/if-aliases", "eth1:1:172.16.5.1:255.255.255.0\neth1:2:172.16.7.1:255.255.0.0\n");
    struct wlan_case {
        int wlan;
        const char* subnet_line;  // of wifi_ap_config; nullptr: no file
        bool wlan_rules;
    };
    const wlan_case cases[] = {
        {0, "wifi-ind-subnet=enable\n", false}, {1, nullptr, false},
        {1, "wifi-ind-subnet=disable\n", false}, {1, "wifi-ind-subnet=enable\n", true},
        {1, "other=1\n", false},
    };
    for (const wlan_case& c : cases) {
        // Clears the file of the previous case, so a nullptr case really runs without one.
        std::filesystem::remove(wifi_ap_config_path);
        if (c.subnet_line) put_file(wifi_ap_config_path, c.subnet_line);
        // The braces zero the record, so wlan is the one field that differs between the cases.
        model_record model{};
        model.wlan = static_cast<std::uint8_t>(c.wlan);

        std::vector<std::vector<std::string>> expected{admin_command("-A", "192.168.1.0/255.255.255.0")};
        if (c.wlan_rules) {
            expected.push_back(admin_command("-A", "192.168.2.0/255.255.255.0"));
            expected.push_back(admin_command("-A", "192.168.2.1/255.255.255.255"));
        }
        // The answer rule comes between the networks and the aliases, and the comparison depends
        // on that order.
        expected.push_back({"/bin/iptables", "-A", "IPSEC_OUTPUT", "-p", "tcp", "--sport", "443", "-j",
                            "LOGACCEPT_OUTPUT"});
        // Aliases pass on their own host address and mask unchanged; reducing them to a network is
        // left to iptables.
        expected.push_back(admin_command("-A", "172.16.5.1/255.255.255.0"));
        expected.push_back(admin_command("-A", "172.16.7.1/255.255.0.0"));
        // Streaming a null character pointer is not allowed, so the case without a file prints a
        // dash.
        EXPECT_EQ(rule_commands(model, 'A'), expected) << c.wlan << " " << (c.subnet_line ? c.subnet_line : "-");
    }
}

TEST_F(PortSwap, MissingFilesEndTheStepsQuietly) {
    model_record model{};
    std::filesystem::remove("/var/config/admin_networks");
    std::filesystem::remove("/var/config/if-aliases");
    // No administrator networks: nothing at all, not even the answer rule.
    EXPECT_TRUE(rule_commands(model, 'D').empty());

    // No alias file: the networks and the answer rule only.
    put_file("/var/config/admin_networks", "Office\n");
    EXPECT_EQ(rule_commands(model, 'D'),
              (std::vector<std::vector<std::string>>{
                  admin_command("-D", "10.20.0.0/255.255.0.0"),
                  {"/bin/iptables", "-D", "IPSEC_OUTPUT", "-p", "tcp", "--sport", "443", "-j", "LOGACCEPT_OUTPUT"}}));
}

}  // namespace

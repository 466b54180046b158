/*
 * Checks the iptables command lines that setup, base rules and flush issue, as collected by a
 * command_recorder that is created before the call under test. The words are compared literally
 * and in order, because iptables needs a chain to exist before a rule names it and walks the rules
 * of a chain from first to last. Setup is checked twice, by position in the command list and by
 * the jumps collected under each parent.
 */
#include "common/iptables_chains.h"

#include "tests/support/command_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using argv_list = std::vector<std::vector<std::string>>;

// Puts the program path in front, so that expectations list only the arguments.
std::vector<std::string> ipt(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"/bin/iptables"};
    argv.insert(argv.end(), args);
    return argv;
}

bool contains(const std::vector<std::string>& argv, const std::string& word) {
    // Compares whole arguments, so "-t" is not found inside a longer word.
    return std::find(argv.begin(), argv.end(), word) != argv.end();
}

TEST(IptablesChainsTest, BaseSetupBuildsTheTreeInOrder) {
    command_recorder recorder;
    EXPECT_EQ(iptables_base_setup(), 1);
    const argv_list commands = recorder.argvs();
    // Three policies and seven chains without a jump of their own come first, then 94 commands
    // that hold 47 jumps: 39 in filter and 8 in nat. A wrong count stops the test here, because
    // the code below indexes up to 103.
    ASSERT_EQ(commands.size(), 104u);
    for (const auto& c : recorder.commands) {
        EXPECT_TRUE(c.options.discard_output);
        // Running in the foreground keeps the order: a jump must not be added before the command
        // that creates its target has finished.
        EXPECT_FALSE(c.options.background);
    }

    // The DROP policies lead, so a packet that no rule accepts is already dropped while the tree
    // is being built. The seven chains after them are targets for later rules, such as
    // LOGACCEPT_INPUT in the base rules.
    EXPECT_EQ(argv_list(commands.begin(), commands.begin() + 10),
              (argv_list{ipt({"-P", "INPUT", "DROP"}), ipt({"-P", "OUTPUT", "DROP"}), ipt({"-P", "FORWARD", "DROP"}),
                         ipt({"-N", "LOGACCEPT_INPUT"}), ipt({"-N", "LOGACCEPT_OUTPUT"}),
                         ipt({"-N", "LOGACCEPT_FORWARD"}), ipt({"-N", "LOGADMIN_INPUT"}),
                         ipt({"-N", "LOGREJECT_INPUT"}), ipt({"-N", "LOGREJECT_FORWARD"}),
                         ipt({"-N", "USERLOG_FORWARD"})}));

    // Each chain is created right before the jump to it.
    EXPECT_EQ(commands[10], ipt({"-N", "SYN_FLOOD_INPUT"}));
    EXPECT_EQ(commands[11], ipt({"-A", "INPUT", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST,ACK", "SYN", "-j",
                                 "SYN_FLOOD_INPUT"}));
    EXPECT_EQ(commands[12], ipt({"-N", "BLOCK_IPSPOOF_INPUT"}));
    EXPECT_EQ(commands[13], ipt({"-A", "INPUT", "-j", "BLOCK_IPSPOOF_INPUT"}));
    EXPECT_EQ(commands[88], ipt({"-t", "nat", "-N", "SKIP_REDIRECTION"}));
    EXPECT_EQ(commands[89], ipt({"-t", "nat", "-A", "PREROUTING", "-j", "SKIP_REDIRECTION"}));
    EXPECT_EQ(commands[103], ipt({"-t", "nat", "-A", "OUTPUT", "-j", "USER_DNAT"}));

    // The jumps of every parent, in order; the SYN match exactly on the SYN_FLOOD_ chains.
    std::map<std::string, std::vector<std::string>> jumps;
    // Starts behind the policies and the seven chains checked above.
    for (std::size_t i = 10; i < commands.size(); ++i) {
        const auto& c = commands[i];
        // A nat command carries "-t nat" in front, which moves the verb from index 1 to index 3;
        // filter commands leave the table out, as it is the default.
        bool nat = c[1] == "-t";
        EXPECT_EQ(nat ? c[2] : "filter", nat ? "nat" : "filter");
        auto verb = c.begin() + (nat ? 3 : 1);
        if (*verb != "-A") continue;
        // The "nat " prefix keeps the two OUTPUT chains apart, since both tables have one.
        std::string parent = (nat ? "nat " : "") + *(verb + 1);
        // The target is the last word of a jump, also when a SYN match stands before it.
        jumps[parent].push_back(c.back());
        EXPECT_EQ(contains(c, "--tcp-flags"), c.back().rfind("SYN_FLOOD_", 0) == 0) << c.back();
    }
    // DROP_INPUT has to stay last: it leads to LOGDROP_INPUT, whose rule drops whatever reaches
    // it, so a chain placed after it would see no packets.
    EXPECT_EQ(jumps["INPUT"],
              (std::vector<std::string>{"SYN_FLOOD_INPUT", "BLOCK_IPSPOOF_INPUT", "UNCLEAN_INPUT", "KEEP_STATE_INPUT",
                                        "ALLOW_ICMP_INPUT", "SRC_INGRESS_INPUT", "MAC_CHAIN_INPUT",
                                        "ADMIN_PORTS_INPUT", "ALLOW_PORTS_D_INPUT", "ALLOW_PORTS_S_INPUT",
                                        "NETBIOS_IN", "IPSEC_INPUT", "DROP_INPUT"}));
    EXPECT_EQ(jumps["FORWARD"],
              (std::vector<std::string>{"SYN_FLOOD_FORWARD", "BLOCK_IPSPOOF_FORWARD", "UNCLEAN_FORWARD",
                                        "KEEP_STATE_FORWARD", "ALLOW_ICMP_FORWARD", "MAC_CHAIN_FORWARD",
                                        "ALLOW_PORTS_S_FORWARD", "ALLOW_PORTS_D_FORWARD", "HTTP_PROXY_FORWARD",
                                        "DEFAULT_OUTBOUND_POLICY", "USER_DNAT_FORWARD", "USER_FORWARD",
                                        "IPSEC_FORWARD", "DROP_FORWARD"}));
    EXPECT_EQ(jumps["OUTPUT"],
              (std::vector<std::string>{"UNCLEAN_OUTPUT", "KEEP_STATE_OUTPUT", "ALLOW_ICMP_OUTPUT",
                                        "DST_INGRESS_OUTPUT", "ALLOW_PORTS_S_OUTPUT", "ALLOW_PORTS_D_OUTPUT",
                                        "NETBIOS_OUT", "IPSEC_OUTPUT", "DROP_OUTPUT"}));
    EXPECT_EQ(jumps["DROP_INPUT"], std::vector<std::string>{"LOGDROP_INPUT"});
    EXPECT_EQ(jumps["DROP_OUTPUT"], std::vector<std::string>{"LOGDROP_OUTPUT"});
    EXPECT_EQ(jumps["DROP_FORWARD"], std::vector<std::string>{"LOGDROP_FORWARD"});
    EXPECT_EQ(jumps["nat PREROUTING"],
              (std::vector<std::string>{"SKIP_REDIRECTION", "HTTP_ADMIN_ACCEPT", "HTTP_PROXY_REDIRECT", "USER_DNAT"}));
    EXPECT_EQ(jumps["nat POSTROUTING"], (std::vector<std::string>{"LOOPBACK_ACCEPT", "USER_SNAT", "IP_MASQUERADE"}));
    EXPECT_EQ(jumps["nat OUTPUT"], std::vector<std::string>{"USER_DNAT"});
    // Three built-in filter chains, three DROP_ chains and three nat chains make nine, so a jump
    // from some other parent would raise the count.
    EXPECT_EQ(jumps.size(), 9u);
}

TEST(IptablesChainsTest, BaseRules) {
    command_recorder recorder;
    EXPECT_EQ(iptables_base_rules(), 1);
    const argv_list commands = recorder.argvs();
    ASSERT_EQ(commands.size(), 20u);
    EXPECT_EQ(commands[0], ipt({"-A", "UNCLEAN_INPUT", "-s", "0/0", "-d", "0/0", "-m", "unclean", "-j", "LOGDROP_INPUT"}));
    EXPECT_EQ(commands[3], ipt({"-A", "LOGDROP_INPUT", "-s", "0.0.0.0/0.0.0.0", "-d", "0.0.0.0/0.0.0.0", "-j", "DROP"}));
    // The log prefix is one argument, its trailing blank included.
    EXPECT_EQ(commands[12], ipt({"-A", "USERLOG_FORWARD", "-s", "0.0.0.0/0", "-d", "0.0.0.0/0", "-j", "LOG",
                                 "--log-prefix", "kvozUSR: "}));
    EXPECT_EQ(commands[13], ipt({"-A", "ALLOW_PORTS_S_INPUT", "-i", "lo", "-p", "udp", "--dport", "32000", "-j",
                                 "LOGACCEPT_INPUT"}));
    EXPECT_EQ(commands[17], ipt({"-A", "ALLOW_PORTS_S_INPUT", "-i", "lo", "-j", "LOGACCEPT_INPUT"}));
    EXPECT_EQ(commands[19], ipt({"-t", "nat", "-A", "LOOPBACK_ACCEPT", "-i", "lo", "-o", "lo", "-j", "ACCEPT"}));
    // Only the last command, the one for LOOPBACK_ACCEPT, names a table; the rest rely on the
    // filter default.
    for (std::size_t i = 0; i < 19; ++i) EXPECT_FALSE(contains(commands[i], "-t")) << i;
}

TEST(IptablesChainsTest, Flush) {
    struct row {
        std::string table;
        std::string chain;
        int result;
        std::string table_after;
        argv_list commands;
    };
    // An empty table name becomes "filter" in the caller's string, while "All" stays as it was and
    // ignores the chain. For "All", each table is flushed with -F before -X, because iptables
    // deletes only chains that are empty and no longer referenced.
    const row rows[] = {
        {"filter", "ALLOW_ICMP_INPUT", 0, "filter", {ipt({"-t", "filter", "-F", "ALLOW_ICMP_INPUT"})}},
        {"nat", "USER_DNAT", 0, "nat", {ipt({"-t", "nat", "-F", "USER_DNAT"})}},
        {"", "ALLOW_ICMP_FORWARD", 0, "filter", {ipt({"-t", "filter", "-F", "ALLOW_ICMP_FORWARD"})}},
        {"All", "ignored", 1, "All",
         {ipt({"-t", "mangle", "-F"}), ipt({"-t", "mangle", "-X"}), ipt({"-t", "nat", "-F"}), ipt({"-t", "nat", "-X"}),
          ipt({"-t", "filter", "-F"}), ipt({"-t", "filter", "-X"})}},
    };
    for (const row& r : rows) {
        // A new recorder for each row keeps the commands of earlier rows out of the comparison.
        command_recorder recorder;
        // The call may write to its table argument, so it gets a copy of the constant row.
        std::string table = r.table;
        EXPECT_EQ(iptables_flush(table, r.chain), r.result) << r.table;
        EXPECT_EQ(table, r.table_after);
        EXPECT_EQ(recorder.argvs(), r.commands) << r.table;
        for (const auto& c : recorder.commands) EXPECT_TRUE(c.options.discard_output);
    }
}

}  // namespace

// The chain tree applied with the real iptables on the sandbox's own network.
#include "common/iptables_chains.h"
#include "common/runner.h"
#include "common/udp_client.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The lines of iptables-save.
std::vector<std::string> saved_rules() {
    // The output takes a detour through a file because run_options names a path for stdout. A
    // failing command is reported here, but the lines are still read and returned.
    run_options options;
    options.stdout_path = "/tmp/iptables-save.out";
    EXPECT_EQ(run_command({"/sbin/iptables-save"}, options), 0);
    std::istringstream in(scratch_dir::read(options.stdout_path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of one table, without comments, counters and COMMIT.
std::vector<std::string> table_lines(const std::vector<std::string>& all, const std::string& table) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : all) {
        // A line such as "*nat" opens a table and so also ends the one before it. Of the lines
        // inside, ":INPUT DROP [0:0]" is kept as ":INPUT DROP"; a line without " [" is kept whole,
        // since find then returns npos.
        if (line.starts_with("*")) inside = line == "*" + table;
        else if (inside && (line.starts_with("-A") || line.starts_with(":"))) lines.push_back(line.substr(0, line.find(" [")));
    }
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    // Keeps the order of the input, which the comparison of jump lists depends on.
    for (const auto& l : lines)
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

TEST(FirewallChainsSystem, SetupAndBaseRulesBuildTheTreeAndKeepLoopbackOpen) {
    // Setup has to come first, because the base rules are appended to chains that it creates.
    ASSERT_EQ(iptables_base_setup(), 1);
    ASSERT_EQ(iptables_base_rules(), 1);
    const auto all = saved_rules();
    const auto filter = table_lines(all, "filter");
    const auto nat = table_lines(all, "nat");

    // iptables-save shows a built-in chain with its policy and a user-defined chain with "-" in
    // that place.
    for (const char* policy : {":INPUT DROP", ":FORWARD DROP", ":OUTPUT DROP"}) EXPECT_TRUE(has(filter, policy)) << policy;
    for (const char* chain : firewall_chain_tree::logging_chains)
        EXPECT_TRUE(has(filter, std::string(":") + chain + " -")) << chain;

    // Every jump of the tree, in table order within each parent.
    std::map<std::string, std::vector<std::string>> expected;  // "table parent" -> jump lines
    for (const chain_row& row : firewall_chain_tree::chain_rows) {
        std::string jump = std::string("-A ") + row.parent;
        // For SYN_FLOOD_INPUT this gives "-A INPUT -p tcp -m tcp --tcp-flags SYN,RST,ACK SYN -j
        // SYN_FLOOD_INPUT"; the other chains are entered without a match.
        if (std::string_view(row.chain).starts_with("SYN_FLOOD_")) jump += " -p tcp -m tcp --tcp-flags SYN,RST,ACK SYN";
        jump += std::string(" -j ") + row.chain;
        expected[std::string(row.table) + " " + row.parent].push_back(jump);
    }
    for (const auto& [key, jumps] : expected) {
        std::string table = key.substr(0, key.find(' '));
        std::string parent = key.substr(key.find(' ') + 1);
        // The blank after the parent ends the chain name, so a longer name with the same beginning
        // is not picked up. Comparing whole lists also means that a parent may hold nothing but
        // its jumps, in exactly this order.
        auto lines = starting_with(table == "nat" ? nat : filter, "-A " + parent + " ");
        EXPECT_EQ(lines, jumps) << key;
    }

    // These are spelled the way iptables-save prints them, not the way they were passed in: a
    // source or destination of any address disappears, and "-p udp --dport" gains "-m udp".
    for (const char* rule : {
             "-A LOGDROP_INPUT -j DROP",
             "-A LOGADMIN_INPUT -j ACCEPT",
             "-A LOGREJECT_FORWARD -j REJECT --reject-with icmp-port-unreachable",
             "-A USERLOG_FORWARD -j LOG --log-prefix \"kvozUSR: \"",
             "-A ALLOW_PORTS_S_INPUT -i lo -p udp -m udp --dport 32000 -j LOGACCEPT_INPUT",
             "-A ALLOW_PORTS_S_OUTPUT -p tcp -m tcp --dport 53 -j LOGACCEPT_OUTPUT",
             "-A ALLOW_PORTS_S_OUTPUT -o lo -j LOGACCEPT_OUTPUT",
         })
        EXPECT_TRUE(has(filter, rule)) << rule;
    EXPECT_TRUE(has(nat, "-A LOOPBACK_ACCEPT -i lo -o lo -j ACCEPT"));

    // A loopback exchange passes the DROP policies through the loopback accepts.
    int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back for the client.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    // The echo needs its own thread because the client waits for the answer on this one. It serves
    // a single datagram and ends.
    std::thread echo([server] {
        char buffer[64];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t got = recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (got > 0) sendto(server, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), from_len);
    });
    int client = udp_client_open(ntohs(addr.sin_port));
    ASSERT_GE(client, 0);
    EXPECT_EQ(udp_client_request("ping", client), "ping");
    // Joined before the close, so that the thread is never left using a closed descriptor.
    echo.join();
    close(client);
    close(server);
}

TEST(FirewallChainsSystem, FlushEmptiesOneChainOrTheWholeTree) {
    iptables_base_setup();
    iptables_base_rules();

    std::string table;
    // An empty table name stands for filter and is written back to the caller's string.
    EXPECT_EQ(iptables_flush(table, fw_chain::ALLOW_PORTS_S_OUTPUT), 0);
    EXPECT_EQ(table, "filter");
    auto filter = table_lines(saved_rules(), "filter");
    EXPECT_TRUE(starting_with(filter, "-A ALLOW_PORTS_S_OUTPUT ").empty());
    // The neighbouring chain keeps its two loopback rules. The count needs tables that were empty
    // before this test, because the rules are appended.
    EXPECT_EQ(starting_with(filter, "-A ALLOW_PORTS_S_INPUT ").size(), 2u);

    table = "All";
    // "All" returns 1 where a single chain returns 0, and the chain name plays no part.
    EXPECT_EQ(iptables_flush(table, "ignored"), 1);
    const auto all = saved_rules();
    for (const char* t : {"filter", "nat"}) {
        for (const std::string& line : table_lines(all, t)) {
            EXPECT_FALSE(line.starts_with("-A")) << t << ": " << line;
            // The blank after each name rules out longer chain names, and the policy that follows
            // it is not compared.
            bool builtin = line.starts_with(":INPUT ") || line.starts_with(":OUTPUT ") ||
                           line.starts_with(":FORWARD ") || line.starts_with(":PREROUTING ") ||
                           line.starts_with(":POSTROUTING ");
            EXPECT_TRUE(builtin) << t << ": " << line;
        }
    }
}

}  // namespace

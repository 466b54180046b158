/*
 * Turns the constant tables of the header into iptables commands, one run per policy, chain, jump
 * or rule. iptables_base_setup has to come before iptables_base_rules, whose rules are appended to
 * and jump to chains created there.
 */
#include "common/iptables_chains.h"

#include "common/runner.h"

int run_iptables(std::vector<std::string> args, bool keep_output) {
    args.insert(args.begin(), iptables_program);
    run_options options;
    options.discard_output = !keep_output;
    return run_command(args, options);
}

namespace {

// The table selection of a chain row: none for the filter table.
std::vector<std::string> table_args(std::string_view table) {
    if (table == "filter") return {};
    return {"-t", std::string(table)};
}

}  // namespace

int iptables_base_setup() {
    // Policies go first, so the built-in chains already drop by default while the tree is being
    // built.
    for (const chain_policy& p : firewall_chain_tree::default_policies) run_iptables({"-P", p.chain, p.policy});
    iptables_log_chains();
    for (const chain_row& row : firewall_chain_tree::chain_rows) {
        std::vector<std::string> create = table_args(row.table);
        // A row {"nat", "PREROUTING", "USER_DNAT"} runs "-t nat -N USER_DNAT", then "-t nat -A
        // PREROUTING -j USER_DNAT". A parent that is itself a user chain needs an earlier row.
        create.insert(create.end(), {"-N", row.chain});
        run_iptables(create);

        std::vector<std::string> jump = table_args(row.table);
        jump.insert(jump.end(), {"-A", row.parent});
        if (std::string_view(row.chain).starts_with("SYN_FLOOD_"))
            jump.insert(jump.end(), {"-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST,ACK", "SYN"});
        jump.insert(jump.end(), {"-j", row.chain});
        run_iptables(jump);
    }
    return 1;
}

int iptables_log_chains() {
    for (const char* chain : firewall_chain_tree::logging_chains) run_iptables({"-N", chain});
    return 1;
}

int iptables_base_rules() {
    for (const base_rule& rule : firewall_chain_tree::base_rules) {
        std::vector<std::string> args = table_args(rule.table);
        args.insert(args.end(), {"-A", rule.chain});
        // Null entries only pad the fixed-size array and must not reach the command.
        for (const char* arg : rule.args)
            if (arg != nullptr) args.emplace_back(arg);
        run_iptables(args);
    }
    return 1;
}

int iptables_flush(std::string& table, std::string_view chain) {
    if (table == "All") {
        for (const char* t : {"mangle", "nat", "filter"}) {
            // Flushing removes the rules and jumps first, because iptables refuses to delete a
            // chain that is still referenced or filled.
            run_iptables({"-t", t, "-F"});
            run_iptables({"-t", t, "-X"});
        }
        return 1;
    }
    if (table.empty()) table = "filter";
    run_iptables({"-t", table, "-F", std::string(chain)});
    return 0;
}

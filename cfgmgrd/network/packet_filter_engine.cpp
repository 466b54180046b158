#include "cfgmgrd/network/packet_filter_engine.h"

#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/rule_command.h"
#include "cfgmgrd/network/rule_files.h"
#include "cfgmgrd/network/model_features.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/text_lines.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <unistd.h>

std::vector<int> rule_count_table;

namespace {

// A group file: the names of its groups and the lines after the names part.
struct group_file {
    std::vector<std::string> names;
    // Start lines, member names and end lines stay mixed here in file order; expand picks out one
    // block when asked.
    std::vector<std::string> blocks;
};

std::optional<group_file> read_group_file(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    group_file file;
    bool in_names = true;
    for (std::string& line : split_lines(*text)) {
        // Only the first separator ends the names; later dashed lines are kept as block text.
        // Without a separator every line counts as a name.
        if (in_names && line.find("-----") != std::string::npos) {
            in_names = false;
        } else {
            (in_names ? file.names : file.blocks).push_back(std::move(line));
        }
    }
    return file;
}

// The name of a block's start line "[<name> START]>", or empty.
std::string block_name(const std::string& line) {
    // The marker is tested separately because sscanf returns 1 as soon as the name is read,
    // whether or not the text after it matches. "[lan START]>" gives "lan"; the width 127 leaves
    // room for the terminating zero.
    if (line.find("START]") == std::string::npos) return {};
    char name[128] = {};
    if (std::sscanf(line.c_str(), "[%127s START]>", name) != 1) return {};
    return name;
}

// A plain name once, or the members of the group of that name (none when it has no block).
std::vector<std::string> expand(const group_file& file, const std::string& name) {
    bool group = false;
    for (const std::string& n : file.names) group = group || n == name;
    if (!group) return {name};
    std::vector<std::string> members;
    std::size_t i = 0;
    while (i < file.blocks.size() && block_name(file.blocks[i]) != name) ++i;
    // The first increment steps over the start line. If no block was found, i is already at the
    // end and the loop does not run, so the row yields no rules. Members are not expanded again: a
    // group named inside a group is looked up as a plain object.
    for (++i; i < file.blocks.size() && file.blocks[i].find("END]") == std::string::npos; ++i)
        members.push_back(file.blocks[i]);
    return members;
}

// The number of rules ahead of row index. With counts 2, 1, 4, row 3 has 3 rules before it and
// starts at position 4. An index below 1 gives 0, and one past the table sums all of it.
int sum_before(int index) {
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(std::max(index - 1, 0)), rule_count_table.size());
    return std::accumulate(rule_count_table.begin(), rule_count_table.begin() + static_cast<long>(end), 0);
}

}  // namespace

int install_filter_row(const std::string& row, int position, int& rules) {
    rules = 0;
    std::vector<std::string> words = split_fields(row, " ");
    if (words.size() < 4) return 0;
    const std::string& source = words[0];
    const std::string& service = words[1];
    const std::string& destination = words[2];
    if ((names_wlan(source) || names_wlan(destination)) && !wlan_gate_open(true)) return 0;

    std::optional<group_file> networks = read_group_file(network_groups_path);
    std::optional<group_file> services = read_group_file(service_groups_path);
    if (!networks || !services) return -1;

    const std::string target = target_log_chain(words[3]);
    int p = position;
    for (const std::string& s : expand(*networks, source)) {
        for (const std::string& v : expand(*services, service)) {
            for (const std::string& d : expand(*networks, destination)) {
                network_record src;
                network_record dst;
                service_record svc;
                if (lookup_network(s, src) != 1 || lookup_service(v, svc) != 1 || lookup_network(d, dst) != 1) continue;
                for (const std::string& protocol : rule_protocols(svc)) {
                    rule_args args;
                    if (position > 0) args = {"-I", fw_chain::USER_FORWARD, std::to_string(p)};
                    else args = {"-A", fw_chain::USER_FORWARD};
                    args.insert(args.end(), {"-s", address_mask(src), "-d", address_mask(dst)});
                    append_service_match(args, svc, protocol, spi_field::source_port, {}, target);
                    // Only a rule iptables took counts: a refused one holds no position.
                    if (run_iptables(args) != 0) continue;
                    ++p;
                    ++rules;
                }
            }
        }
    }
    return 1;
}

void load_rule_counts() {
    std::optional<std::string> text = read_file_contents(rulecount_path);
    if (!text) return;
    // The file describes the whole chain, so it replaces the table.
    rule_count_table.clear();
    for (const std::string& line : split_lines(*text))
        rule_count_table.push_back(std::max(decimal_word(line.c_str()), 0));
    unlink(rulecount_path);
}

int append_filter_rule(int count, const char* const* words) {
    int rules = 0;
    int result = install_filter_row(join_words(count, words), 0, rules);
    rule_count_table.push_back(rules);
    return result;
}

int insert_filter_rule(int count, const char* const* words, int index) {
    if (index < 1) return 0;
    // Beyond the end the row goes last, as the file's move puts it.
    index = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(index), rule_count_table.size() + 1));
    const int half = count / 2;
    int rules = 0;
    int result = install_filter_row(join_words(half, words + (count - half)), 1 + sum_before(index), rules);
    rule_count_table.insert(rule_count_table.begin() + (index - 1), rules);
    return result;
}

int delete_filter_rule(int index) {
    if (index < 1 || static_cast<std::size_t>(index) > rule_count_table.size()) return 1;
    const std::string position = std::to_string(1 + sum_before(index));
    // A failed delete leaves no rule at the position, so the rest would fail too.
    for (int i = 0; i < rule_count_table[static_cast<std::size_t>(index - 1)]; ++i)
        if (run_iptables({"-D", fw_chain::USER_FORWARD, position}) != 0) break;
    rule_count_table.erase(rule_count_table.begin() + (index - 1));
    return 1;
}

// The rules of the sandbox's firewall as iptables-save prints them.
#pragma once

#include "common/runner.h"
#include "tests/support/file_text.h"

#include <sstream>
#include <string>
#include <vector>

namespace iptables_rules {

// The "-A <chain> ..." lines of one chain of a table, in chain order.
inline std::vector<std::string> of_chain(const std::string& table, const std::string& chain) {
    run_options options;
    options.stdout_path = "/tmp/iptables-save.out";
    run_command({"/sbin/iptables-save", "-t", table}, options);
    std::istringstream in(file_text::read_file(options.stdout_path));
    std::vector<std::string> lines;
    const std::string prefix = "-A " + chain + " ";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
}

}  // namespace iptables_rules

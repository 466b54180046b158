#include "cfgmgrd/network/snat_rows.h"

#include "cfgmgrd/network/nat_rules.h"
#include "cfgmgrd/network/rule_files.h"
#include "cfgmgrd/network/rule_positions.h"
#include "cfgmgrd/network/trace.h"

#include <cstdio>
#include <vector>

namespace {

constexpr const char* reading_failed = "error opening config file for reading\n";
constexpr const char* writing_failed = "unable to open file for writing \n";

}  // namespace

int delete_snat_line(const std::string& path, int count, const char* const* words) {
    auto rows = read_rows(path);
    if (!rows) {
        module_trace(fnhandlers_module, 757, reading_failed);
        return rule_file_error;
    }
    const std::string key = join_words(count - 1, words);
    std::vector<std::string> kept;
    for (const std::string& row : *rows)
        if (!row_of_key(row, key)) kept.push_back(row);
    if (!write_rows(path, kept)) {
        module_trace(fnhandlers_module, 787, writing_failed);
        return rule_file_error;
    }
    return 0;
}

int replace_snat_line(const std::string& path, int count, const char* const* words) {
    return replace_snat_row(path, count, words).value_or(rule_file_error);
}

std::optional<int> replace_snat_row(const std::string& path, int count, const char* const* words) {
    auto read = read_rows(path);
    if (!read) {
        module_trace(fnhandlers_module, 851, reading_failed);
        return std::nullopt;
    }
    const std::string old_text = join_words(count / 2 - 1, words);
    const std::string new_text = join_words(count - count / 2, words + count / 2);
    std::vector<std::string> rows = std::move(*read);
    int last = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (row_of_key(rows[i], old_text)) {
            rows[i] = new_text;
            last = static_cast<int>(i) + 1;
        }
    }
    if (!write_rows(path, rows)) {
        module_trace(fnhandlers_module, 881, writing_failed);
        return std::nullopt;
    }
    return last;
}

bool set_snat_failover(int n, int flag) {
    if (flag != 0 && flag != 1) return false;
    auto read = read_rows(snat_path);
    if (!read) return false;
    std::vector<std::string> rows = std::move(*read);
    if (n < 1 || static_cast<std::size_t>(n) > rows.size()) return false;
    std::string& row = rows[static_cast<std::size_t>(n - 1)];
    char f[4][128] = {};
    int old_flag = 0;
    // A four-word row reads as flag 0 and is written back with its fifth word.
    const int read_words = std::sscanf(row.c_str(), "%127s %127s %127s %127s %d", f[0], f[1], f[2], f[3], &old_flag);
    if (read_words < 4) return false;
    if (read_words == 4) old_flag = 0;
    const std::string old_text = row;
    row = std::string(f[0]) + " " + f[1] + " " + f[2] + " " + f[3] + " " + std::to_string(flag);

    const std::string_view translation = f[3];
    const bool link_up = (translation == "WAN1Interface" && wan_internet_up(1) == 1) ||
                         (translation == "WAN2Interface" && wan_internet_up(2) == 1);
    // The same flag again changes no rule.
    if (link_up && flag == 1 && old_flag != 1) {
        apply_snat_rule(0, f[0], f[1], f[2], f[3], 0, 0, 0);
    } else if (link_up && flag == 0 && old_flag != 0) {
        read_wan_internet_flags();
        int prerouting = 1;
        int output = 1;
        const int nat = snat_rule_position(old_text, prerouting, output);
        apply_snat_rule(1, f[0], f[1], f[2], f[3], nat, prerouting, output);
    }
    return write_rows(snat_path, rows);
}

#include "common/process_table.h"

#include "common/file_replace.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The parent pid from /proc/<pid>/stat: the field after the command name's closing ')'.
long parent_of(const std::string& pid) {
    std::optional<std::string> stat = read_file_contents("/proc/" + pid + "/stat");
    if (!stat) return -1;
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 4 > stat->size()) return -1;
    return std::strtol(stat->c_str() + close + 4, nullptr, 10);
}

}  // namespace

bool other_process_running(std::string_view text) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    const long self = getpid();
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (std::strtol(pid.c_str(), nullptr, 10) == self || parent_of(pid) == self) continue;
        std::optional<std::string> cmdline = read_file_contents("/proc/" + pid + "/cmdline");
        if (!cmdline) continue;
        std::replace(cmdline->begin(), cmdline->end(), '\0', ' ');
        if (cmdline->find(text) != std::string::npos) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

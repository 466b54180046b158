/*
 * Answers questions about processes and UDP ports by parsing the text and links under /proc afresh
 * on each call, so nothing is cached and a result may be outdated once returned. The process
 * lookup scans the numeric entries and relies on one shared parser of the stat line, which also
 * rejects zombies. An entry that vanishes during a scan simply reads as empty and is passed over.
 * The seed function stands apart, reading only the environment or the random device.
 */
#include "tests/support/process_view.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace process_view {

bool running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) return line.find("zombie") == std::string::npos;
    }
    // Reached when the process is gone too: the file does not open and the loop never runs.
    return false;
}

namespace {

// The command name and parent of a process, from /proc/<pid>/stat.
bool command_and_parent(pid_t pid, std::string& command, pid_t& parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may itself hold parentheses or blanks, so it ends at the last ')': "42 (a) b) S 1"
    // gives "a) b".
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) return false;
    command = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    return static_cast<bool>(rest >> state >> parent) && state != "Z";
}

}  // namespace

pid_t pid_of(const std::string& name) {
    pid_t found = -1;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = std::atoi(entry->d_name);
            std::string command, parent_command;
            pid_t parent = 0, grandparent = 0;
            if (pid <= 0 || !command_and_parent(pid, command, parent) || command != name) continue;
            // A child the program forked keeps its name until it executes another program.
            if (command_and_parent(parent, parent_command, grandparent) && parent_command == name) continue;
            // The scan goes on, so among several matches the last one listed wins.
            found = pid;
        }
        closedir(proc);
    }
    return found;
}

bool udp_port_bound(int port) {
    char hex[8];
    // The table prints ports as four upper-case hex digits: 20202 becomes ":4EEA".
    std::snprintf(hex, sizeof hex, ":%04X", port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string slot, local;
        if (words >> slot >> local && local.ends_with(hex)) return true;
    }
    return false;
}

unsigned fault_seed() {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("SMSROUTER_FAULT_SEED")) seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    std::printf("seed %u (SMSROUTER_FAULT_SEED repeats the run)\n", seed);
    return seed;
}

std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = opendir(dir.c_str())) {
        while (dirent* entry = readdir(fds)) {
            char target[256] = {};
            std::string link = dir + "/" + entry->d_name;
            // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
            ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
            std::string_view text(target);
            // "socket:[12345]" has 14 characters, so 5 are taken from offset 8: "12345".
            if (size > 0 && text.starts_with("socket:[")) inodes.insert(std::string(text.substr(8, text.size() - 9)));
        }
        closedir(fds);
    }
    return inodes;
}

}  // namespace process_view

#include "tests/support/process_view.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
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
    return false;
}

pid_t pid_of(const std::string& name) {
    pid_t found = -1;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
            std::string command;
            if (std::getline(comm, command) && command == name && running(pid)) found = pid;
        }
        closedir(proc);
    }
    return found;
}

bool udp_port_bound(int port) {
    char hex[8];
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
            ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
            std::string_view text(target);
            if (size > 0 && text.starts_with("socket:[")) inodes.insert(std::string(text.substr(8, text.size() - 9)));
        }
        closedir(fds);
    }
    return inodes;
}

}  // namespace process_view

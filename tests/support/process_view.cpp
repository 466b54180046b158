/*
 * Reads the state and the sockets of a process straight from /proc on each call; a pid that is
 * gone reads as not running and as holding no sockets.
 */
#include "tests/support/process_view.h"

#include <dirent.h>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace process_view {

bool running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // A zombie keeps its /proc entry until its parent reaps it, so the file's existence alone
        // does not prove a running process.
        if (line.starts_with("State:")) return line.find("zombie") == std::string::npos;
    }
    return false;
}

std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = opendir(dir.c_str())) {
        while (dirent* entry = readdir(fds)) {
            // Zeroed, and one byte longer than readlink may fill, because readlink adds no
            // terminator.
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

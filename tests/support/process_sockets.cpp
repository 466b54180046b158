/*
 * Walks the descriptor links of a process under /proc and keeps the inode numbers of the sockets;
 * a directory that cannot be opened gives an empty set.
 */
#include "tests/support/process_sockets.h"

#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace process_sockets {

std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = opendir(dir.c_str())) {
        while (dirent* entry = readdir(fds)) {
            char target[256] = {};
            std::string link = dir + "/" + entry->d_name;
            ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
            std::string_view text(target);
            // In "socket:[12345]" 8 characters precede the number and one follows: 14 - 9 leaves
            // the 5 digits.
            if (size > 0 && text.starts_with("socket:[")) inodes.insert(std::string(text.substr(8, text.size() - 9)));
        }
        closedir(fds);
    }
    return inodes;
}

}  // namespace process_sockets

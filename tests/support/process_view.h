// What /proc shows of a process of the sandbox: whether it runs, the sockets it holds.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>

namespace process_view {

// Whether a process of this pid exists and is no zombie.
bool running(pid_t pid);

// The inode numbers of the sockets among the process's descriptors.
std::set<std::string> socket_inodes(pid_t pid);

}  // namespace process_view

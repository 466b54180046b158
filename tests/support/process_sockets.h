// The sockets a process of the sandbox holds, read from /proc.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>

namespace process_sockets {

// The inode numbers of the sockets among the process's descriptors.
std::set<std::string> socket_inodes(pid_t pid);

}  // namespace process_sockets

// What /proc shows of the sandbox's processes: whether one runs, its pid by name, the sockets it
// holds and the UDP ports bound; and the seed of a randomised run over them.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>

namespace process_view {

// Whether a process of this pid exists and is no zombie.
bool running(pid_t pid);

// The pid of a running process whose command name is the name (not a child it forked that has
// not yet executed its program), or -1 when none runs.
pid_t pid_of(const std::string& name);

// Whether a socket of the sandbox is bound to the UDP port (by its local address).
bool udp_port_bound(int port);

// The seed of a randomised fault run: SMSROUTER_FAULT_SEED when set (to repeat a run), else a
// fresh one; printed, so that every run can be repeated.
unsigned fault_seed();

// The inode numbers of the sockets among the process's descriptors.
std::set<std::string> socket_inodes(pid_t pid);

}  // namespace process_view

// The configuration manager as a process of the sandbox: /bin/cfgmgrd started by a test and
// the requests sent to it on 127.0.0.1:32000.
#pragma once

#include "tests/support/child_process.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace cfgtest {

// /bin/cfgmgrd started with its standard output and error on pipes; killed at the end.
class daemon_process {
public:
    daemon_process();
    pid_t pid() const { return child_.pid(); }

    // Standard output read until it holds `text` or the program goes quiet for a long while.
    std::string stdout_until(std::string_view text);
    // Everything the program wrote to standard error once it has ended.
    std::string stderr_at_exit();
    // The exit status, waiting for the end.
    int wait_exit();

private:
    test_child::child_process child_;
};

// Sends one request to 127.0.0.1:32000 once the daemon listens there and returns the whole
// reply datagram (empty when none came within a minute).
std::string ask_daemon(std::string_view request);

// Sends one request once to a daemon that is up and waits up to a minute for the reply, for
// actions that must not run twice however long they take.
std::string ask_daemon_once(std::string_view request);

}  // namespace cfgtest

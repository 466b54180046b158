// A child process of the test that the daemon can find by its process name: a copy of sleep
// under that name. Stopped and reaped at the end unless it ended before.
#pragma once

#include "tests/support/child_process.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace cfgtest {

class named_child {
public:
    // Returns once the child runs under its name.
    explicit named_child(const std::string& name);
    pid_t pid() const { return child_.pid(); }
    // True while it has not ended.
    bool running() { return child_.running(); }
    // Its exit status once it has ended (128 + signal), or nothing after a long while.
    std::optional<int> end_status() { return child_.wait_exit(30); }

private:
    test_child::child_process child_;
};

}  // namespace cfgtest

// A child process of the test that the daemon can find by its process name: a copy of sleep
// under that name. Killed and reaped at the end unless it ended before.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace cfgtest {

class named_child {
public:
    // Returns once the child runs under its name.
    explicit named_child(const std::string& name);
    ~named_child();
    named_child(const named_child&) = delete;
    named_child& operator=(const named_child&) = delete;
    pid_t pid() const { return pid_; }
    // True while it has not ended.
    bool running();
    // Its exit status once it has ended (128 + signal), or nothing after a long while.
    std::optional<int> end_status();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace cfgtest

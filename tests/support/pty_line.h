// A pseudo-terminal whose slave stands for a serial line in tests.
#pragma once

#include <pty.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Holds both ends open for its whole life: while slave_ is open, a read on the master does not
// fail with EIO when another user of path() closes the line.
class pty_line {
public:
    pty_line() {
        char name[128];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        path_ = name;
    }
    ~pty_line() {
        close(master_);
        close(slave_);
    }
    // A copy would close the same two descriptors again.
    pty_line(const pty_line&) = delete;
    pty_line& operator=(const pty_line&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Captures what is written to standard error (descriptor 2) while it lives.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <unistd.h>

// Redirects descriptor 2 itself into a temporary file, so output that bypasses the stderr stream
// is caught as well, including that of child processes which inherit the descriptor.
class stderr_capture {
public:
    stderr_capture() {
        char pattern[] = "/tmp/smsrouter_stderr.XXXXXX";
        file_ = mkstemp(pattern);
        if (file_ < 0) throw std::runtime_error("mkstemp failed");
        // The name can go at once: the file lives until its last descriptor is closed.
        unlink(pattern);
        // Text buffered before the capture still belongs to the old target.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_, STDERR_FILENO);
    }
    ~stderr_capture() {
        restore();
        close(file_);
    }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    // Everything written so far; ends the capture.
    std::string text() {
        restore();
        std::string out;
        char buffer[4096];
        ssize_t n;
        off_t offset = 0;
        while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return out;
    }

private:
    void restore() {
        // A negative saved_ means already restored, so text() can be called again and the
        // destructor can follow it.
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    int file_ = -1;
    int saved_ = -1;
};

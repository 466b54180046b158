// An exclusive lock through a lock file that each side creates when it needs it and removes
// after use, as the modem worker and the forwarder share the forwarding file.
#pragma once

#include <string>
#include <sys/types.h>

class lock_file {
public:
    // Opens the lock file (the flags, plus close-on-exec and no link followed; created with the
    // mode) and takes an exclusive flock on it. When the file it locked is no longer the one at
    // the path (the holder before removed it meanwhile), it closes it and starts again, so that
    // two sides never hold locks on two different files. held() is false when it cannot open.
    lock_file(std::string path, int open_flags, mode_t mode);
    ~lock_file();  // releases without removing
    lock_file(const lock_file&) = delete;
    lock_file& operator=(const lock_file&) = delete;

    bool held() const { return fd_ >= 0; }
    // Removes the lock file while the lock is still held, then releases it: a side waiting on
    // the removed file finds it gone and starts again on a new one.
    void remove_and_release();
    void release();

private:
    std::string path_;
    int fd_ = -1;
};

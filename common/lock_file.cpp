#include "common/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

lock_file::lock_file(std::string path, int open_flags, mode_t mode) : path_(std::move(path)) {
    for (;;) {
        int fd = open(path_.c_str(), open_flags | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) return;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) < 0 && errno == EINTR) {
        }
        struct stat held {}, named {};
        if (locked == 0 && fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        close(fd);
        if (locked != 0) return;
    }
}

lock_file::~lock_file() { release(); }

void lock_file::remove_and_release() {
    if (fd_ >= 0) unlink(path_.c_str());
    release();
}

void lock_file::release() {
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

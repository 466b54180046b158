// A directory that stands for a full file system: a small tmpfs mounted over it inside the
// sandbox and filled to its last block, until make_room() frees it again. The mount hides what
// the directory held and is removed with the object.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

class full_filesystem {
public:
    explicit full_filesystem(std::string directory) : directory_(std::move(directory)) {
        mounted_ = mount("full", directory_.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~full_filesystem() {
        if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    }
    full_filesystem(const full_filesystem&) = delete;
    full_filesystem& operator=(const full_filesystem&) = delete;

    bool mounted() const { return mounted_; }

    // Writes a filler file until no byte more fits.
    void fill() {
        int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
    void make_room() { unlink(filler().c_str()); }

private:
    std::string filler() const { return directory_ + "/filler"; }

    std::string directory_;
    bool mounted_ = false;
};

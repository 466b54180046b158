// A tmpfs that is already in use (the sandbox's /var, where the daemons keep their files open)
// made full in place: its size cut to what it holds plus a margin, then that margin filled to
// the last block, until make_room() frees it again. The old size comes back with the object.
// A file the test itself must go on appending to while the rest is full (the fake modem's
// transcript) gets its room reserved first.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

class full_tmpfs {
public:
    explicit full_tmpfs(std::string mount_point) : mount_point_(std::move(mount_point)) {
        struct statvfs fs {};
        if (statvfs(mount_point_.c_str(), &fs) != 0) return;
        old_size_ = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
        unsigned long long used = static_cast<unsigned long long>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
        shrunk_ = resize(used + margin);
    }
    ~full_tmpfs() {
        make_room();
        if (shrunk_) resize(old_size_);
    }
    full_tmpfs(const full_tmpfs&) = delete;
    full_tmpfs& operator=(const full_tmpfs&) = delete;

    bool shrunk() const { return shrunk_; }

    // Keeps room for the file to grow by so many bytes while the file system is full.
    static bool reserve_growth(const std::string& path, off_t bytes) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        bool ok = fstat(fd, &st) == 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, bytes) == 0;
        close(fd);
        return ok;
    }

    // Takes every free block: allocations halved down to a page until none fits, then bytes.
    void fill() {
        int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        off_t size = 0;
        for (off_t chunk = margin; chunk >= 4096; chunk /= 2) {
            while (fallocate(fd, 0, size, chunk) == 0) size += chunk;
        }
        lseek(fd, 0, SEEK_END);
        for (char byte = 0; write(fd, &byte, 1) > 0;) {
        }
        close(fd);
    }
    void make_room() { unlink(filler().c_str()); }

private:
    static constexpr unsigned long long margin = 1 << 20;

    bool resize(unsigned long long bytes) {
        std::string options = "size=" + std::to_string(bytes);
        return mount(nullptr, mount_point_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
    }
    std::string filler() const { return mount_point_ + "/.filler"; }

    std::string mount_point_;
    unsigned long long old_size_ = 0;
    bool shrunk_ = false;
};

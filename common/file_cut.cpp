/*
 * Reports a file's size and shortens a file from its front. Both cutting functions open the file
 * and hand the descriptor to one helper, which streams the bytes to keep into a replacement with
 * the old permission bits.
 */
#include "common/file_cut.h"

#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces the file by its bytes from the offset on, keeping its mode.
bool keep_tail(int in, const std::string& path, long long offset, std::size_t chunk) {
    struct stat st {};
    return fstat(in, &st) == 0 && replace_file_from(in, offset, path, st.st_mode & 07777, chunk);
}

}  // namespace

long long get_file_size(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    long long size = fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    close(fd);
    return size;
}

int cut_file_head(const std::string& path, long long n) {
    constexpr std::size_t chunk = 2038;
    if (n == 0) return 0;
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    struct stat st {};
    if (fstat(in, &st) == 0 && st.st_size <= n) {
        close(in);
        unlink(path.c_str());
        return 1;
    }
    keep_tail(in, path, n, chunk);
    close(in);
    return 0;
}

// The first kept byte is n + 1, so n = 99 drops the 100 bytes 0 to 99. An offset past the end
// copies nothing and leaves an empty file.
bool drop_file_prefix(const std::string& path, long long n) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = keep_tail(in, path, n + 1, 8192);
    close(in);
    return ok;
}

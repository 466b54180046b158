/*
 * Opens by name and then checks the type on the descriptor itself, through one helper shared by
 * both public forms.
 */
#include "common/regular_file.h"

#include <unistd.h>

namespace {

int open_regular(int directory, const std::string& name, int access, struct stat* info) {
    int fd = openat(directory, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status{};
    // fstat examines the file already opened, so renaming or replacing the name afterwards cannot
    // change what was checked.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    if (info != nullptr) *info = status;
    return fd;
}

}  // namespace

int open_regular_file(const std::string& path, int access) { return open_regular(AT_FDCWD, path, access, nullptr); }

int open_regular_file_at(int directory, const std::string& name, struct stat* info) {
    return open_regular(directory, name, O_RDONLY, info);
}

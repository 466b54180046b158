/*
 * Overwrites a file from offset 0 and trims it only after a full write, so a shorter text leaves
 * no old tail.
 */
#include "common/cgi_common_api/small_file.h"

#include <fcntl.h>
#include <unistd.h>

bool rewrite_small_file(const std::string& path, std::string_view text, mode_t mode) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
              ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    close(fd);
    return ok;
}

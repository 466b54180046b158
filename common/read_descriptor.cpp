/*
 * Gathers a descriptor's bytes in chunks until end of file.
 */
#include "common/read_descriptor.h"

#include <cerrno>
#include <unistd.h>

std::optional<std::string> read_descriptor(int fd, std::size_t max_bytes) {
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Exactly max_bytes is accepted; the excess held before giving up is at most one buffer.
        if (bytes.size() > max_bytes) return std::nullopt;
    }
}

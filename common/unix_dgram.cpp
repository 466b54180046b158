/*
 * Creates a datagram socket and binds it to a file system path.
 */
#include "common/unix_dgram.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int bind_unix_dgram(const std::string& path) {
    if (path.empty() || path.size() > unix_socket_path_max) return -1;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // bind fails on a path that already exists, so a file left there has to go first.
    unlink(path.c_str());
    // Zeroed so that a NUL follows the copied path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

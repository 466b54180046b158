// Writing a whole text to a connected socket, for the delivery programs' TCP peers.
#pragma once

#include <cerrno>
#include <string_view>
#include <sys/socket.h>

// Sends every byte, continuing after partial writes; false when the connection fails.
inline bool send_whole(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

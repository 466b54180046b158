// Writing a whole text to a connected socket, and socket time-outs, for the delivery programs'
// TCP peers.
#pragma once

#include <cerrno>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>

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

// A socket time-out of the given seconds, at least a microsecond (a zero one would mean none).
inline timeval socket_wait(double seconds) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(seconds);
    limit.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(limit.tv_sec)) * 1e6);
    if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;
    return limit;
}

// Unix-domain datagram sockets bound at a path (the SMS server and msgstore channels).
#pragma once

#include <cstddef>
#include <string>

// The longest path a unix socket address holds.
inline constexpr std::size_t unix_socket_path_max = 107;

// A close-on-exec unix datagram socket bound at the path, any file there removed first; -1
// when the path is empty or too long or the socket cannot be made or bound.
int bind_unix_dgram(const std::string& path);

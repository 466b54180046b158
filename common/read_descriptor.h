// Reading an open file to its end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The bytes from the descriptor's position to the end, or nothing when a read fails or more
// than max_bytes come.
std::optional<std::string> read_descriptor(int fd, std::size_t max_bytes);

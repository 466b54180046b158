// Writing bytes to an open descriptor in full.
#pragma once

#include <string_view>

// Writes every byte, again after a short write or an interrupted call; false when a write fails
// or writes nothing.
bool write_all(int fd, std::string_view bytes);

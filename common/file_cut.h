// File sizes and cutting the head off a file (log and ring files).
#pragma once

#include <string>

// The size in bytes; -1 when the file cannot be opened, 0 when fstat fails.
long long get_file_size(const std::string& path);

// Drops the first n bytes of a file. n = 0: nothing, 0. A file of n bytes or less is removed:
// 1. Otherwise the tail from byte n replaces the file (through a temporary file beside it, mode
// kept): 0. 1 when the file cannot be opened; 0 when the temporary file cannot be made (the file
// is then unchanged).
int cut_file_head(const std::string& path, long long n);

// Replaces the file by its bytes from byte n + 1 on. False when it cannot be read or replaced.
bool drop_file_prefix(const std::string& path, long long n);

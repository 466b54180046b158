// Scratch files for fuzz targets whose parser reads a file by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A private directory, made once per process and removed at exit.
const std::string& fuzz_dir();

// fuzz_dir()/name, replaced by the given bytes. Returns the path.
std::string write_fuzz_file(const char* name, const std::uint8_t* data, std::size_t size);

#include "fuzz/fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

const std::string& fuzz_dir() {
    static const std::string dir = [] {
        std::string pattern = std::filesystem::temp_directory_path() / "fuzzXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string removed;
        removed = pattern;
        std::atexit([] { std::filesystem::remove_all(removed); });
        return pattern;
    }();
    return dir;
}

std::string write_fuzz_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::string path = fuzz_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

#include "common/length_prefixed_records.h"

#include "common/byte_codec.h"

#include <cstdio>

int count_length_prefixed_records(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return 0;
    int count = 0;
    unsigned char field[4];
    while (std::fread(field, 1, sizeof field, file) == sizeof field) {
        std::int32_t length = load_int32(field);
        if (length <= 0) break;
        ++count;
        if (std::fseek(file, length, SEEK_CUR) != 0) break;
    }
    std::fclose(file);
    return count;
}

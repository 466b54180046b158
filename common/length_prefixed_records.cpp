#include "common/length_prefixed_records.h"

#include "common/byte_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Reads the file front to back in blocks and walks the records in memory: a length field may
// straddle two blocks, and the bodies are skipped by counting bytes, so the count costs one
// read() per block whatever the record sizes.
int count_length_prefixed_records(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    int count = 0;
    unsigned char field[4];
    std::size_t field_bytes = 0;    // bytes of the next length field gathered so far
    std::int64_t body_left = 0;     // bytes of the current body still to skip
    bool stopped = false;
    unsigned char block[8192];
    while (!stopped) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t size = static_cast<std::size_t>(n);
        std::size_t pos = 0;
        while (pos < size) {
            if (body_left > 0) {
                std::size_t step = static_cast<std::size_t>(
                    std::min<std::int64_t>(body_left, static_cast<std::int64_t>(size - pos)));
                pos += step;
                body_left -= static_cast<std::int64_t>(step);
                continue;
            }
            std::size_t take = std::min(sizeof field - field_bytes, size - pos);
            std::memcpy(field + field_bytes, block + pos, take);
            field_bytes += take;
            pos += take;
            if (field_bytes < sizeof field) break;
            field_bytes = 0;
            std::int32_t length = load_int32(field);
            if (length <= 0) {
                stopped = true;
                break;
            }
            ++count;
            body_left = length;
        }
    }
    close(fd);
    return count;
}

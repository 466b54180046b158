// The one codec of binary integer fields in files and datagrams: 16- and 32-bit signed
// integers in the host's byte order, read from and written to byte positions of any alignment.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

inline std::int32_t load_int32(const void* bytes) {
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline std::int16_t load_int16(const void* bytes) {
    std::int16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline void store_int32(void* bytes, std::int32_t value) { std::memcpy(bytes, &value, sizeof value); }

inline void store_int16(void* bytes, std::int16_t value) { std::memcpy(bytes, &value, sizeof value); }

inline void append_int32(std::string& out, std::int32_t value) {
    char bytes[sizeof value];
    store_int32(bytes, value);
    out.append(bytes, sizeof bytes);
}

inline void append_int16(std::string& out, std::int16_t value) {
    char bytes[sizeof value];
    store_int16(bytes, value);
    out.append(bytes, sizeof bytes);
}

/*
 * Splits C strings by writing NULs into them, so the results point into the caller's buffer and
 * live only as long as it does. cgi_custom_strtok carries its position between calls in a
 * file-level pointer, whereas split_to_array keeps its own on the stack.
 */
#include "common/text_split.h"

#include <cstring>

namespace {

// Where the next cgi_custom_strtok(nullptr, ...) call goes on.
char* local_static_buff = nullptr;

}  // namespace

char* cgi_custom_strtok(char* text, const char* separator) {
    if (text != nullptr) local_static_buff = text;
    if (separator == nullptr || *separator == '\0') return nullptr;
    char* start = local_static_buff;
    if (start == nullptr || *start == '\0') return nullptr;
    char* hit = std::strstr(start, separator);
    if (hit == nullptr) {
        // Dropping the position makes later calls with null return null until a new text is given.
        local_static_buff = nullptr;
        return nullptr;
    }
    *hit = '\0';
    local_static_buff = hit + std::strlen(separator);
    return start;
}

int split_to_array(char* text, char** array, int& count, const char* delimiters, int capacity) {
    if (capacity < 1 || count < 0 || count >= capacity) return -1;
    char* saved = nullptr;
    char* word = text != nullptr ? strtok_r(text, delimiters, &saved) : nullptr;
    if (word == nullptr) {
        count = 0;
        array[0] = nullptr;
        return -1;
    }
    // With capacity 4 and count 0, three words are stored and further ones are ignored.
    while (word != nullptr && count < capacity - 1) {
        array[count++] = word;
        word = strtok_r(nullptr, delimiters, &saved);
    }
    array[count] = nullptr;
    return 1;
}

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
        local_static_buff = nullptr;
        return nullptr;
    }
    *hit = '\0';
    local_static_buff = hit + std::strlen(separator);
    return start;
}

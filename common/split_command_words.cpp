/*
 * Cuts the caller's buffer into words, storing pointers into it, so the words live only as long as
 * the text.
 */
#include "common/split_command_words.h"

#include <cstddef>

int split_command_words(char* text, std::span<char*> words) {
    if (text == nullptr) return 0;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') *p = '\0';
    }
    std::size_t count = 0;
    char* p = text;
    while (count < words.size()) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        words[count++] = p;
        while (*p != ' ' && *p != '\0') ++p;
        // Stepping past the new NUL keeps the next scan from taking it for the end.
        if (*p == ' ') *p++ = '\0';
    }
    return static_cast<int>(count);
}

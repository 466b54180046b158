/*
 * Copies text into a zero-filled static buffer, expanding each double quote to six characters;
 * stopping at 99 used bytes keeps the last one zero, so the result stays terminated.
 */
#include "cfgmgrd/handlers/html_quotes.h"

#include <array>
#include <cstring>

const char* escape_quotes_html(std::string_view text) {
    static std::array<char, 100> buffer;
    buffer.fill('\0');
    constexpr std::string_view quote_entity = "&quot;";
    std::size_t used = 0;
    for (char c : text) {
        const std::string_view piece = c == '"' ? quote_entity : std::string_view(&c, 1);
        if (used + piece.size() >= buffer.size()) break;
        std::memcpy(buffer.data() + used, piece.data(), piece.size());
        used += piece.size();
    }
    return buffer.data();
}

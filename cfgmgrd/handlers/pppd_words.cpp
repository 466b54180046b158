/*
 * Screens request words byte by byte; the stricter one-word check builds on the control-byte
 * check.
 */
#include "cfgmgrd/handlers/pppd_words.h"

#include <algorithm>

bool is_plain_text(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool is_pppd_word(std::string_view text) {
    return !text.empty() && text[0] != '#' && is_plain_text(text) &&
           text.find_first_of(" \"'\\") == std::string_view::npos;
}

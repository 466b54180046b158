/*
 * Cuts, decodes and searches the text of a posted form. A '+' has to become a blank before the %xx
 * escapes are decoded, or a '+' that was sent as "%2B" would be lost as well.
 */
#include "common/cgi_common_api/form_decode.h"

#include <cctype>
#include <charconv>


namespace {

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string fmakeword(std::FILE* stream, char stop, long& remaining) {
    std::string word;
    while (remaining > 0) {
        int c = std::fgetc(stream);
        if (c == EOF) break;
        --remaining;
        // The stop character is dropped here but already counted in remaining, so the caller's
        // count keeps step with the stream.
        if (static_cast<char>(c) == stop) break;
        word.push_back(static_cast<char>(c));
    }
    return word;
}

std::string makeword(std::string& line, char stop) {
    std::size_t at = line.find(stop);
    std::string word = line.substr(0, at);
    line.erase(0, at == std::string::npos ? line.size() : at + 1);
    return word;
}

void plustospace(std::string& text) {
    for (char& c : text)
        if (c == '+') c = ' ';
}

char x2c(const char* digits) {
    unsigned value = 0;
    if (is_hex_digit(digits[0]) && is_hex_digit(digits[1])) std::from_chars(digits, digits + 2, value, 16);
    return static_cast<char>(value);
}

void unescape_url(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes 'A', while "%4" at the end stays as
        // it is.
        if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
            is_hex_digit(text[i + 2])) {
            out.push_back(x2c(text.data() + i + 1));
            // Skipping the digits means decoded bytes are not decoded again: "%2541" gives "%41",
            // not "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    std::size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    text = std::move(out);
}

int ind(std::string_view text, char c) {
    std::size_t at = text.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int rind(std::string_view text, char c) {
    std::size_t at = text.rfind(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

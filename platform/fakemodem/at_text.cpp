/*
 * Converts between raw bytes and a printable escaped form, and offers ASCII case folding, phone
 * number clean-up and time stamp formatting. The functions keep no state and return new values.
 * escape_bytes output can be given to unescape_text to get the same bytes back, since each
 * backslash is itself escaped.
 */
#include "platform/fakemodem/at_text.h"

#include <cstdio>
#include <ctime>

std::string escape_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Read as unsigned, so bytes from 0x80 up are not negative and fall through to the hex form.
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds a to z only, whatever the locale; other bytes pass unchanged.
unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
}  // namespace

std::string unescape_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[i + 1];
        // Both hex digits must be present: "\x41" gives 4 * 16 + 1 = 65, the letter A, while "\x4"
        // stays as written.
        if (next == 'x' && i + 3 < text.size() && hex_value(text[i + 2]) >= 0 &&
            hex_value(text[i + 3]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
            i += 3;
        } else if (next == 'r' || next == 'n' || next == 't' || next == '\\') {
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
            i += 1;
        } else {
            // Only the backslash is copied; the next round handles the character after it.
            out += c;
        }
    }
    return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (fold(static_cast<unsigned char>(text[i])) != fold(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return out;
}

std::string phone_digits(std::string_view number) {
    std::string out;
    for (std::size_t i = 0; i < number.size(); ++i) {
        char c = number[i];
        // A '+' counts only as the very first character: "+49 (30) 12" becomes "+493012".
        if ((c >= '0' && c <= '9') || (c == '+' && i == 0)) out += c;
    }
    return out;
}

std::string scts_text(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    // The offset is in seconds east of UTC: 3600 gives 4 and prints "+04", -18000 gives -20 and
    // prints "-20".
    long quarters = local.tm_gmtoff / 900;
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d%c%02ld", local.tm_year % 100,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  quarters < 0 ? '-' : '+', (quarters < 0 ? -quarters : quarters) % 100);
    return text;
}

#include "common/text_helpers.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compacts [begin, end) keeping the characters keep() accepts; returns the new end.
template <class Keep>
char* compact(char* begin, char* end, Keep keep) {
    char* out = begin;
    for (char* in = begin; in != end; ++in) {
        // out never passes in, so a write lands only on characters already examined.
        if (keep(in - begin, *in)) *out++ = *in;
    }
    return out;
}

// position counts from the start of the original text, so " +12" loses its '+' and becomes "12".
bool phone_character(std::ptrdiff_t position, char c) { return is_digit(c) || (position == 0 && c == '+'); }

bool not_carriage_return(std::ptrdiff_t, char c) { return c != '\r'; }

}  // namespace

void keep_phone_digits(char* number) {
    char* end = number + std::strlen(number);
    *compact(number, end, phone_character) = '\0';
}

void keep_phone_digits(std::string& number) {
    char* begin = number.data();
    number.resize(static_cast<std::size_t>(compact(begin, begin + number.size(), phone_character) - begin));
}

void remove_carriage_return(char* text) {
    char* end = text + std::strlen(text);
    char* new_end = compact(text, end, not_carriage_return);
    std::memset(new_end, 0, static_cast<std::size_t>(end - new_end));
}

void remove_carriage_return(std::string& text) {
    char* begin = text.data();
    text.resize(static_cast<std::size_t>(compact(begin, begin + text.size(), not_carriage_return) - begin));
}

int has_digit(std::string_view text) {
    for (char c : text)
        if (is_digit(c)) return 1;
    return 0;
}

std::string format_date_time(const std::tm& time) {
    char buffer[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "24/01".
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d^|^%02d:%02d:%02d", (time.tm_year + 1900) % 100,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return buffer;
}

bool is_plain_word(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Decoding of a posted form (application/x-www-form-urlencoded): the body is cut into words at
// '&', each word has '+' turned into blanks and "%xx" escapes decoded, and is then split into
// name and value at its first '='.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Reads characters from the stream until the stop character, the end of the stream, or until
// the remaining length (lowered by one for each character read) reaches 0. The stop character
// is not kept.
std::string fmakeword(std::FILE* stream, char stop, long& remaining);

// Returns the text before the first stop character and removes it, with the stop character,
// from the line. Without a stop character the whole line is returned and the line emptied.
std::string makeword(std::string& line, char stop);

// Turns every '+' into a blank.
void plustospace(std::string& text);

// Replaces every '%' followed by two hexadecimal digits by the byte they give; a '%' without
// two digits after it stays as it is. The text is then cut at its first NUL.
void unescape_url(std::string& text);

// The byte of two hexadecimal digits, upper or lower case.
char x2c(const char* digits);

// Index of the first or the last occurrence of the character, or -1.
int ind(std::string_view text, char c);
int rind(std::string_view text, char c);

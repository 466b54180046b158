// Values the web pages put into form fields, with their double quotes as HTML entities.
#pragma once

#include <string_view>

// The text with every '"' written as "&quot;", in one static buffer of 100 bytes that the next
// call overwrites. A result that would not fit is cut before the entity or character that
// overflows it.
const char* escape_quotes_html(std::string_view text);

// Small text helpers of the SMS programs: phone-number digits, carriage returns, date texts.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Keeps a leading '+' and every decimal digit, in order: "+12 (34) 5-6" becomes "+123456".
void keep_phone_digits(char* number);
void keep_phone_digits(std::string& number);

// Removes every CR (0x0D); the freed bytes at the end of the C text are zeroed.
void remove_carriage_return(char* text);
void remove_carriage_return(std::string& text);

// 1 when the text holds a decimal digit, else 0.
int has_digit(std::string_view text);

// "yy/mm/dd^|^hh:mm:ss": year modulo 100, month + 1, each number two digits.
std::string format_date_time(const std::tm& time);

// True when the text holds no blank and no control character (below 0x20, or 0x7F): a value
// that can go into a request line or a header as one word.
bool is_plain_word(std::string_view text);

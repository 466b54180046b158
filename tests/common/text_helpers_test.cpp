/*
 * Runs small text helpers over fixed inputs and compares exact results: filtering phone digits,
 * removing carriage returns, formatting a date and splitting words into a pointer array. The first
 * two are tried on a char buffer and on a std::string, because each form has its own way to
 * shorten the text.
 */
#include "common/text_helpers.h"
#include "common/text_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(TextHelpersTest, KeepPhoneDigits) {
    const std::pair<const char*, const char*> rows[] = {
        {"+12 (34) 5-6", "+123456"}, {"00-12", "0012"}, {"12+34", "1234"},
        {" +12", "12"},              {"++1", "+1"},     {"abc", ""},
    };
    for (const auto& [in, out] : rows) {
        char buffer[32];
        std::strcpy(buffer, in);
        keep_phone_digits(buffer);
        EXPECT_STREQ(buffer, out) << in;
        std::string text = in;
        keep_phone_digits(text);
        EXPECT_EQ(text, out) << in;
    }
}

TEST(TextHelpersTest, RemoveCarriageReturnZeroesTheFreedTail) {
    char buffer[] = "\rOK\r\n+CSQ\r";
    remove_carriage_return(buffer);
    EXPECT_STREQ(buffer, "OK\n+CSQ");
    const std::size_t kept = std::strlen("OK\n+CSQ");
    // sizeof counts the terminator, so of the 11 bytes the loop covers indexes 7 to 10: the three
    // places freed by the removed CRs and the final NUL.
    for (std::size_t i = kept; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '\0') << i;

    std::string text = "a\r\rb\r";
    remove_carriage_return(text);
    EXPECT_EQ(text, "ab");
}

TEST(TextHelpersTest, HasDigit) {
    EXPECT_EQ(has_digit("abc5"), 1);
    EXPECT_EQ(has_digit("+"), 0);
    EXPECT_EQ(has_digit(""), 0);
}

TEST(TextHelpersTest, FormatDateTime) {
    std::tm time{};
    time.tm_year = 108;  // 2008
    time.tm_mon = 2;     // March
    time.tm_mday = 5;
    time.tm_hour = 7;
    time.tm_min = 4;
    time.tm_sec = 9;
    EXPECT_EQ(format_date_time(time), "08/03/05^|^07:04:09");
    // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 stand for December 1999, printed as
    // 99/12.
    time.tm_year = 99;
    time.tm_mon = 11;
    time.tm_mday = 31;
    time.tm_hour = 23;
    time.tm_min = 59;
    time.tm_sec = 58;
    EXPECT_EQ(format_date_time(time), "99/12/31^|^23:59:58");
}

TEST(SplitToArrayTest, StoresWordsUpToTheCapacityWithANullAfterThem) {
    struct row {
        std::string text;
        int capacity;
        int result;
        std::vector<std::string> words;
    };
    // With capacity 7 at most six words fit, since one slot is kept for the null: of a to i only a
    // to f are stored.
    const row rows[] = {
        {"LB_OK 1 2 3", 7, 1, {"LB_OK", "1", "2", "3"}},
        {"  a   b ", 7, 1, {"a", "b"}},
        {"a b c d e f g h i", 7, 1, {"a", "b", "c", "d", "e", "f"}},
        {"", 7, -1, {}},
        {"   ", 7, -1, {}},
    };
    for (const row& r : rows) {
        std::string text = r.text;
        char* array[8];
        // The non-null marker 1 in every slot lets the checks tell a null that the call wrote from
        // a slot it never touched.
        std::fill(std::begin(array), std::end(array), reinterpret_cast<char*>(1));
        int count = 0;
        EXPECT_EQ(split_to_array(text.data(), array, count, " ", r.capacity), r.result) << r.text;
        ASSERT_EQ(count, static_cast<int>(r.words.size())) << r.text;
        for (int i = 0; i < count; ++i) EXPECT_STREQ(array[i], r.words[i].c_str()) << r.text;
        EXPECT_EQ(array[count], nullptr) << r.text;
        EXPECT_EQ(array[r.capacity], reinterpret_cast<char*>(1)) << "written past the capacity: " << r.text;
    }

    // Counting goes on from the caller's count; no word sets it to 0.
    char more[] = "x y";
    char* array[8];
    // With count at 2 the words go to array[2] and array[3], which leaves count at 4.
    int count = 2;
    EXPECT_EQ(split_to_array(more, array, count, " ", 8), 1);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(array[3], "y");
    char none[] = ",,";
    EXPECT_EQ(split_to_array(none, array, count, ",", 8), -1);
    EXPECT_EQ(count, 0);
}

}  // namespace

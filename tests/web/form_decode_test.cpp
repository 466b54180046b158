// Decoding of posted forms: the word cutting, '+' and '%' decoding and the name/value split.
#include "common/cgi_common_api/form_decode.h"
#include "web/webform/webform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Feeds read_form from memory. The length is a separate argument so that a row can announce fewer
// or more bytes than the stream holds. The stream is opened for reading only, which makes the
// const_cast harmless, and body has to outlive it.
std::vector<webform::form_field> decode(const std::string& body, long length) {
    std::FILE* in = fmemopen(const_cast<char*>(body.data()), body.size(), "r");
    std::vector<webform::form_field> fields = webform::read_form(in, length);
    std::fclose(in);
    return fields;
}

// Brackets and bars make empty names and values visible in the comparison.
std::string joined(const std::vector<webform::form_field>& fields) {
    std::string text;
    for (const auto& f : fields) text += "[" + f.name + "|" + f.value + "]";
    return text;
}

TEST(FormDecode, ReadsFieldsInOrderWithinTheContentLength) {
    struct test_case {
        std::string body;
        long length;
        std::string fields;
    };
    // Seven bytes of "a=1&b=22&c=3" end after the first 2, so b is cut to "2". A length of 100
    // stops at the end of the stream. A word without '=' is a name with an empty value, and a
    // trailing '&' adds no field.
    const test_case cases[] = {
        {"a=1&b=x+y&c=%41%62", 18, "[a|1][b|x y][c|Ab]"},
        // The value keeps every '=' after the first; an escaped '&' does not cut the field.
        {"command=set+a%3Db%26c&fileName=p.html", 37, "[command|set a=b&c][fileName|p.html]"},
        // The content length ends the body before the stream does.
        {"a=1&b=22&c=3", 7, "[a|1][b|2]"},
        {"a=1&b=2", 100, "[a|1][b|2]"},
        {"flag&=v&", 8, "[flag|][|v]"},
        {"", 0, ""},
    };
    for (const test_case& c : cases) EXPECT_EQ(joined(decode(c.body, c.length)), c.fields) << c.body;
}

TEST(FormDecode, KeepsAtMostTheFieldLimit) {
    std::string body;
    for (int i = 0; i < 80; ++i) body += "f" + std::to_string(i) + "=v&";
    std::vector<webform::form_field> fields = decode(body, static_cast<long>(body.size()));
    ASSERT_EQ(fields.size(), webform::max_form_fields);
    // Names count from f0, so ending at f74 means that the first 75 fields are kept and the last
    // five are dropped.
    EXPECT_EQ(fields.back().name, "f74");
}

TEST(FormDecode, UnescapesOnlyCompleteEscapes) {
    struct test_case {
        std::string text;
        std::string decoded;
    };
    // A '%' without two hex digits after it stays as it is, so in "%%41" only the second one
    // starts an escape. A decoded NUL ends the text, which turns "a%00b" into "a".
    const test_case cases[] = {
        {"%41%6a%4A", "AjJ"}, {"100%", "100%"},  {"%4", "%4"},   {"%zz1", "%zz1"},
        {"%%41", "%A"},       {"a%00b", "a"},    {"%2B+", "+ "}, {"%e9t%C3%a9", "\xe9t\xc3\xa9"},
    };
    for (const test_case& c : cases) {
        std::string text = c.text;
        // Plus signs have to be turned into blanks before the escapes are decoded. In the other
        // order the plus that comes from "%2B" would become a blank too.
        plustospace(text);
        unescape_url(text);
        EXPECT_EQ(text, c.decoded) << c.text;
    }
}

TEST(FormDecode, MakewordSplitsAtTheFirstStop) {
    // makeword returns the text before the stop and leaves the rest, without the stop, in line.
    // When there is no stop it returns everything and empties line.
    std::string line = "name=a=b";
    EXPECT_EQ(makeword(line, '='), "name");
    EXPECT_EQ(line, "a=b");
    line = "alone";
    EXPECT_EQ(makeword(line, '='), "alone");
    EXPECT_EQ(line, "");
    // Positions count from zero: ind finds the first match, rind the last, and -1 means none.
    EXPECT_EQ(ind("a?b?c", '?'), 1);
    EXPECT_EQ(rind("a?b?c", '?'), 3);
    EXPECT_EQ(ind("abc", '?'), -1);
}

}  // namespace

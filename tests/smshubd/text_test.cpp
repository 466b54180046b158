// The interpreter's reading steps, its numbers, and its settings-file writer.
#include "smshubd/interpreter.h"
#include "smshubd/request_fields.h"
#include "smshubd/numbers.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

namespace {

// Without a separator the token is empty and the rest is the whole text, so nothing is consumed.
TEST(NextToken, TakesTheTextBeforeTheSeparatorOnlyWhenTheSeparatorFollows) {
    struct row {
        std::string_view text, separator;
        bool found;
        std::string_view token, rest;
    };
    // One call takes one separator: the rest of the second row begins with "^|^", and the third
    // row shows that such a text yields an empty token that still counts as found. An empty
    // separator is never found.
    const row rows[] = {
        {"get-sms phone_book 1^|^", " ", true, "get-sms", "phone_book 1^|^"},
        {"a^|^^|^b^|^", "^|^", true, "a", "^|^b^|^"},
        {"^|^b^|^", "^|^", true, "", "b^|^"},
        {"a^|^b", "^|^", true, "a", "b"},
        {"unterminated", "^|^", false, "", "unterminated"},
        {"a^|b", "^|^", false, "", "a^|b"},
        {"", " ", false, "", ""},
        {"x", "", false, "", "x"},
    };
    for (const row& r : rows) {
        token_step step = next_token(r.text, r.separator);
        EXPECT_EQ(step.found, r.found) << r.text;
        EXPECT_EQ(step.token, r.token) << r.text;
        EXPECT_EQ(step.rest, r.rest) << r.text;
    }
}

// Leading spaces are skipped and reading ends at the first character that is no digit. Values
// beyond int32 stop at its limits, so 99999999999 gives INT_MAX.
TEST(ClampedAtoi, ReadsLikeAtoiWithinInt32) {
    const std::pair<std::string_view, int> rows[] = {
        {"42", 42},       {"  -17x", -17},          {"+5", 5},     {"abc", 0},          {"", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"1 2", 1}, {"2147483647", INT_MAX},
    };
    for (const auto& [text, value] : rows) EXPECT_EQ(clamped_atoi(text), value) << text;
}

TEST(SetConfValue, ReplacesEveryLineOfTheKeyOrAppendsOne) {
    struct row {
        const char* name;
        std::optional<std::string> before;  // nothing: the file is missing
        std::string value;
        std::string reply;
        std::string after;
    };
    // The key must match up to the "=", which is why timeout_x is left alone. The refused value
    // would have put a second setting, status=x, on a line of its own.
    const row rows[] = {
        {"missing file created", std::nullopt, "30", "SUCCESS", "timeout=30\n"},
        {"every line of the key replaced", "timeout=5\nstatus=enable\ntimeout=6\n", "30", "SUCCESS",
         "timeout=30\nstatus=enable\ntimeout=30\n"},
        {"key appended", "status=enable\n", "30", "SUCCESS", "status=enable\ntimeout=30\n"},
        {"a longer key is another key", "timeout_x=1\n", "30", "SUCCESS", "timeout_x=1\ntimeout=30\n"},
        {"last line without its newline", "status=enable", "30", "SUCCESS", "status=enable\ntimeout=30\n"},
        {"a value with a line break refused", "timeout=5\n", "30\nstatus=x", "ERROR", "timeout=5\n"},
    };
    // Each row gets its own directory, so the entry list below also shows that the edit left no
    // other file beside the settings.
    for (const row& r : rows) {
        scratch_dir dir;
        std::string path = dir.path("http_server_conf");
        if (r.before) dir.write("http_server_conf", *r.before);
        EXPECT_EQ(set_conf_value(path, "timeout", r.value), r.reply) << r.name;
        EXPECT_EQ(scratch_dir::read(path), r.after) << r.name;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"http_server_conf"}) << r.name;
    }
}

TEST(SetConfValue, KeepsTheModeOfTheFile) {
    scratch_dir dir;
    std::string path = dir.write("modem_conf", "signal_strength_cmd=AT+CSQ\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(set_conf_value(path, "signal_strength_cmd", "AT+CCED"), "SUCCESS");
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(scratch_dir::read(path), "signal_strength_cmd=AT+CCED\n");
}

// Here the directory itself is missing, unlike the row above where a missing file is created in an
// existing one.
TEST(SetConfValue, AnswersErrorWhenTheFileCannotBeWritten) {
    EXPECT_EQ(set_conf_value("/nonexistent-dir/http_server_conf", "timeout", "30"), "ERROR");
}

}  // namespace

// The international-dialing setting: its file, its get and set commands, and the limit shared
// with the workers.
#include "tests/smshubd/support/hub_support.h"
#include "smshubd/dialing.h"
#include "smshubd/interpreter.h"
#include "smshubd/state.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls the setting's functions and parse_request in-process and checks the reply, the settings
// file and the shared limit against each other. read_max_digits turns the file into a number,
// while set_dialing_limit and dialing_limit write and read the shared value. The segment has to be
// attached before that, which the fixture does. The rows of the get test each start from their own
// file and a limit of 5, while the steps of the set test build on one another.
const std::string dialing_file = "/var/config/international_dialing";

// Removing the file first keeps two cases apart: nullopt leaves no file at all, an empty string
// leaves a file without content.
void give_file(const std::optional<std::string>& content) {
    unlink(dialing_file.c_str());
    if (content) hub::write_file(dialing_file, *content);
}

class Dialing : public ::testing::Test {
protected:
    void SetUp() override {
        attach_dialing_shm();
        // A null pointer means there is no shared limit to test; the fatal check then skips the
        // test body.
        ASSERT_NE(sms_server.intl_dialing_shm, nullptr);
    }
};

TEST_F(Dialing, TheLimitTheFileGives) {
    // The order of the lines counts. With "disable" first the result is 0, but a max-digits=12
    // that comes before "disable" still gives 12. A value that is not a number gives 0.
    const std::pair<std::optional<std::string>, int> rows[] = {
        {std::nullopt, 0},
        {"", 0},
        {"int-dialing=enable\nmax-digits=12\n", 12},
        {"int-dialing=disable\nmax-digits=12\n", 0},
        {"max-digits=12\nint-dialing=disable\n", 12},
        {"int-dialing=enable\nmax-digits=x\n", 0},
        {"int-dialing=enable\n", 0},
    };
    for (const auto& [content, limit] : rows) {
        give_file(content);
        EXPECT_EQ(read_max_digits(), limit) << content.value_or("(missing)");
    }
}

TEST_F(Dialing, GetAnswersFromTheFile) {
    struct row {
        std::optional<std::string> file;
        std::string field;
        std::string reply;
        int limit_after;  // the shared limit was 5 before
    };
    // Asking for "dialing" can change the shared limit: "disable", or an unknown value such as
    // "foo", answers with an empty text and sets it to 0. "enable" leaves the 5 alone, even with
    // max-digits=12 in the file.
    const row rows[] = {
        {std::nullopt, "dialing", "ERROR", 5},
        {std::nullopt, "max-digits", "ERROR", 5},
        {"int-dialing=enable\nmax-digits=12\n", "dialing", "checked", 5},
        {"int-dialing=enable\nmax-digits=12\n", "max-digits", "12", 5},
        {"max-digits=12\nint-dialing=enable", "dialing", "checked", 5},  // last line without newline
        {"int-dialing=disable\nmax-digits=12\n", "dialing", "", 0},
        {"int-dialing=foo\n", "dialing", "", 0},
        {"max-digits=7\n", "dialing", "Invalid String to Parse", 5},
        {"int-dialing=enable\n", "max-digits", "0", 5},
        {"int-dialing=enable\n", "other", "ERROR", 5},
    };
    for (const row& r : rows) {
        give_file(r.file);
        // No file in the table contains 5, so a limit of 5 afterwards means that the command did
        // not touch it.
        set_dialing_limit(5);
        std::string command = "get-sms international-dialing " + r.field + "^|^";
        EXPECT_EQ(parse_request(command), r.reply) << command << " over " << r.file.value_or("(missing)");
        EXPECT_EQ(dialing_limit(), r.limit_after) << command;
    }
}

TEST_F(Dialing, SetRewritesTheFileAndTheSharedLimitFollowsIt) {
    give_file("# settings\nint-dialing=enable\nmax-digits=12\n");
    // An unusual mode is set on purpose, so that a rewrite that creates a new file with default
    // permissions is noticed at the end.
    ASSERT_EQ(chmod(dialing_file.c_str(), 0640), 0);
    set_dialing_limit(read_max_digits());
    struct step {
        std::string fields;
        std::string reply;
        std::string file;
        int limit;
    };
    // Setting 9 while dialing is disabled changes the file but keeps the limit at 0; enabling then
    // brings the 9 into force. Values with a line break are refused, as they would split one
    // setting into two lines. The four refused steps leave file and limit as they were.
    const step steps[] = {
        {"dialing^|^disable^|^", "SUCCESS", "# settings\nint-dialing=disable\nmax-digits=12\n", 0},
        {"max-digits^|^9^|^", "SUCCESS", "# settings\nint-dialing=disable\nmax-digits=9\n", 0},
        {"dialing^|^enable^|^", "SUCCESS", "# settings\nint-dialing=enable\nmax-digits=9\n", 9},
        {"max-digits^|^1\n2^|^", "ERROR", "# settings\nint-dialing=enable\nmax-digits=9\n", 9},
        {"dialing^|^en\nable^|^", "ERROR", "# settings\nint-dialing=enable\nmax-digits=9\n", 9},
        {"dialing^|^", "ERROR", "# settings\nint-dialing=enable\nmax-digits=9\n", 9},
        {"other^|^1^|^", "ERROR", "# settings\nint-dialing=enable\nmax-digits=9\n", 9},
    };
    for (const step& s : steps) {
        EXPECT_EQ(parse_request("add-sms international-dialing " + s.fields), s.reply) << s.fields;
        EXPECT_EQ(hub::read_file(dialing_file), s.file) << s.fields;
        EXPECT_EQ(dialing_limit(), s.limit) << s.fields;
    }
    struct stat info{};
    ASSERT_EQ(stat(dialing_file.c_str(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode and keeps only the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(Dialing, SetRewritesOnlyLinesThatArePresent) {
    give_file("int-dialing=enable");
    // There is no max-digits line to rewrite, so the command succeeds and the file stays the same
    // to the byte, still without its final newline.
    EXPECT_EQ(parse_request("add-sms international-dialing max-digits^|^8^|^"), "SUCCESS");
    EXPECT_EQ(hub::read_file(dialing_file), "int-dialing=enable");
    EXPECT_EQ(parse_request("add-sms international-dialing dialing^|^disable^|^"), "SUCCESS");
    // Rewriting a line that is present ends it with a newline, even if it had none before.
    EXPECT_EQ(hub::read_file(dialing_file), "int-dialing=disable\n");

    give_file(std::nullopt);
    EXPECT_EQ(parse_request("add-sms international-dialing dialing^|^disable^|^"), "ERROR");
    EXPECT_FALSE(hub::exists(dialing_file));
}

}  // namespace

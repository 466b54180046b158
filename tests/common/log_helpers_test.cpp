/*
 * Checks the bracketed time prefix on debug output and the handover of a full log to the mail
 * directory and mail script.
 */
#include "common/log_helpers.h"

#include "tests/support/command_recorder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

TEST(LogHelpersTest, TimePrefixIsTheCtimeTextInBrackets) {
    stderr_capture errors;
    // The prefix and the message must form one line, so the line break that ctime puts after the
    // year has to be gone.
    log_time_prefix(stderr);
    debug_printf("%s=%d\n", "level", 7);
    std::string text = errors.text();
    // ctime pads a one-digit day with a blank, hence the choice of blank or digit.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\] : level=7\n)")))
        << text;
}

TEST(LogHelpersTest, FullLogMovesToTheMailDirectoryAndStartsTheMailScript) {
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("Mail"));
    std::string log = dir.write("smslog", "line\n");
    // Has to exist before the move, so that the script start is recorded with its arguments and
    // options.
    command_recorder recorder;
    EXPECT_TRUE(move_full_log_to_mail(log, dir.path("Mail")));
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(scratch_dir::read(dir.path("Mail/smslog")), "line\n");
    ASSERT_EQ(recorder.commands.size(), 1u);
    EXPECT_EQ(recorder.commands[0].argv, (std::vector<std::string>{"/sbin/mail_script", "Log_File_Full"}));
    EXPECT_TRUE(recorder.commands[0].options.background);
    EXPECT_TRUE(recorder.commands[0].options.discard_output);
}

}  // namespace

/*
 * Checks the three text functions behind the signal monitor: one turns the configured command into
 * a mode, the other two take a level out of a modem's raw answer. Each test walks a table of
 * inputs and expected optionals, where nullopt means the text is not usable, and streams the input
 * so that a failing row names itself.
 */
#include "modem/sigwatch/sigwatch.h"

#include <gtest/gtest.h>

namespace {

// The name matches in all upper or all lower case but not mixed, and a leading blank spoils it. A
// "?" or "=0,16" may follow.
TEST(SigwatchAnswerTest, TheCommandChoosesTheMode) {
    const std::pair<const char*, std::optional<signal_mode>> rows[] = {
        {"AT+CSQ", signal_mode::csq},
        {"at+csq", signal_mode::csq},
        {"AT+CSQ?", signal_mode::csq},
        {"AT+CCED=0,16", signal_mode::cced},
        {"at+cced", signal_mode::cced},
        {"", std::nullopt},
        {"At+Csq", std::nullopt},
        {"ATI", std::nullopt},
        {" AT+CSQ", std::nullopt},
        // The command is written to the modem as it stands: it may not carry another command.
        {"AT+CSQ;D0900123456", std::nullopt},
        {"AT+CSQ\rAT+CMGS=1", std::nullopt},
        {"AT+CCED\x1a", std::nullopt},
    };
    for (const auto& [command, mode] : rows) EXPECT_EQ(signal_command_mode(command), mode) << command;
}

// A level counts when a number, a comma and a further number follow the colon. An unreadable line
// is passed over, so "x,1" then "12,3" gives 12.
TEST(SigwatchAnswerTest, TheCsqLevelIsTheFirstReadableOne) {
    const std::pair<const char*, std::optional<int>> rows[] = {
        {"\r\n+CSQ: 20,99\r\n\r\nOK\r\n", 20},
        // The echoed command holds a '+' too.
        {"AT+CSQ\r\r\n+CSQ: 99,99\r\n\r\nOK\r\n", 99},
        {"+CSQ:7,0", 7},
        {"+CSQ: 0,0\r\n", 0},
        {"+CSQ: x,1\r\n+CSQ: 12,3\r\n", 12},
        {"+CSQ: 20\r\n\r\nOK\r\n", std::nullopt},
        {"+CSQ: 20,\r\n", std::nullopt},
        {"+CSQ 20,99", std::nullopt},
        {"\r\nERROR\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [answer, level] : rows) EXPECT_EQ(csq_level(answer), level) << answer;
}

// With one field missing, the tenth comma stands before the final 0 instead of -80, and no comma
// follows that 0, so the answer is refused.
TEST(SigwatchAnswerTest, TheCcedLevelFollowsTheTenthComma) {
    const std::pair<const char*, std::optional<int>> rows[] = {
        {"\r\n+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0,-80,0\r\n\r\nOK\r\n", -80},
        {"AT+CCED\r\r\n+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0,-101,12\r\n", -101},
        {"+CCED:,,,,,,,,,,-67,x", -67},
        // Without a field after the level, or with too few commas, nothing is read.
        {"+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0,-80\r\n", std::nullopt},
        {"+CCED: 262,01,00a1,2b3c,37,50,40,3,0,-80,0\r\n", std::nullopt},
        {"+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0,x,0\r\n", std::nullopt},
        {"262,01,00a1,2b3c,37,50,40,3,0,0,-80,0", std::nullopt},
    };
    for (const auto& [answer, level] : rows) EXPECT_EQ(cced_level(answer), level) << answer;
}

}  // namespace

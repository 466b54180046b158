// The command client against in-test daemons on loopback ports: what each channel receives and
// what the caller gets back.
#include "common/cgi_common_api/command_client.h"
#include "support/fake_daemon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandClient, RoutesByTheCommandsFirstWord) {
    struct test_case {
        std::string command;
        bool sms;
    };
    // The match is case-sensitive and starts at the first byte, so "csvfile" and a command with a
    // leading blank both go to the configuration channel. "get sms inbox" does too, because there
    // sms is a word of its own and not part of the first one.
    const test_case cases[] = {
        {"get-sms phone_book 1^|^", true}, {"add-sms groups g^|^", true},   {"del-sms phone_book", true},
        {"send-sms /tmp/fileAbc123", true}, {"edit-sms groups a^|^", true}, {"sms-modem-reset 1", true},
        {"CSVFILE", true},                 {"CSVEXPORT", true},            {"set-sms-http x", true},
        {"set lan ip 10.0.0.1", false},    {"get sms inbox", false},       {"csvfile", false},
        {" get-sms phone_book", false},    {"", false},
    };
    for (const test_case& c : cases) EXPECT_EQ(is_sms_command(c.command), c.sms) << c.command;
}

TEST(CommandClient, SmsCommandGoesAsLengthThenCommand) {
    struct test_case {
        std::string command;
        std::string length;
        std::string sent;
    };
    // The length travels as decimal digits padded with NULs to six bytes. The explicit count in
    // the std::string constructor is needed, since a plain literal would end at the first NUL. In
    // the second row the three bytes "*^*" become one blank, so 39 bytes shrink to 37, and the
    // length sent is that of the shortened text.
    const test_case cases[] = {
        {"get-sms phone_book", std::string("18\0\0\0\0", 6), "get-sms phone_book"},
        // The blank marker is closed up: two bytes shorter.
        {"add-sms phone_book Ann*^*Lee^|^1^|^d^|^", std::string("37\0\0\0\0", 6),
         "add-sms phone_book Ann Lee^|^1^|^d^|^"},
    };
    for (const test_case& c : cases) {
        fake_daemon hub;
        hub.serve(2, "SUCCESS");
        // The channel that should stay unused gets port 1, so a command routed the wrong way would
        // not reach this daemon.
        std::string reply = cli_set_parameter(c.command, command_ports{.config = 1, .sms = hub.port()});
        std::vector<std::string> got = hub.finish();
        // This must be an ASSERT, because the next lines index both messages.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], c.length);
        EXPECT_EQ(got[1], c.sent);
        EXPECT_EQ(reply, "SUCCESS");
    }
}

TEST(CommandClient, EmptySmsReplyIsAnEmptyText) {
    fake_daemon hub;
    hub.serve(2, "");
    EXPECT_EQ(cli_set_parameter("CSVFILE", command_ports{.config = 1, .sms = hub.port()}), "");
    hub.finish();
}

TEST(CommandClient, ConfigCommandGoesAsOneFullBuffer) {
    fake_daemon manager;
    // The daemon answers with a whole 1024-byte buffer, but the caller must get back only the 13
    // characters before the first NUL.
    std::string answer(1024, '\0');
    answer.replace(0, 13, "ERROR:Invalid");
    manager.serve(1, answer);
    std::string reply = cli_set_parameter("set lan ip 10.0.0.1", command_ports{.config = manager.port(), .sms = 1});
    std::vector<std::string> got = manager.finish();
    ASSERT_EQ(got.size(), 1u);
    // The 19 characters of the command are followed by NULs up to 1024 bytes, so stray bytes after
    // the text would fail the comparison.
    std::string expected(1024, '\0');
    expected.replace(0, 19, "set lan ip 10.0.0.1");
    EXPECT_EQ(got[0], expected);
    EXPECT_EQ(reply, "ERROR:Invalid");
}

TEST(CommandClient, NoWaitAnswersSuccessWithoutAReply) {
    fake_daemon manager;
    // std::nullopt makes the daemon send no reply at all, unlike the empty string used for the SMS
    // channel above. The SUCCESS expected below therefore comes from the client itself.
    manager.serve(1, std::nullopt);
    no_wait = 1;
    std::string reply = cli_set_parameter("set factory-reset x", command_ports{.config = manager.port(), .sms = 1});
    // no_wait is a global that outlives the test. It is cleared straight after the call, before
    // any assertion can leave the function, or later tests in this process would not wait for
    // their replies.
    no_wait = 0;
    std::vector<std::string> got = manager.finish();
    EXPECT_EQ(reply, "SUCCESS");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 1024u);
}

TEST(CommandClient, ConfigCommandsThatDoNotFitAreNotSent) {
    fake_daemon manager;
    manager.serve(1, std::string("OK\0", 3));
    // A cut command could name another setting: it answers ERROR and nothing goes out.
    EXPECT_EQ(cli_set_parameter(std::string(1024, 'x'), command_ports{.config = manager.port(), .sms = 1}), "ERROR");
    EXPECT_EQ(cli_set_parameter(std::string(1023, 'y'), command_ports{.config = manager.port(), .sms = 1}), "OK");
    std::vector<std::string> got = manager.finish();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(1023, 'y') + '\0');
}

}  // namespace

// The modem worker's parsers, conversions and records.
#include "common/byte_codec.h"
#include "modem/modemio/modemio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

TEST(ModemCommand, EachFormOfTheCommandChannel) {
    using kind = modem_command::kind;
    struct row {
        std::string datagram;
        kind what;
        std::string text;
        int number;
    };
    const row rows[] = {
        {std::string("/tmp/abc\0junk", 13), kind::job, "/tmp/abc", 0},
        {"api /tmp/abc-12", kind::job, "api /tmp/abc-12", 0},
        {"cmd reset_modem", kind::reset, "", 0},
        {"cmd set-sms-timer 30 ", kind::set_timer, "", 30},
        {"cmd set-sms-timer 99999999999 ", kind::set_timer, "", 2147483647},
        {"cmd set-sms-status disable ", kind::set_status, "disable", 0},
        {"cmd set-sms-status enable ", kind::set_status, "enable", 0},
        {"cmd signal_strength_cmd AT+CSQ", kind::signal_command, "AT+CSQ", 0},
        {"cmd signal_strength_cmd AT+CCED", kind::ignored, "", 0},
        {"cmd sigwatch_cmd at+csq ", kind::signal_command, "at+csq", 0},
        {"cmd signal_strength_cmd AT+CSQ;D0900", kind::ignored, "", 0},
        {"cmd signal_strength_cmd AT+CSQ\rAT+CMGS=1", kind::ignored, "", 0},
        {"cmd signal_strength_cmd ATD0900", kind::ignored, "", 0},
        {"cmd signal_strength_cmd csq", kind::ignored, "", 0},
        {"cmd bogus", kind::job, "cmd bogus", 0},
        {"/tmp/" + std::string(60, 'x'), kind::job, "/tmp/" + std::string(60, 'x'), 0},
        {"", kind::ignored, "", 0},
    };
    for (const row& r : rows) {
        modem_command c = parse_modem_command(r.datagram);
        EXPECT_EQ(c.what, r.what) << r.datagram;
        EXPECT_EQ(c.text, r.text) << r.datagram;
        EXPECT_EQ(c.number, r.number) << r.datagram;
    }
}

TEST(ModemCommand, OnlyShortNamesDirectlyInTheJobDirectoryAreJobPaths) {
    struct row {
        std::string queued;
        bool acceptable;
    };
    const row rows[] = {
        {"/tmp/fileAb12Cd", true},
        {"api /tmp/fileAb12Cd-17", true},
        {"/tmp/" + std::string(46, 'x'), true},
        {"/tmp/" + std::string(47, 'x'), false},
        {"api /tmp/" + std::string(43, 'x'), false},
        {"/tmp/", false},
        {"/tmp/.hidden", false},
        {"/tmp/sub/job", false},
        {"/tmp/a\rb", false},
        {"/var/Jobs/Pending_Jobs_1", false},
        {"/var/config/signal_strength", false},
        {"cmd bogus", false},
    };
    for (const row& r : rows) EXPECT_EQ(acceptable_job_path(r.queued), r.acceptable) << r.queued;
}

TEST(ReceivedMessage, HeaderFieldsAndTextOfCmtAndCmgr) {
    using outcome = received_sms::outcome;
    struct row {
        const char* name;
        std::string message;
        bool cmgr;
        outcome result;
        std::string sender, date, time, text;
    };
    const row rows[] = {
        {"notice", "+CMT: \"+4917012345\",,\"26/12/21,10:11:12+04\",145,4,0,0,\"+447700900100\",145,5\r\nHello\r\n",
         false, outcome::ok, "+4917012345", "26/12/21", "10:11:12", "Hello"},
        {"negative zone, no final line end",
         "+CMT: \"+1\",,\"26/01/02,03:04:05-20\",145,4,0,0,\"+44\",145,2\r\nHi", false, outcome::ok, "+1",
         "26/01/02", "03:04:05", "Hi"},
        {"alpha field", "+CMT: \"+1\",\"Anna\",\"26/01/02,03:04:05+00\",145,4,0,0,\"+44\",145,2\r\nHi\r\n", false,
         outcome::ok, "+1", "26/01/02", "03:04:05", "Hi"},
        {"stored message",
         "+CMGR: \"REC UNREAD\",\"+4917012345\",,\"26/12/21,10:11:12+04\",145,4,0,0,\"+44\",145,5\r\nHello\r\n\r\nOK\r\n",
         true, outcome::ok, "+4917012345", "26/12/21", "10:11:12", "Hello"},
        {"short form", "+CMT: \"+1\",,\"26/01/02,03:04:05+00\"\r\nHi\r\n", false, outcome::no_service_centre, "+1",
         "26/01/02", "03:04:05", "Hi"},
        {"empty service centre", "+CMT: \"+1\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"\",145,2\r\nHi\r\n", false,
         outcome::no_service_centre, "+1", "26/01/02", "03:04:05", "Hi"},
        {"no service centre field", "+CMT: \"+1\",,\"26/01/02,03:04:05+00\",145,4,0,0,,,2\r\nHi\r\n", false,
         outcome::no_service_centre, "+1", "26/01/02", "03:04:05", "Hi"},
        {"header without its text", "+CMT: \"+1\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"+44\",145,2\r\n", false,
         outcome::dropped, "", "", "", ""},
        {"empty text line", "+CMT: \"+1\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"+44\",145,0\r\n\r\n", false,
         outcome::dropped, "", "", "", ""},
        {"short form without text", "+CMT: \"+1\",,\"26/01/02,03:04:05+00\"\r\n", false, outcome::dropped, "", "",
         "", ""},
        {"broken header", "+CMT: \"+1 26/01/02 03:04:05+00\r\nHi\r\n", false, outcome::dropped, "", "", "", ""},
        {"no header", "+CMT:", false, outcome::dropped, "", "", "", ""},
    };
    for (const row& r : rows) {
        received_sms sms = parse_received(r.message, r.cmgr);
        EXPECT_EQ(sms.result, r.result) << r.name;
        if (r.result == outcome::dropped) continue;
        EXPECT_EQ(sms.sender, r.sender) << r.name;
        EXPECT_EQ(sms.date, r.date) << r.name;
        EXPECT_EQ(sms.time, r.time) << r.name;
        EXPECT_EQ(sms.text, r.text) << r.name;
    }
    std::string long_sender = "+CMT: \"" + std::string(60, '1') + "\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"+4\",1,1\r\nx\r\n";
    EXPECT_EQ(parse_received(long_sender, false).sender, std::string(49, '1'));
    // A garbled stamp far longer than any real one still gives a record within its limit.
    std::string long_stamp = "+CMT: \"+1\",,\"" + std::string(300, '2') + "," + std::string(200, '3') +
                             "\",145,4,0,0,\"+4\",1,1\r\nx\r\n";
    received_sms garbled = parse_received(long_stamp, false);
    ASSERT_NE(garbled.result, outcome::dropped);
    EXPECT_LE(inbox_record_text(garbled).size(), inbox_record_max);
    EXPECT_EQ(garbled.date, std::string(49, '2'));
}

TEST(ReceivedMessage, SplitsEveryCmtAndListsStoredIndexes) {
    EXPECT_EQ(split_cmt_messages("\r\n+CMT: a\r\nx\r\n\r\n+CMT: b\r\ny\r\n"),
              (std::vector<std::string>{"+CMT: a\r\nx\r\n", "+CMT: b\r\ny\r\n"}));
    EXPECT_TRUE(split_cmt_messages("\r\nOK\r\n").empty());
    EXPECT_EQ(cmgl_indexes("\r\n+CMGL: 3,\"REC UNREAD\",\"+1\",,\"t\",145,1\r\na\r\n+CMGL: 12,\"REC UNREAD\"\r\nb\r\n\r\nOK\r\n"),
              (std::vector<int>{3, 12}));
    // A listing entry and the read of the same message show the same stamp; the text tells
    // apart messages of one sender and second.
    std::string listing = "\r\n+CMGL: 3,\"REC UNREAD\",\"+1\",,\"26/01/02,03:04:05+00\",145,1\r\na\r\n"
                          "+CMGL: 4,\"REC UNREAD\",\"+1\",,\"26/01/02,03:04:05+00\",145,1\r\nb\r\n\r\nOK\r\n";
    std::string read = "+CMGR: \"REC READ\",\"+1\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"+44\",145,1\r\nb\r\n\r\nOK\r\n";
    EXPECT_EQ(cmgl_stamp(listing, 4), message_stamp(parse_received(read, true)));
    EXPECT_NE(cmgl_stamp(listing, 3), cmgl_stamp(listing, 4));
    EXPECT_EQ(cmgl_stamp(listing, 5), "");
    EXPECT_EQ(cmgl_stamp(listing.substr(0, listing.find("\r\nb")) + "\r\nb", 4), "");
}

TEST(ModemAnswer, NoticesAreCutOutAndTheListingEndsOnlyAtAFinalResultLine) {
    std::vector<std::string> messages;
    std::vector<int> stored;
    std::string cmt = "+CMT: \"+1\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"+44\",145,2\r\nOK\r\n";
    std::string rest = take_notices("\r\n" + cmt + "\r\n+CMTI: \"SM\",7\r\n\r\n+CMS ERROR: 500\r\n", messages, stored);
    EXPECT_EQ(rest, "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(messages, std::vector<std::string>{cmt});
    EXPECT_EQ(stored, std::vector<int>{7});
    EXPECT_EQ(checkresp(rest), 2);
    EXPECT_TRUE(blank_answer(take_notices("\r\n" + cmt, messages, stored)));
    EXPECT_EQ(take_notices("\r\n+CMGS: 4\r\n\r\nOK\r\n", messages, stored), "\r\n+CMGS: 4\r\n\r\nOK\r\n");
    // A stored message's text is never taken for a notice; a notice cut off by the read waits.
    std::string cmgr = "\r\n+CMGR: \"REC UNREAD\",\"+1\",,\"t\"\r\n+CMT: not one\r\n\r\nOK\r\n";
    messages.clear();
    EXPECT_EQ(take_notices(cmgr, messages, stored), cmgr);
    EXPECT_TRUE(messages.empty());
    std::string unfinished;
    EXPECT_EQ(take_notices("\r\n+CMGS: 4\r\n\r\n+CMT: \"+1\",,\"t\"\r\nhal", messages, stored, &unfinished),
              "\r\n+CMGS: 4\r\n");
    EXPECT_EQ(unfinished, "+CMT: \"+1\",,\"t\"\r\nhal");
    EXPECT_TRUE(messages.empty());

    struct row {
        const char* data;
        bool ends;
    };
    const row rows[] = {
        {"\r\n+CMGL: 1,\"REC UNREAD\",\"+1\",,\"t\"\r\nsay OK now\r\n", false},
        {"\r\n+CMGL: 1,\"REC UNREAD\",\"+1\",,\"t\"\r\nOK", false},
        {"\r\n+CMGL: 1,\"REC UNREAD\",\"+1\",,\"t\"\r\nfine\r\n\r\nOK\r\n", true},
        {"\r\nOK\r\n", true},
        {"\r\nERROR\r\n", true},
        {"\r\n+CMS ERROR: 321\r\n", true},
        {"\r\n+CMS ERROR: \r\n", false},
        {"\r\nNO ERROR\r\n", false},
    };
    for (const row& r : rows) EXPECT_EQ(ends_with_final_result(r.data), r.ends) << r.data;
}

TEST(InboxRecord, FieldsKeepTheirSeparatorsAndLinesOut) {
    received_sms sms{received_sms::outcome::ok, "+1^|^2", "26/01/02", "03:04:05", "a\rb\nc]|[d^|^e"};
    EXPECT_EQ(inbox_record_text(sms), "+1^ ^2^|^26/01/02^|^03:04:05^|^a b c] [d^ ^e^|^");
    sms.text = std::string(600, 'x');
    std::string record = inbox_record_text(sms);
    EXPECT_EQ(record.size(), inbox_record_max);
    EXPECT_TRUE(record.ends_with("x^|^"));
    EXPECT_EQ(inbox_record_text(sms, 100).size(), 100u);
    sms.text = std::string("a\0b", 3);
    clean_received(sms);
    EXPECT_EQ(sms.text, "a b");
    EXPECT_EQ(sms.sender, "+1^ ^2");
}

// The newest record stands first, so trimming keeps the front of the inbox and drops the tail.
TEST(InboxRecord, AFullInboxIsCutToItsNewestWholeRecordsBelowTheBudget) {
    std::string inbox;
    // With its 4-byte length in front, each body takes 1000 bytes. The loop stops at 820 records,
    // and the resize then leaves the last one cut off after 200 bytes.
    std::string body(996, 'r');   // records of 1000 bytes
    while (inbox.size() < 819200) {
        append_int32(inbox, static_cast<std::int32_t>(body.size()));
        inbox += body;
    }
    inbox.resize(819200);
    // 409 records take 409000 bytes, and a 410th would pass the budget of 409600, so the result
    // ends at a record boundary.
    std::string kept = trimmed_inbox(inbox, 409600);
    EXPECT_EQ(kept.size(), 409000u);
    EXPECT_EQ(kept, inbox.substr(0, kept.size()));
    // Eight zero bytes read as two lengths of 0. Nothing is kept of them, and the walk through the
    // records must still come to an end.
    std::string zero_length(8, '\0');
    EXPECT_EQ(trimmed_inbox(zero_length, 409600), "");
}

// The record has fixed places: a 4-byte tag, the sender at 4 and the text at 54. The total is 54 +
// 156 = 210 bytes, and unused bytes are zero.
TEST(Records, SmsgRecordCutsTheTextAt156Bytes) {
    smsg_record short_one = received_record("+4917012345", "hi");
    EXPECT_EQ(std::string(short_one.data(), 4), "SMSG");
    EXPECT_STREQ(short_one.data() + 4, "+4917012345");
    EXPECT_STREQ(short_one.data() + 54, "hi");
    smsg_record long_one = received_record(std::string(70, '9'), std::string(200, 't'));
    EXPECT_EQ(std::string(long_one.data() + 4), std::string(49, '9'));
    // A text of 156 bytes fills its field without a terminator, so the length must be given here.
    EXPECT_EQ(std::string(long_one.data() + 54, 156), std::string(156, 't'));
    smsg_record ready = text_record("P_JB");
    EXPECT_EQ(std::string(ready.data(), ready.size()), std::string("P_JB") + std::string(206, '\0'));
}

TEST(Conversion, CodePage437AndLatin1BothWays) {
    // The first three bytes have a Latin-1 counterpart. The next six become one blank each, which
    // with the blank already there makes seven.
    EXPECT_EQ(convert_incoming_text("\x81\xE1\x15\xE8\xE2\xEA\xE4\xE9\xB0 A"), "\xFC\xDF\xA7       A");
    EXPECT_EQ(convert_outgoing_text("\xFC\xDF\xA7\x85\x9F\xA4 A"), "\x81\xE1\x15    A");
    // Control-Z would end the message and Escape would cancel it while the modem takes the text,
    // so control bytes become blanks while CR and LF stay. The literal is split because "\x1Ab"
    // would be read as a longer hex number, and the length 11 keeps the NUL inside.
    EXPECT_EQ(modem_safe_text(std::string("a\x1A" "b\x1B" "c\0d\r\ne\x7F", 11)), "a b c d\r\ne ");
}

// A result of 1 means success, 2 an error and 0 that nothing final has come yet. A +CMGS answer
// counts as success even before its OK. The signal level is the first number after the answer's
// name, not the echoed command, and is absent when no such answer came.
TEST(Answers, CheckrespAndSignalLevels) {
    struct row {
        const char* answer;
        int result;
    };
    const row rows[] = {
        {"\r\n+CMGS: 5\r\n\r\nOK\r\n", 1}, {"\r\n+CMGS: 5\r\n", 1}, {"\r\nERROR\r\n", 2},
        {"\r\n+CMS ERROR: 500\r\n", 2},    {"\r\n> ", 0},           {"+: x", 0},
    };
    for (const row& r : rows) EXPECT_EQ(checkresp(r.answer), r.result) << r.answer;
    EXPECT_EQ(signal_level_after("AT+CSQ\r\r\n+CSQ: 15,99\r\n", "+CSQ"), 15);
    EXPECT_EQ(signal_level_after("\r\nOK\r\n", "+CSQ"), std::nullopt);
}

TEST(JobFile, OnlyRegularFilesDirectlyInTheJobDirectories) {
    // mkstemp writes the final name into this array, so it must not be a constant.
    char real[] = "/tmp/modemio_jobXXXXXX";
    int fd = mkstemp(real);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string link = std::string(real) + "link";
    ASSERT_EQ(symlink(real, link.c_str()), 0);
    int opened = open_job_file(real);
    EXPECT_GE(opened, 0);
    if (opened >= 0) close(opened);
    // The fourth path leads to the very file that was opened above, since real + 4 skips its
    // "/tmp". It is refused for the ".." in it, just as the link is refused although its target is
    // acceptable.
    for (const std::string& path : {link, std::string("/tmp/"), std::string("/tmp/.hidden"),
                                    std::string("/tmp/../tmp") + (real + 4), std::string("/etc/passwd")})
        EXPECT_EQ(open_job_file(path), -1) << path;
    unlink(link.c_str());
    unlink(real);
}

}  // namespace

/*
 * Drives the fake modem through its line as a program would and compares its answers byte by byte,
 * then looks at the modem's own records: transcript, stored messages and submissions. The tests
 * share a fixture with one modem on a link in a scratch directory; table tests build a fresh modem
 * for each row so that settings do not leak between rows. Order is made certain by waiting for an
 * echo or a number of writes before the next step. Most answers are checked with echo off, since
 * ATE0 leaves the bare answer.
 */
#include "platform/fakemodem/fake_modem.h"

#include "support/line_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

const std::string own_number = "+491701112223";
const std::string sender = "+4915112345678";
const std::string stamp = "24/05/06,07:08:09+08";
const std::string centre = "+447700900100";  // the fake's default service centre

class FakeModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_modem_options options;
        options.link_path = (dir.path / "ttyS0").string();
        options.own_number = own_number;
        modem = std::make_unique<fake_modem>(options);
    }

    std::unique_ptr<line_user> open_line() { return std::make_unique<line_user>(modem->link_path()); }

    // Taking the transcript size before an action and passing it here leaves out the writes of the
    // set-up.
    std::vector<std::string> writes_since(std::size_t from) const { return writes_of(*modem, from); }

    bool wait_for_writes(std::size_t from, std::size_t count) {
        return modem->wait_for([&] { return writes_since(from).size() >= count; }, 5s);
    }

    scratch_dir dir;
    std::unique_ptr<fake_modem> modem;
};

// A received message taken apart the way the modem worker reads "+CMT:" and "+CMGR:" answers:
// the header starts after the first blank (+CMT) or the first comma (+CMGR).
struct worker_view {
    std::string sender, date, time, sca, text;
};

// Each search starts behind the previous match, so the fields must come in the order sender, time
// stamp, service centre. An answer lacking one gives nullopt.
std::optional<worker_view> read_like_worker(const std::string& message, char header_start) {
    worker_view v;
    std::size_t at = message.find(header_start);
    if (at == std::string::npos) return std::nullopt;
    // at + 2 steps over the start character and the opening quote. In "+CMGR: \"REC
    // UNREAD\",\"+49...\"" the first comma follows the status, so the sender is the second quoted
    // field.
    std::size_t close = message.find('"', at + 2);
    if (close == std::string::npos) return std::nullopt;
    v.sender = message.substr(at + 2, close - at - 2);
    std::size_t open = message.find('"', close + 1);
    // npos is handed on from search to search, so the one check below covers all three. It also
    // keeps open + 1 from wrapping round to 0.
    std::size_t comma = open == std::string::npos ? open : message.find(',', open + 1);
    std::size_t end = comma == std::string::npos ? comma : message.find('"', comma + 1);
    if (end == std::string::npos) return std::nullopt;
    v.date = message.substr(open + 1, comma - open - 1);
    v.time = message.substr(comma + 1, end - comma - 1);
    // Drops the zone: "07:08:09+08" becomes "07:08:09".
    v.time = v.time.substr(0, v.time.find_first_of("+-"));
    // The service centre is present in the long header that AT+CSDH=1 turns on. With the short one
    // there is no further quoted field, and the message counts as unreadable.
    std::size_t sca_open = message.find('"', end + 1);
    std::size_t sca_close = sca_open == std::string::npos ? sca_open : message.find('"', sca_open + 1);
    if (sca_close == std::string::npos) return std::nullopt;
    v.sca = message.substr(sca_open + 1, sca_close - sca_open - 1);
    std::size_t line = message.find("\r\n");
    if (line == std::string::npos) return std::nullopt;
    // The text is the single line after the header, so a text with a line break is read up to the
    // break. Without a closing line end it runs to the end of the message.
    std::size_t text_end = message.find("\r\n", line + 2);
    v.text = message.substr(line + 2, text_end == std::string::npos ? text_end : text_end - line - 2);
    return v;
}

// The number the worker and the probe take from a signal answer: "%d" after the first ':'.
int signal_level(const std::string& answer) {
    // -1 stands for an answer without a colon or without a number after it. sscanf skips the blank
    // before the number.
    std::size_t colon = answer.find(':');
    int level = -1;
    if (colon != std::string::npos) std::sscanf(answer.c_str() + colon + 1, "%d,", &level);
    return level;
}

// Plays the whole start sequence in order, as later steps depend on earlier ones: echo off, text
// mode and long headers come before the messages are read, and the notice setting before the
// loop-back message is sent.
TEST_F(FakeModemTest, CarriesTheWorkerStartDialogue) {
    modem->store("+4915100000001", "first", "REC UNREAD", stamp);
    modem->store("+4915100000002", "second", "REC UNREAD", stamp);

    {
        // The probe writes the command and its line end separately, on its own open.
        auto probe = open_line();
        probe->write("AT+CSQ");
        // The echo proves that the modem took the command before its line end was written, so the
        // two pieces cannot merge into one read.
        ASSERT_TRUE(modem->wait_for("TX AT+CSQ", 5s));
        probe->write("\r\n");
        std::string answer = probe->read_until("OK\r\n");
        // The echo ends with the typed \r and the answer begins with \r\n, hence "\r\r\n".
        EXPECT_EQ(answer, "AT+CSQ\r\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
        EXPECT_EQ(signal_level(answer), 15);
    }

    auto worker = open_line();
    for (const char* command : {"AT+CFUN=0", "ATE0", "AT+CMEE=1", "AT+WIND=0", "AT+CMGF=1", "AT+CSDH=1",
                                "AT+WUSS=1", "AT+CSMS=0", "AT+CSCS=\"GSM\"", "AT+CSMP=17,167,0,0"})
        EXPECT_NE(worker->command(command).find("OK"), std::string::npos) << command;

    std::string list = worker->command("AT+CMGL=\"REC UNREAD\"");
    std::vector<int> indexes;
    // "+CMGL: " is 7 characters long, so atoi starts at the index, and searching from at + 1 finds
    // the next entry.
    for (std::size_t at = list.find("+CMGL: "); at != std::string::npos; at = list.find("+CMGL: ", at + 1))
        indexes.push_back(std::atoi(list.c_str() + at + 7));
    ASSERT_EQ(indexes, (std::vector<int>{1, 2}));
    const char* texts[] = {"first", "second"};
    for (int i : indexes) {
        std::string read = worker->command("AT+CMGR=" + std::to_string(i));
        // Cutting the answer at "+CMGR:" makes the first comma found the one after the status.
        auto message = read_like_worker(read.substr(read.find("+CMGR:")), ',');
        ASSERT_TRUE(message) << read;
        EXPECT_EQ(message->sender, "+491510000000" + std::to_string(i));
        EXPECT_EQ(message->date, "24/05/06");
        EXPECT_EQ(message->time, "07:08:09");
        EXPECT_EQ(message->sca, centre);
        EXPECT_EQ(message->text, texts[i - 1]);
        EXPECT_EQ(worker->command("AT+CMGD=" + std::to_string(i)), "\r\nOK\r\n");
    }
    // The messages were deleted one by one above, so this also shows that deleting from an empty
    // store answers OK.
    EXPECT_EQ(worker->command("AT+CMGD=1,4"), "\r\nOK\r\n");
    EXPECT_TRUE(modem->sim().empty());
    EXPECT_EQ(worker->command("AT+CNMI=2,2,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(signal_level(worker->command("AT+CSQ")), 15);

    // The prompt ends without a line end or OK, and the final result comes after the text is
    // closed with Ctrl-Z (\x1a).
    EXPECT_EQ(worker->command("AT+CMGS=" + own_number), "\r\n> ");
    worker->write("TIMESETTINGS_LOOP_BACK_MSG\x1a");
    std::string result = worker->read_until(ends_with_final_result);
    EXPECT_EQ(result, "\r\n+CMGS: 1\r\n\r\nOK\r\n");

    // The loop-back message comes back as a "+CMT" the worker can read.
    std::string notice = worker->read_until("_MSG\r\n");
    auto back = read_like_worker(notice.substr(notice.find("+CMT:")), ' ');
    ASSERT_TRUE(back) << notice;
    EXPECT_EQ(back->sender, own_number);
    EXPECT_EQ(back->text, "TIMESETTINGS_LOOP_BACK_MSG");
    EXPECT_EQ(back->sca, centre);
    // The test gives no time stamp for the looped-back message, so just the width is checked:
    // "24/05/06" and "07:08:09" have 8 characters each.
    EXPECT_EQ(back->date.size(), 8u);
    EXPECT_EQ(back->time.size(), 8u);

    auto sent = modem->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].da, own_number);
    EXPECT_EQ(sent[0].text, "TIMESETTINGS_LOOP_BACK_MSG");
    EXPECT_EQ(sent[0].cscs, "GSM");

    // Every command got exactly one write, and none of them was an error.
    auto events = modem->transcript();
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The AT+CSQ exchanges are left out because the probe typed its command in two pieces,
        // which made the echo a write of its own.
        if (events[i].what != modem_event::kind::rx || events[i].bytes.starts_with("AT+CSQ\r")) continue;
        std::size_t writes = 0;
        // Counts the writes up to the next received entry. A "+CMT:" is a notice the modem sends
        // by itself, not an answer, so it is not counted.
        for (std::size_t j = i + 1; j < events.size() && events[j].what != modem_event::kind::rx; ++j)
            if (events[j].what == modem_event::kind::tx && events[j].bytes.find("+CMT:") == std::string::npos)
                ++writes;
        EXPECT_EQ(writes, 1u) << events[i].line();
    }
    for (const auto& e : events) EXPECT_EQ(e.bytes.find("ERROR"), std::string::npos) << e.line();
}

// Each row runs its before commands on a modem holding one unread message, then compares the
// answer to one more command.
TEST_F(FakeModemTest, AnswersEachCommandByState) {
    struct row {
        std::vector<std::string> before;
        std::string command;
        std::string answer;
    };
    // The short header; the row with AT+CSDH=1 adds the number types, the service centre and the
    // length, 8 for "Hi there".
    const std::string header = "\"REC UNREAD\",\"" + sender + "\",,\"" + stamp + "\"";
    // AT+CFUN=0 and ATZ bring the echo back, and AT+CFUN=0 also ends text mode, so message
    // commands then fail with 302. Reading or listing a message marks it read: after AT+CMGR=1 the
    // list shows "REC READ", and a second list of unread ones is empty.
    const row rows[] = {
        {{}, "AT", "AT\r\r\nOK\r\n"},
        {{"ATE0"}, "at", "\r\nOK\r\n"},
        {{"ATE0", "AT+CFUN=0"}, "AT", "AT\r\r\nOK\r\n"},
        {{"ATE0", "ATZ"}, "AT", "AT\r\r\nOK\r\n"},
        {{"ATE0"}, "AT+FOO", "\r\nERROR\r\n"},
        {{"ATE0"}, "AT+WUSS=1", "\r\nOK\r\n"},
        {{"ATE0"}, "AT+CSMS=0", "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"},
        {{"ATE0"}, "at+csq", "\r\n+CSQ: 15,99\r\n\r\nOK\r\n"},
        {{"ATE0"}, "AT+CCED=0,1", "\r\n+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0,-83,0\r\n\r\nOK\r\n"},
        {{"ATE0"}, "AT+CMGS=+4912345", "\r\n+CMS ERROR: 302\r\n"},
        {{"ATE0", "AT+CMGF=1", "AT+CFUN=0", "ATE0"}, "AT+CMGL", "\r\n+CMS ERROR: 302\r\n"},
        {{"ATE0", "AT+CMGF=1"}, "AT+CMGS=\"+4912345\",145", "\r\n> "},
        {{"ATE0", "AT+CMGF=1"}, "AT+CMGR=1", "\r\n+CMGR: " + header + "\r\nHi there\r\n\r\nOK\r\n"},
        {{"ATE0", "AT+CMGF=1", "AT+CSDH=1"}, "AT+CMGR=1",
         "\r\n+CMGR: " + header + ",145,4,0,0,\"" + centre + "\",145,8\r\nHi there\r\n\r\nOK\r\n"},
        {{"ATE0", "AT+CMGF=1", "AT+CMGR=1"}, "AT+CMGL=\"ALL\"",
         "\r\n+CMGL: 1,\"REC READ\",\"" + sender + "\",,\"" + stamp + "\"\r\nHi there\r\n\r\nOK\r\n"},
        {{"ATE0", "AT+CMGF=1"}, "AT+CMGR=2", "\r\n+CMS ERROR: 321\r\n"},
        {{"ATE0", "AT+CMGF=1", "AT+CSDH=1"}, "AT+CMGL=\"REC UNREAD\"",
         "\r\n+CMGL: 1," + header + ",145,8\r\nHi there\r\n\r\nOK\r\n"},
        {{"ATE0", "AT+CMGF=1", "AT+CMGL"}, "AT+CMGL=\"REC UNREAD\"", "\r\nOK\r\n"},
    };
    for (const row& r : rows) {
        fake_modem_options options;
        options.link_path = (dir.path / "row").string();
        // The previous row's modem is destroyed at the end of its iteration, before this one takes
        // the same link path.
        fake_modem fresh(options);
        fresh.store(sender, "Hi there", "REC UNREAD", stamp);
        // Declared after the modem and therefore destroyed before it, so the line is closed while
        // the modem still exists.
        line_user user(fresh.link_path());
        for (const auto& command : r.before) user.command(command);
        EXPECT_EQ(user.command(r.command), r.answer) << r.command << " after " << r.before.size() << " commands";
    }
}

// Many commands arrive in one write, faster than they are answered. Each must still get its own
// complete answer.
TEST_F(FakeModemTest, AnswersAFloodOneByOne) {
    auto user = open_line();
    user->command("ATE0");
    std::string flood;
    for (int i = 0; i < 200; ++i) flood += "AT+CSQ\r\n";
    user->write(flood);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "\r\n+CSQ: 15,99\r\n\r\nOK\r\n";
    // Reading stops by size, not at an "OK", since 200 of them come: 200 answers of 21 bytes make
    // 4200. The comparison then shows that none was lost or mixed with another.
    EXPECT_EQ(user->read_until([&](const std::string& got) { return got.size() >= expected.size(); }), expected);
}

TEST_F(FakeModemTest, TextEntryEndsByCtrlZEscapeOrHangUp) {
    struct row {
        std::string typed;
        bool hang_up;
        std::string answer;
        submission::ending end;
        std::string text;
    };
    // The literal is split after \xe1 because a hex escape takes every hex digit that follows, and
    // the "e" of the text would be read as one. The line break inside the text must not end the
    // entry.
    const row rows[] = {
        {"Gr\x81\xe1" "e\r\nzwei\x1a", false, "\r\n+CMGS: 1\r\n\r\nOK\r\n", submission::ending::sent,
         "Gr\x81\xe1" "e\r\nzwei"},
        {"never \x1b", false, "\r\nOK\r\n", submission::ending::cancelled, "never "},
        {"part", true, "", submission::ending::hung_up, "part"},
    };
    for (const row& r : rows) {
        fake_modem_options options;
        options.link_path = (dir.path / "row").string();
        fake_modem fresh(options);
        {
            // The inner scope is what hangs up: the line closes when user is destroyed, which for
            // the "part" row happens in the middle of the text.
            line_user user(fresh.link_path());
            for (const char* command : {"ATE0", "AT+CMGF=1", "AT+CSMP=17,167,0,8"}) user.command(command);
            ASSERT_EQ(user.command("AT+CMGS=+4930123"), "\r\n> ");
            user.write(r.typed);
            if (!r.hang_up) {
                EXPECT_EQ(user.read_until(ends_with_final_result), r.answer) << r.text;
            }
        }
        auto entries = fresh.submissions();
        if (r.hang_up) {
            // The modem notices a hang-up in its own time and no answer marks the moment, so the
            // entry has to be waited for. The other rows have already read their final result.
            ASSERT_TRUE(fresh.wait_for([&] { return !fresh.submissions().empty(); }, 5s));
            entries = fresh.submissions();
        }
        ASSERT_EQ(entries.size(), 1u) << r.text;
        EXPECT_EQ(entries[0].end, r.end) << r.text;
        EXPECT_EQ(entries[0].text, r.text);
        EXPECT_EQ(entries[0].da, "+4930123");
        // The 8 is the fourth value of the AT+CSMP command above.
        EXPECT_EQ(entries[0].dcs, 8);
        // submissions() holds cancelled and broken-off entries too, while sent() holds those
        // closed with Ctrl-Z.
        EXPECT_EQ(fresh.sent().size(), r.end == submission::ending::sent ? 1u : 0u);

        // The next user's commands are commands again, not message text.
        line_user next(fresh.link_path());
        // No echo comes back although this user never sent ATE0: the setting belongs to the modem
        // and outlasts the connection.
        EXPECT_EQ(next.command("AT"), "\r\nOK\r\n") << r.text;
    }
}

// Follows one store through listing, reading and deleting, so each answer depends on the steps
// before it.
TEST_F(FakeModemTest, SweepMarksListedMessagesReadAndDeletes) {
    modem->store("+491", "one", "REC UNREAD", stamp);
    modem->store("+492", "two", "REC READ", stamp);
    modem->store("+493", "three", "REC UNREAD", stamp);
    auto user = open_line();
    for (const char* command : {"ATE0", "AT+CMGF=1"}) user->command(command);

    std::string list = user->command("AT+CMGL=\"REC UNREAD\"");
    EXPECT_EQ(list, "\r\n+CMGL: 1,\"REC UNREAD\",\"+491\",,\"" + stamp + "\"\r\none"
                    "\r\n+CMGL: 3,\"REC UNREAD\",\"+493\",,\"" + stamp + "\"\r\nthree\r\n\r\nOK\r\n");
    // The first listing marked 1 and 3 as read, so nothing unread is left.
    EXPECT_EQ(user->command("AT+CMGL=\"REC UNREAD\""), "\r\nOK\r\n");

    EXPECT_EQ(user->command("AT+CMGD=2"), "\r\nOK\r\n");
    EXPECT_EQ(user->command("AT+CMGR=2"), "\r\n+CMS ERROR: 321\r\n");
    modem->store("+494", "four", "REC UNREAD", stamp);  // takes the free index 2
    // With the second value 1 the read messages go, whatever their index: 1 and 3 are deleted,
    // while the new, unread message at 2 stays.
    EXPECT_EQ(user->command("AT+CMGD=1,1"), "\r\nOK\r\n");
    auto left = modem->sim();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].index, 2);
    EXPECT_EQ(left[0].text, "four");
    // With the second value 4 the unread message goes as well.
    EXPECT_EQ(user->command("AT+CMGD=1,4"), "\r\nOK\r\n");
    EXPECT_TRUE(modem->sim().empty());
}

// The second AT+CNMI value decides: 0 stores silently, 1 stores and reports the index, 2 passes
// the message on without storing it.
TEST_F(FakeModemTest, NewMessagesFollowTheNoticeSetting) {
    struct row {
        std::vector<std::string> setup;
        std::string notice;
        std::size_t stored;
    };
    // The last 5 is the length of "hello".
    const std::string long_header = "\r\n+CMT: \"" + sender + "\",,\"" + stamp + "\",145,4,0,0,\"" + centre + "\",145,5";
    const row rows[] = {
        {{"AT+CNMI=2,0,0,0,0"}, "", 1},
        {{"AT+CNMI=2,1,0,0,0"}, "\r\n+CMTI: \"SM\",1\r\n", 1},
        {{"AT+CSDH=1", "AT+CNMI=2,2,0,0,0"}, long_header + "\r\nhello\r\n", 0},
        {{"AT+CNMI=2,2,0,0,0"}, "\r\n+CMT: \"" + sender + "\",,\"" + stamp + "\"\r\nhello\r\n", 0},
    };
    for (const row& r : rows) {
        fake_modem_options options;
        options.link_path = (dir.path / "row").string();
        fake_modem fresh(options);
        line_user user(fresh.link_path());
        user.command("ATE0");
        user.command("AT+CMGF=1");
        for (const auto& command : r.setup) user.command(command);
        // Taken after the set-up, so that the answers to those commands are not counted as
        // notices.
        std::size_t from = fresh.transcript().size();
        fresh.deliver(sender, "hello", stamp);
        // A notice goes out within the delivery when the line is idle.
        EXPECT_EQ(writes_of(fresh, from),
                  r.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.notice})
            << r.setup.back();
        if (!r.notice.empty()) {
            EXPECT_EQ(user.read_until(r.notice), r.notice);
        }
        EXPECT_EQ(fresh.sim().size(), r.stored) << r.setup.back();
    }
}

// A notice in the middle of a command or text would mix with the echo, so the modem holds it back
// until the final result is out. Both waiting states are tried in turn.
TEST_F(FakeModemTest, NoticeWaitsWhileACommandRunsOrTextIsEntered) {
    auto user = open_line();
    for (const char* command : {"AT+CMGF=1", "AT+CNMI=2,2,0,0,0"}) user->command(command);
    const std::string notice = "\r\n+CMT: \"" + sender + "\",,\"" + stamp + "\"\r\nhello\r\n";

    // Echo is on, so the echo shows when the modem has the half-typed command.
    std::size_t from = modem->transcript().size();
    // Without a line end the command stays open, which is the state the delivery has to meet.
    user->write("AT+CS");
    ASSERT_TRUE(modem->wait_for("TX AT+CS", 5s, from));
    modem->deliver(sender, "hello", stamp);
    user->write("Q\r");
    // The three writes are the echo of the first half, the rest of the echo together with the
    // answer, and then the notice.
    ASSERT_TRUE(wait_for_writes(from, 3));
    EXPECT_EQ(writes_since(from),
              (std::vector<std::string>{"AT+CS", "Q\r\r\n+CSQ: 15,99\r\n\r\nOK\r\n", notice}));

    from = modem->transcript().size();
    user->write("AT+CMGS=+4930123\r");
    ASSERT_TRUE(wait_for_writes(from, 1));
    user->write("ab");
    // The echo of "ab" shows that the modem is in text entry before the message is delivered.
    ASSERT_TRUE(wait_for_writes(from, 2));
    modem->deliver(sender, "hello", stamp);
    user->write("\x1a");
    // Echo and prompt, the echoed text, the result and the notice make four. The Ctrl-Z is not
    // echoed.
    ASSERT_TRUE(wait_for_writes(from, 4));
    EXPECT_EQ(writes_since(from), (std::vector<std::string>{"AT+CMGS=+4930123\r\r\n> ", "ab",
                                                            "\r\n+CMGS: 1\r\n\r\nOK\r\n", notice}));
}

// With AT+CNMI=2,1 a looped-back message is stored and reported by index, so it can be checked in
// the store.
TEST_F(FakeModemTest, LoopBackOnlyForTheOwnNumber) {
    auto user = open_line();
    for (const char* command : {"ATE0", "AT+CMGF=1", "AT+CNMI=2,1,0,0,0"}) user->command(command);
    // A number of another subscriber first, then the own number written with blanks.
    for (const char* da : {"+491709999999", "\"+49 170 1112223\""}) {
        user->command(std::string("AT+CMGS=") + da);
        user->write(std::string("to ") + da + "\x1a");
        user->read_until(ends_with_final_result);
    }
    // Index 1 shows that the message to the other number stored nothing. The quotes and blanks do
    // not matter when the number is compared with the modem's own, but the text is kept as typed.
    EXPECT_EQ(user->read_until("\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    auto stored = modem->sim();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].oa, own_number);
    EXPECT_EQ(stored[0].text, "to \"+49 170 1112223\"");
}

}  // namespace

#include "platform/fakemodem/control.h"
#include "platform/fakemodem/fake_modem.h"

#include "support/line_user.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;

const std::string sender = "+4915112345678";
const std::string stamp = "24/05/06,07:08:09+08";
// Stops after the comma behind the sender, so the next field is still open: `full` leaves it empty
// by adding a comma, and the alpha row puts "Operator" there.
const std::string head = "\r\n+CMT: \"" + sender + "\",";
// The last 5 is the length of "hello"; the row with a NUL inside expects 6.
const std::string full = head + ",\"" + stamp + "\",145,4,0,0,\"+447700900100\",145,5\r\nhello\r\n";
const std::string csq = "\r\n+CSQ: 15,99\r\n\r\nOK\r\n";
const std::string ok = "\r\nOK\r\n";
const std::string prompt = "\r\n> ";
const std::string submitted = "\r\n+CMGS: 1\r\n\r\nOK\r\n";

// The fixed time stamp makes the header predictable, so whole notices can be compared byte for
// byte.
void deliver_hello(fake_modem& modem) { modem.deliver(sender, "hello", stamp); }

struct step {
    std::string write;                              // bytes the user writes
    // One string per write, in order; an empty list means the step adds nothing to the expected
    // writes.
    std::vector<std::string> writes;                // what the modem writes for this step
    std::function<void(fake_modem&)> act = {};      // done after the user's bytes
    // Needed where a step expects no write: the wait on the write count is then met at once, and
    // the next step could run before the modem has taken in these bytes.
    std::string wait_line = {};                     // a transcript line to wait for first
};

struct row {
    const char* name;
    std::optional<fault> rule;
    std::vector<step> steps;
};

TEST(FakeModemFaults, EachFaultOnce) {
    const row rows[] = {
        {"error, once", fault{"AT+CSQ", fault_kind::error},
         {{"AT+CSQ\r", {"\r\nERROR\r\n"}}, {"AT+CSQ\r", {csq}}}},
        {"error for ever, prefix in any case", fault{"at+csq", fault_kind::error, 0},
         {{"AT+CSQ\r", {"\r\nERROR\r\n"}}, {"AT+CSQ\r", {"\r\nERROR\r\n"}}}},
        {"+CMS ERROR", fault{"AT+CMGS", fault_kind::cms_error, 1, 500},
         {{"AT+CMGS=+4930\r", {"\r\n+CMS ERROR: 500\r\n"}}}},
        {"+CME ERROR", fault{"AT+CSQ", fault_kind::cme_error, 1, 10}, {{"AT+CSQ\r", {"\r\n+CME ERROR: 10\r\n"}}}},
        {"silent", fault{"AT+CSQ", fault_kind::silent}, {{"AT+CSQ\r", {}}}},
        {"final OK dropped", fault{"AT+CSQ", fault_kind::drop_ok}, {{"AT+CSQ\r", {"\r\n+CSQ: 15,99\r\n"}}}},
        {"delayed answer, next command behind it", fault{"AT+CSQ", fault_kind::delay, 1, 0, 1.0},
         {{"AT+CSQ\rAT\r", {csq, ok}}}},
        {"held answer", fault{"AT+CSQ", fault_kind::hold},
         {{"AT+CSQ\r", {}, {}, "RX AT+CSQ"}, {"", {csq}, [](fake_modem& m) { m.release(); }}}},
        {"no prompt, text entry open", fault{"AT+CMGS", fault_kind::no_prompt},
         {{"AT+CMGS=+4930\r", {}, {}, "RX AT+CMGS"}, {"AT\r\x1a", {submitted}}}},
        {"no answer after Ctrl-Z", fault{"AT+CMGS", fault_kind::no_submit_answer},
         {{"AT+CMGS=+4930\r", {prompt}}, {"hi\x1a", {}, {}, "SMS +4930 hi"}}},
        {"text entry time-out", fault{"AT+CMGS", fault_kind::text_entry_timeout, 1, 0, 1.0},
         {{"AT+CMGS=+4930\r", {prompt}}, {"hi", {}, {}, "UNSENT +4930 hi"}}},
        {"short notice", fault{"+CMT", fault_kind::short_form},
         {{"", {head + ",\"" + stamp + "\"\r\nhello\r\n"}, deliver_hello}}},
        {"empty service centre", fault{"+CMT", fault_kind::empty_sca},
         {{"", {head + ",\"" + stamp + "\",145,4,0,0,\"\",145,5\r\nhello\r\n"}, deliver_hello}}},
        {"no service centre", fault{"+CMT", fault_kind::no_sca},
         {{"", {head + ",\"" + stamp + "\",145,4,0,0,,,5\r\nhello\r\n"}, deliver_hello}}},
        {"broken header", fault{"+CMT", fault_kind::broken_header},
         {{"", {"\r\n+CMT: \"" + sender + "\r\nhello\r\n"}, deliver_hello}}},
        {"alpha field", fault{"+CMT", fault_kind::alpha},
         {{"", {head + "\"Operator\",\"" + stamp + "\",145,4,0,0,\"+447700900100\",145,5\r\nhello\r\n"},
           deliver_hello}}},
        {"NUL inside", fault{"+CMT", fault_kind::nul_bytes},
         {{"", {head + ",\"" + stamp + "\",145,4,0,0,\"+447700900100\",145,6\r\nhe" + std::string(1, '\0') +
                    "llo\r\n"},
           deliver_hello}}},
        {"two notices in one write", fault{"+CMT", fault_kind::double_notice}, {{"", {full + full}, deliver_hello}}},
        {"split over two writes", fault{"+CMT", fault_kind::split, 1, 0, 1.0},
         {{"", {full.substr(0, full.size() / 2), full.substr(full.size() / 2)}, deliver_hello}}},
        {"notice between prompt and result", fault{"+CMT", fault_kind::interleave},
         {{"", {}, deliver_hello}, {"AT+CMGS=+4930\r", {prompt}}, {"x\x1a", {full + submitted}}}},
        {"late result, the notice before it at once", fault{"AT+CMGS", fault_kind::late_result, 1, 0, 1.0},
         {{"", {}, [](fake_modem& m) {
               m.fail({"+CMT", fault_kind::interleave});
               deliver_hello(m);
           }},
          {"AT+CMGS=+4930\r", {prompt}},
          {"x\x1a", {full, submitted}}}},
        {"late refusal", fault{"AT+CMGS", fault_kind::late_result, 1, 500, 1.0},
         {{"AT+CMGS=+4930\r", {prompt}}, {"x\x1a", {"\r\n+CMS ERROR: 500\r\n"}, {}, "REFUSED +4930 x"}}},
        {"several notices in one burst", std::nullopt,
         {{"", {full + full + full}, [](fake_modem& m) {
               sim_message hello;
               hello.oa = sender;
               hello.scts = stamp;
               hello.text = "hello";
               m.deliver_burst({hello, hello, hello});
           }}}},
        {"rule for +CMTI only", fault{"+CMTI", fault_kind::double_notice},
         {{"", {full}, deliver_hello},
          {"", {"\r\n+CMTI: \"SM\",3\r\n\r\n+CMTI: \"SM\",3\r\n"}, [](fake_modem& m) { m.notify_cmti(3); }}}},
        {"late signal answer while idle", std::nullopt,
         {{"", {"\r\n+CSQ: 20,99\r\n"}, [](fake_modem& m) { m.push_raw("\r\n+CSQ: 20,99\r\n"); }}}},
    };
    scratch_dir dir;
    for (const row& r : rows) {
        fake_modem_options options;
        options.link_path = (dir.path / "ttyS0").string();
        fake_modem modem(options);
        line_user user(modem.link_path());
        for (const char* command : {"ATE0", "AT+CMGF=1", "AT+CSDH=1", "AT+CNMI=2,2,0,0,0"}) user.command(command);
        if (r.rule) modem.fail(*r.rule);

        std::size_t from = modem.transcript().size();
        std::vector<std::string> expected;
        for (const step& s : r.steps) {
            if (!s.write.empty()) user.write(s.write);
            if (s.act) s.act(modem);
            if (!s.wait_line.empty()) {
                EXPECT_TRUE(modem.wait_for(s.wait_line, 5s, from)) << r.name;
            }
            expected.insert(expected.end(), s.writes.begin(), s.writes.end());
            modem.wait_for([&] { return writes_of(modem, from).size() >= expected.size(); }, 5s);
        }
        // A plain command afterwards shows the line is back in command mode.
        user.write("AT\r");
        expected.push_back(ok);
        modem.wait_for([&] { return writes_of(modem, from).size() >= expected.size(); }, 5s);
        EXPECT_EQ(writes_of(modem, from), expected) << r.name;
    }
}

TEST(FakeModemFaults, LateResultControlWordTakesSecondsAndAnOptionalCode) {
    std::optional<fault> accepted = parse_fault("AT+CMGS", "late:3");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->kind, fault_kind::late_result);
    EXPECT_EQ(accepted->seconds, 3);
    EXPECT_EQ(accepted->code, 0);
    std::optional<fault> refused = parse_fault("AT+CMGS", "late:2.5:500", "0");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->seconds, 2.5);
    EXPECT_EQ(refused->code, 500);
    EXPECT_EQ(refused->count, 0);
    for (const char* bad : {"late", "late:", "late:x", "late:1:", "late:1:x", "late:1:70000"})
        EXPECT_FALSE(parse_fault("AT+CMGS", bad)) << bad;
}

TEST(FakeModemFaults, SignalSequenceGivesOneValuePerQuery) {
    scratch_dir dir;
    fake_modem_options options;
    options.link_path = (dir.path / "ttyS0").string();
    fake_modem modem(options);
    modem.set_signal_sequence({{99, 99}, {0, 99}, {15, 3}});
    line_user user(modem.link_path());
    user.command("ATE0");
    // Three pairs serve four queries: the last pair, 15,3, stays in force once the sequence is
    // used up.
    for (const char* value : {"99,99", "0,99", "15,3", "15,3"})
        EXPECT_EQ(user.command("AT+CSQ"), std::string("\r\n+CSQ: ") + value + "\r\n\r\nOK\r\n");
    // The value comes back as the last field but one of the answer.
    modem.set_cced(-70);
    EXPECT_EQ(user.command("AT+CCED"), "\r\n+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0,-70,0\r\n\r\nOK\r\n");
}

}  // namespace

// The dial-backup modem and option settings through the configuration channel: init strings
// and the chat script, dial on demand, the link check, the check addresses, the signal monitor's
// command and the peer's WINS server. /bin/cfgmgrd in a sandbox of its own.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "support/named_child.h"

#include "tests/support/polling.h"

#include <gtest/gtest.h>

namespace {

using namespace cfgtest;

// These are the paths the daemon itself reads and writes, so a test can seed a file before a
// request and read the result back after it.
const std::string modem_conf = "/var/config/modem_conf";
const std::string options = "/var/config/options-pppdbk";
const std::string initstrings = "/var/config/mdm_initstrings";
// Holds a replayable line for a stored setting. The line need not be the one that was sent: "set
// pppdbk initstring D" is journalled as a full "modem-init-strings" line.
const std::string journal = "/var/config/buildrun";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

std::string calls_of(const std::string& standin) { return read_file("/var/standin/" + standin + ".calls"); }

// Stored strings and chat script are compared separately because they differ: the file keeps a
// value as sent, while the script escapes it, cuts it to length and leaves out empty ones.
TEST(DialBackupModem, InitStringsMakeTheChatScriptWithEachValueOneQuotedString) {
    daemon_process daemon;
    // initstringx lies outside the five numbered places. The set must keep it where it stands,
    // replace initstring1 in place and append the numbers that are not there yet.
    write_file(initstrings, "initstring1=OLD\ninitstringx=AT+CSCS=\"GSM\"\n");
    write_file(modem_conf, "dialnumber=+4420\"1\\\n");
    // 2 + 58 = 60 characters, longer than the 49 the chat script takes from one string.
    const std::string long_string = "AT" + std::string(58, 'x');
    EXPECT_EQ(request("set pppdbk modem-init-strings ATZ NULL AT\"Q\\ " + long_string + " NULL"), "SUCCESS");
    EXPECT_EQ(read_file(initstrings), "initstring1=ATZ\ninitstringx=AT+CSCS=\"GSM\"\ninitstring2=\n"
                                      "initstring3=AT\"Q\\\ninitstring4=" + long_string + "\ninitstring5=\n");
    // One "OK" line per non-empty value, in file order, so the initstringx line comes between
    // strings 1 and 3, while 2 and 5, sent as NULL, give none. Quotes and backslashes gain a
    // backslash, since a bare quote would end the chat string early. The dial number from
    // modem_conf follows ATDT and is escaped in the same way.
    EXPECT_EQ(read_file("/var/config/chat_file"),
              "\"\" \"AT\"\n"
              "\"OK\" \"ATZ\"\n"
              "\"OK\" \"AT+CSCS=\\\"GSM\\\"\"\n"
              "\"OK\" \"AT\\\"Q\\\\\"\n"
              "\"OK\" \"" + long_string.substr(0, 49) + "\"\n"
              "\"OK\" \"ATDT+4420\\\"1\\\\\"\n"
              "\"CONNECT\"\n");
    // A reply escapes the quote as an HTML entity but leaves the backslash alone; the stored value
    // has neither change.
    EXPECT_EQ(request("get pppdbk modem-init-strings initstring3"), "AT&quot;Q\\");
    EXPECT_EQ(request("get pppdbk modem-init-strings initstring2"), "");
    // A literal NULL in the file reads back as empty too, not just one that came through a set.
    write_file(initstrings, "initstring1=NULL\n");
    EXPECT_EQ(request("get pppdbk modem-init-strings initstring1"), "");

    // A tab inside a value is refused, and so are four values in place of five. The file still
    // holds the NULL row written by hand above, so neither request got as far as writing.
    EXPECT_EQ(request("set pppdbk modem-init-strings AT\tZ NULL NULL NULL NULL"), "ERROR");
    EXPECT_EQ(request("set pppdbk modem-init-strings ATZ NULL NULL NULL"), "ERROR");
    EXPECT_EQ(read_file(initstrings), "initstring1=NULL\n");
}

TEST(DialBackupModem, OlderInitStringFormFillsTheFirstFreePlaceAndJournalsAllFive) {
    daemon_process daemon;
    struct place_case {
        std::string stored;
        std::string file_after, journal_line;
    };
    // The four cases are a free place after the last string, a gap in the middle, no free place,
    // and an empty file. With A, empty, C stored, D takes place 2 and place 3 comes out empty.
    // With five strings stored, D is dropped, yet the reply is SUCCESS and the unchanged five are
    // journalled.
    const place_case cases[] = {
        {"initstring1=A\ninitstring2=B\ninitstring3=C\n",
         "initstring1=A\ninitstring2=B\ninitstring3=C\ninitstring4=D\ninitstring5=\n",
         "set pppdbk modem-init-strings A B C D NULL\n"},
        {"initstring1=A\ninitstring2=\ninitstring3=C\n",
         "initstring1=A\ninitstring2=D\ninitstring3=\ninitstring4=\ninitstring5=\n",
         "set pppdbk modem-init-strings A D NULL NULL NULL\n"},
        {"initstring1=A\ninitstring2=B\ninitstring3=C\ninitstring4=E\ninitstring5=F\n",
         "initstring1=A\ninitstring2=B\ninitstring3=C\ninitstring4=E\ninitstring5=F\n",
         "set pppdbk modem-init-strings A B C E F\n"},
        {"", "initstring1=D\ninitstring2=\ninitstring3=\ninitstring4=\ninitstring5=\n",
         "set pppdbk modem-init-strings D NULL NULL NULL NULL\n"},
    };
    for (const place_case& c : cases) {
        write_file(initstrings, c.stored);
        // Emptied for each case so that the comparison sees the line of this request alone.
        write_file(journal, "");
        EXPECT_EQ(request("set pppdbk initstring D"), "SUCCESS") << c.stored;
        EXPECT_EQ(read_file(initstrings), c.file_after) << c.stored;
        EXPECT_EQ(read_file(journal), c.journal_line) << c.stored;
    }
    // The last case stored D alone, so the older form must have rebuilt the chat script as well.
    EXPECT_NE(read_file("/var/config/chat_file").find("\"OK\" \"D\"\n"), std::string::npos);
}

TEST(DialBackupModem, SignalCommandRestartsTheMonitorAndSimNumberRunsNothing) {
    daemon_process daemon;
    {
        // A child running under the monitor's name takes the kill in its place. The inner scope
        // ends it before a second child of the same name is started below.
        named_child monitor("sigwatch");
        EXPECT_EQ(request("set pppdbk signal_strength_cmd AT+CCED"), "SUCCESS");
        // 128 plus the signal number, so 137 for SIGKILL: the child was killed and did not exit by
        // itself.
        EXPECT_EQ(monitor.end_status(), 128 + SIGKILL);
    }
    named_child monitor("sigwatch");
    EXPECT_EQ(request("set pppdbk sim_number +1555\"0100"), "SUCCESS");
    // Still running after the SIM number was stored, so only the signal command causes a restart
    // here.
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(read_file(modem_conf), "signal_strength_cmd=AT+CCED\nsim_number=+1555\"0100\n");
    EXPECT_EQ(request("get pppdbk signal_strength_cmd"), "AT+CCED");
    EXPECT_EQ(request("get pppdbk sim_number"), "+1555&quot;0100");
    EXPECT_EQ(request("set pppdbk sim_number NULL"), "SUCCESS");
    EXPECT_EQ(request("get pppdbk sim_number"), "");
    EXPECT_EQ(request("set pppdbk sim_number 1 2"), "ERROR");
}

TEST(DialBackupOptions, DemandSwitchesTheOptionAndTheIdleTimeOut) {
    daemon_process daemon;
    write_file(options, "lock\n#demand\nidle 0\n");
    struct step {
        std::string request, reply, options_after, conf_after;
    };
    // Each step starts from the files the one before it left. Disabling puts "idle 0" in the
    // options but keeps idle-timeout=300 in modem_conf; enabling with NULL clears the stored
    // time-out as well. The two refused requests, a malformed number and a missing argument, must
    // leave both files alone.
    const step steps[] = {
        {"set pppdbk demand enable 300", "SUCCESS", "lock\ndemand\nidle 300\n", "dial-on-demand=enable\nidle-timeout=300\n"},
        {"set pppdbk demand disable NULL", "SUCCESS", "lock\n#demand\nidle 0\n", "dial-on-demand=disable\nidle-timeout=300\n"},
        {"set pppdbk demand enable NULL", "SUCCESS", "lock\ndemand\nidle 0\n", "dial-on-demand=enable\nidle-timeout=\n"},
        {"set pppdbk demand enable 3x0", "ERROR", "lock\ndemand\nidle 0\n", "dial-on-demand=enable\nidle-timeout=\n"},
        {"set pppdbk demand enable", "ERROR", "lock\ndemand\nidle 0\n", "dial-on-demand=enable\nidle-timeout=\n"},
    };
    for (const step& s : steps) {
        // Created anew before each step, because a disable removes it. The check below expects it
        // gone after a disable and present after the others, refused ones included.
        write_file("/var/run/wan_linkdown", "");
        EXPECT_EQ(request(s.request), s.reply) << s.request;
        EXPECT_EQ(read_file(options), s.options_after) << s.request;
        EXPECT_EQ(read_file(modem_conf), s.conf_after) << s.request;
        EXPECT_EQ(fs::exists("/var/run/wan_linkdown"), s.request.find("disable") == std::string::npos) << s.request;
    }
    // A set that repeats the stored state and time-out changes nothing.
    EXPECT_EQ(request("set pppdbk demand enable 60"), "SUCCESS");
    // Text the daemon would not write itself: if the repeated request rewrote the options, this
    // line would be lost.
    write_file(options, "by hand\n");
    EXPECT_EQ(request("set pppdbk demand enable 60"), "SUCCESS");
    EXPECT_EQ(read_file(options), "by hand\n");
    EXPECT_EQ(request("get pppdbk demand status"), "checked");
    EXPECT_EQ(request("get pppdbk demand idle-timeout"), "60");
    EXPECT_EQ(request("get pppdbk demand other"), "ERROR");
}

TEST(DialBackupOptions, LinkCheckRestartsOnlyWhileTheLinkIsUp) {
    daemon_process daemon;
    struct check_case {
        std::string state;
        bool link_up;
        bool check_killed, check_started;
    };
    // With the link up, enable kills the running check and starts another, and disable just kills
    // it. With the link down the running check is left alone.
    const check_case cases[] = {
        {"enable", true, true, true},
        {"enable", false, false, false},
        {"disable", true, true, false},
    };
    for (const check_case& c : cases) {
        const std::string sent = "set pppdbk pppcheck " + c.state + " 30 3";
        SCOPED_TRACE(sent + (c.link_up ? " (link up)" : ""));
        // Removes the record of an earlier case, which would otherwise satisfy the wait for a new
        // start at once.
        fs::remove("/var/standin/pppcheck.calls");
        if (c.link_up) {
            write_file("/var/run/ppp_linkup", "");
        } else {
            fs::remove("/var/run/ppp_linkup");
        }
        named_child check("pppcheck");
        EXPECT_EQ(request(sent), "SUCCESS");
        // The settings are stored whether or not the link is up; the link state decides only what
        // happens to the process.
        EXPECT_EQ(read_file(modem_conf), "pppcheck=" + c.state + "\nping-interval=30\nping-count=3\n");
        if (c.check_killed) {
            EXPECT_EQ(check.end_status(), 128 + SIGKILL);
        } else {
            EXPECT_TRUE(check.running());
        }
        if (c.check_started) {
            // The start is awaited because the reply may arrive before the new process has
            // recorded its call. A single empty line is one call without arguments.
            EXPECT_TRUE(polling::wait_until([] { return calls_of("pppcheck") == "\n"; }, 30));
        }
        EXPECT_EQ(request("get pppdbk pppcheck status"), c.state == "enable" ? "checked" : "");
    }
    EXPECT_EQ(request("get pppdbk pppcheck ping-count"), "3");
    EXPECT_EQ(request("set pppdbk pppcheck enable 30"), "ERROR");
}

TEST(DialBackupOptions, CheckAddressesMustDiffer) {
    daemon_process daemon;
    // The comparison works both ways: url2 may not repeat url1, nor url1 repeat url2 once that
    // holds b.example.com. A set of url3 is answered SUCCESS but stores nothing, as the failing
    // get and the two-row file show.
    const std::pair<std::string, std::string> steps[] = {
        {"set pppdbk check-url url1 a.example.com", "SUCCESS"},
        {"set pppdbk check-url url2 a.example.com", "ERROR: Duplicate entry"},
        {"set pppdbk check-url url2 b.example.com", "SUCCESS"},
        {"set pppdbk check-url url1 b.example.com", "ERROR: Duplicate entry"},
        {"set pppdbk check-url url3 c.example.com", "SUCCESS"},
        {"get pppdbk check-url url2", "b.example.com"},
        {"get pppdbk check-url url3", "ERROR"},
        {"set pppdbk check-url url1", "ERROR"},
    };
    for (const auto& [sent, reply] : steps) EXPECT_EQ(request(sent), reply) << sent;
    EXPECT_EQ(read_file("/var/config/pppdbk_urls"), "url1=a.example.com\nurl2=b.example.com\n");
}

TEST(DialBackupOptions, PeerWinsAddsOrRemovesTheOption) {
    daemon_process daemon;
    write_file(options, "lock\n");
    struct step {
        std::string request, reply, options_after, get_reply;
    };
    // Shortened words are accepted, but the get answers SUCCESS only after the full "enable";
    // after "en" it is empty although the option is still in the file. The second enable must not
    // add usepeerwins twice.
    const step steps[] = {
        {"set pppdbk peer-wins enable", "SUCCESS", "lock\nusepeerwins\n", "SUCCESS"},
        {"set pppdbk peer-wins en", "SUCCESS", "lock\nusepeerwins\n", ""},
        {"set pppdbk peer-wins d", "SUCCESS", "lock\n", ""},
        {"set pppdbk peer-wins on", "ERROR", "lock\n", ""},
        {"set pppdbk peer-wins enable x", "ERROR", "lock\n", ""},
    };
    for (const step& s : steps) {
        EXPECT_EQ(request(s.request), s.reply) << s.request;
        EXPECT_EQ(read_file(options), s.options_after) << s.request;
        EXPECT_EQ(request("get pppdbk peer-wins"), s.get_reply) << s.request;
    }
    // Without the options file the switch cannot be applied, and stays as it was.
    fs::remove(options);
    // The last accepted request was "d", so an empty get reply shows that the failed enable was
    // not recorded.
    EXPECT_EQ(request("set pppdbk peer-wins enable"), "ERROR");
    EXPECT_EQ(request("get pppdbk peer-wins"), "");
}

}  // namespace

// The mailer run as the mail script runs it, against an SMTP server of the test on 127.0.0.1.
#include "support/delivery_peers.h"

#include <functional>
#include <gmock/gmock.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace delivery_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Writes all four files afresh, so a test that wants one changed or missing must do that after
// this call. The credentials are there whatever auth says, and the sender has a display name, so
// that the header form and the bare envelope address can be told apart.
void configure(int port, const std::string& auth) {
    write_file("/var/config/admin_email.conf", "host=127.0.0.1\nport=" + std::to_string(port) + "\nauth=" + auth +
                                                   "\nusername=ann\npassword=s3cret\n");
    write_file("/var/config/admin_emailid", "a@x\nb@x\nc@x\n");
    write_file("/var/config/admin_from_emailid", "Unit <me@unit>\n");
    write_file("/var/config/admin_appl_file",
               "Invalid_Web_Login\n{{{\nsubject:Failed login by %s\nbody:From %s\n}}}\n");
}

}  // namespace

TEST(NotifyMail, DialogueWithAuthLoginAndThreeRecipients) {
    // The peer comes before the configuration because its port number goes into the settings file.
    tcp_peer peer(smtp_server());
    configure(peer.port(), "enable");
    program mailer("/bin/notifymail", {"Invalid_Web_Login", "ann", "10.0.0.9"});
    ASSERT_EQ(mailer.wait_exit(), 0);
    // The server records what it read in a thread of its own: let it catch up with the mailer.
    peer.wait_records(11, 10);
    auto lines = peer.records();
    // Eleven records are HELO, three for the login, the sender, three recipients, data, the mail
    // itself and quit.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_THAT(lines[0], StartsWith("HELO "));
    // The login sends user name and password as separate base64 lines: YW5u is ann and czNjcmV0 is
    // s3cret. The mail arrives as one record, left open here and checked below.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
                ElementsAre("auth login\r\n", "YW5u\r\n", "czNjcmV0\r\n", "mail from: me@unit\r\n", "rcpt to: a@x\r\n",
                            "rcpt to: b@x\r\n", "rcpt to: c@x\r\n", "data\r\n", ::testing::_, "quit\r\n"));
    const std::string message = lines[9];
    // The header keeps the sender as configured, while the envelope line above has just the
    // address from inside the brackets.
    EXPECT_THAT(message, StartsWith("From: Unit <me@unit>\r\nTo: a@x,b@x,c@x\r\nSubject: Failed login by ann\r\n"
                                    "Content-Type: text/plain; charset=us-ascii\r\n"));
    EXPECT_THAT(mailer.stderr_text(), Not(HasSubstr("s3cret")));
}

TEST(NotifyMail, NoAuthLoginUnlessEnabled) {
    tcp_peer peer(smtp_server());
    configure(peer.port(), "disable");
    // With no arguments after the event name, each %s of the template is filled with nothing.
    program mailer("/bin/notifymail", {"Invalid_Web_Login"});
    ASSERT_EQ(mailer.wait_exit(), 0);
    peer.wait_records(2, 10);
    auto lines = peer.records();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "mail from: me@unit\r\n");
    EXPECT_THAT(lines[6], HasSubstr("Subject: Failed login by \r\n"));
}

TEST(NotifyMail, RefusedGreetingEndsBeforeHelo) {
    smtp_script script;
    // A 5xx greeting is a refusal, so the mailer has to give up with status 1 before it sends a
    // single line.
    script.greeting = "554 go away\r\n";
    tcp_peer peer(smtp_server(script));
    configure(peer.port(), "disable");
    program mailer("/bin/notifymail", {"Invalid_Web_Login"});
    EXPECT_EQ(mailer.wait_exit(), 1);
    EXPECT_THAT(peer.records(), IsEmpty());
}

TEST(NotifyMail, AServerThatStallsOrClosesEndsTheMailWithTheStepsFailure) {
    struct row {
        const char* name;
        smtp_script script;
        int status;
        const char* failure;  // on standard error
    };
    const std::vector<row> rows = {
        {"never greets", {"", "", 0}, 1, ""},
        {"closes at the sender", {"220 ready\r\n", "mail from", 0}, 1, "mail from failed\n"},
        {"closes at the data", {"220 ready\r\n", "data", 0}, 1, "data failed\n"},
        {"slow but within the wait", {"220 ready\r\n", "", 0.3}, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tcp_peer peer(smtp_server(r.script));
        configure(peer.port(), "disable");
        program mailer("/bin/notifymail", {"Invalid_Web_Login"});
        // The mailer's waits are bounded (scaled well below this test's patience).
        ASSERT_EQ(mailer.wait_exit(20), r.status);
        EXPECT_THAT(mailer.stderr_text(), HasSubstr(r.failure));
        if (r.status == 0) {
            ASSERT_TRUE(peer.wait_records(8, 10));
            EXPECT_EQ(peer.records().back(), "quit\r\n");
        }
    }
}

TEST(NotifyMail, NothingIsSentWithoutTablePortOrRecipient) {
    // One peer serves all rows, so its record list stays empty only if none of the three runs sent
    // anything.
    tcp_peer peer(smtp_server());
    struct row {
        std::string name;
        std::function<void()> change;
        int status;
    } rows[] = {
        {"no event table", [] { unlink("/var/config/admin_appl_file"); }, 0},
        {"no port", [&] { write_file("/var/config/admin_email.conf", "host=127.0.0.1\n"); }, 1},
        {"no recipient", [] { unlink("/var/config/admin_emailid"); }, 1},
    };
    for (const auto& r : rows) {
        // Writing the full set again undoes what the previous row removed; the row's own change
        // must follow, or it would be overwritten. A missing event table ends with status 0,
        // unlike a missing port or recipient, so status 0 alone does not prove that a mail went
        // out.
        configure(peer.port(), "disable");
        r.change();
        program mailer("/bin/notifymail", {"Invalid_Web_Login"});
        EXPECT_EQ(mailer.wait_exit(), r.status) << r.name;
    }
    EXPECT_THAT(peer.records(), IsEmpty());
}

TEST(NotifyMail, ShippedEventTableNamesEachEvent) {
    struct row {
        std::vector<std::string> args;
        std::string subject;
    } rows[] = {
        {{"Invalid_Web_Login", "10.0.0.9", "ann"}, "Subject: Invalid Web Login from 10.0.0.9\r\n"},
        {{"Log_File_Full"}, "Subject: Log File Full\r\n"},
        {{"Wan_Link_Down", "WAN2"}, "Subject: Wan Link Down WAN2\r\n"},
        {{"Invalid_Telnet_Login"}, "Subject: Invalid Telnet Login \r\n"},
    };
    for (const auto& r : rows) {
        tcp_peer peer(smtp_server());
        // configure puts its own one-event table in place, so the table found beforehand is kept
        // and written back. Without this the loop would test the helper's text, and the next round
        // would read that text too.
        const std::string table = read_file("/var/config/admin_appl_file");
        configure(peer.port(), "disable");
        write_file("/var/config/admin_appl_file", table);
        program mailer("/bin/notifymail", r.args);
        ASSERT_EQ(mailer.wait_exit(), 0) << r.args[0];
        peer.wait_records(7, 10);
        ASSERT_GE(peer.records().size(), 7u);
        // Without a login the mail is the seventh record, after HELO, the sender, three recipients
        // and data. An event given without its argument keeps the blank before the empty %s, as in
        // the telnet row.
        EXPECT_THAT(peer.records()[6], HasSubstr(r.subject));
    }
}

// The dial-backup link settings through the configuration channel: /bin/cfgmgrd in a sandbox of
// its own, the link's scripts recording stand-ins and its pppd a child of the test.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"
#include "support/named_child.h"

#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace cfgtest;

// The tests drive the dial-backup commands end to end: one text request goes to the running
// daemon, and its reply is compared with the files, signals and script records it leaves. Most
// start from a known link written by store_link, so that a changed file and an untouched one look
// different. A child named pppd, with its id in the pid file, plays the running link and shows how
// it was ended. Scripts started in the background are read through background_calls_of, which
// waits, and the others through calls_of, which doesn't.
const std::string modem_conf = "/var/config/modem_conf";
const std::string options = "/var/config/options-pppdbk";
const std::string pap = "/var/config/pap-secrets";
const std::string chap = "/var/config/chap-secrets";
const std::string pid_file = "/var/run/ppp-pppdbk.pid";
const std::string journal = "/var/config/buildrun";

// These values differ from the ones the enable requests send (115200 against 57600, 5550000
// against 5551234), so a comparison tells a rewritten file from one left alone.
const std::string stored_conf =
    "pppdbk_status=disable\nuser=olduser\npassword=oldpass\nbaudrate=115200\nlocalip_status=enable\n"
    "localip=10.9.9.9\ndialnumber=5550000\n";
// Speed, address and user repeat what the configuration holds, with a colon after the address. The
// remaining lines belong to other settings and have to survive a rewrite in their places.
const std::string stored_options = "/dev/ttyS0\n115200\n10.9.9.9:\nuser olduser\n#demand\nidle 0\nlock\n";
// Fields are separated by tabs and the last one is empty. The second account isn't the link's, so
// it shows that a change of user leaves foreign lines alone.
const std::string stored_secrets = "olduser\t*\toldpass\t\nother\t*\tkeep\t\n";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

std::string calls_of(const std::string& standin) { return read_file("/var/standin/" + standin + ".calls"); }

// The record of a stand-in that was started in the background, once it is there.
std::string background_calls_of(const std::string& standin) {
    // The result of the wait is dropped on purpose of the caller's check: after a time-out the
    // record is still empty, and the comparison there fails.
    polling::wait_until([&] { return !calls_of(standin).empty(); }, 30);
    return calls_of(standin);
}

void forget_calls() {
    // Removing a record that doesn't exist is no error, so this can run before any script has been
    // started.
    for (const char* standin : {"dialbackup_init", "pppdbk_init", "ppp_sim_init", "iptBootScript"}) {
        fs::remove(std::string("/var/standin/") + standin + ".calls");
    }
}

// Brings the link's files back to the same start for each pass of a loop. The pid file, the chat
// script and the journal are not reset here, so a test that depends on them has to write or
// compare them itself.
void store_link(const std::string& conf = stored_conf) {
    write_file(modem_conf, conf);
    write_file(options, stored_options);
    write_file(pap, stored_secrets);
    write_file(chap, stored_secrets);
    // One filled and one empty init string: the chat script should get a step for the first and
    // none for the second.
    write_file("/var/config/mdm_initstrings", "initstring1=ATZ\ninitstring2=\n");
    forget_calls();
}

// The tail holds the speed, the address status, the address and the number, in that order. Words
// are split at spaces, so an empty value has to be sent as NULL.
std::string link_request(const std::string& user, const std::string& password, const std::string& tail) {
    return "set pppdbk conf enable " + user + " " + password + " " + tail;
}

TEST(DialBackupLink, StoresTheUserAndRestartsTheLink) {
    daemon_process daemon;
    struct credentials_case {
        std::string user, password;
        // What the configuration keeps can differ from what was sent: NULL becomes an empty value.
        std::string conf_user, conf_password;
        std::string secrets_line;  // the new user's line after the kept one
        std::string options_user;
    };
    // An empty password is written as a pair of quotes in the secrets, so the field still exists.
    // Without a user the password is dropped too: NULL with s3cret stores both values empty and
    // adds no secrets line.
    const credentials_case cases[] = {
        {"bob", "s3cret", "bob", "s3cret", "bob\t*\ts3cret\t\n", "user bob"},
        {"bob", "NULL", "bob", "", "bob\t*\t\"\"\t\n", "user bob"},
        {"NULL", "s3cret", "", "", "", "user \"\""},
    };
    for (const credentials_case& c : cases) {
        SCOPED_TRACE(c.user + " " + c.password);
        // Also clears the records of the pass before; otherwise background_calls_of would return
        // at once with an old call.
        store_link();
        named_child pppd("pppd");
        // The daemon learns the process to stop from this file, so it must hold the child's id
        // before the request is sent.
        write_file(pid_file, std::to_string(pppd.pid()) + "\n");
        EXPECT_EQ(request(link_request(c.user, c.password, "57600 enable 10.1.2.3 5551234")), "SUCCESS");
        EXPECT_EQ(read_file(modem_conf), "pppdbk_status=enable\nuser=" + c.conf_user + "\npassword=" + c.conf_password +
                                             "\nbaudrate=57600\nlocalip_status=enable\nlocalip=10.1.2.3\n"
                                             "dialnumber=5551234\n");
        EXPECT_EQ(read_file(options), "/dev/ttyS0\n57600\n10.1.2.3:\n" + c.options_user + "\n#demand\nidle 0\nlock\n");
        // The old user's line is gone although the new user has another name, the foreign line
        // stays, and the new line comes last.
        EXPECT_EQ(read_file(pap), "other\t*\tkeep\t\n" + c.secrets_line);
        EXPECT_EQ(read_file(chap), "other\t*\tkeep\t\n" + c.secrets_line);
        // ATZ comes from initstring1, the empty initstring2 adds no step, and the number follows
        // ATDT in the dialling step.
        EXPECT_EQ(read_file("/var/config/chat_file"), "\"\" \"AT\"\n\"OK\" \"ATZ\"\n\"OK\" \"ATDT5551234\"\n\"CONNECT\"\n");
        // 128 plus the signal number marks an end by signal, so SIGTERM (15) gives 143. A pppd
        // ended by SIGKILL would fail here.
        EXPECT_EQ(pppd.end_status(), 128 + SIGTERM);
        EXPECT_FALSE(fs::exists(pid_file));
        // A record has one line of arguments per call, so a lone line break means exactly one
        // start without arguments.
        EXPECT_EQ(background_calls_of("dialbackup_init"), "\n");
        EXPECT_EQ(background_calls_of("pppdbk_init"), "\n");
        // The password can be set but not read back: the reply is empty even in the pass that
        // stored s3cret.
        EXPECT_EQ(request("get pppdbk conf password"), "");
    }
}

TEST(DialBackupLink, SecretFilesAreCreatedPrivate) {
    // Nothing is stored beforehand, so the request itself has to create the files and choose their
    // mode.
    daemon_process daemon;
    EXPECT_EQ(request(link_request("bob", "s3cret", "57600 disable NULL 5551234")), "SUCCESS");
    for (const std::string& path : {modem_conf, pap, chap}) {
        struct stat info {};
        // A failed stat ends the test here, since the mode below would then say nothing about the
        // file.
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        // The mask removes the file type bits from the mode. What remains must be read and write
        // for the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    EXPECT_EQ(read_file(pap), "bob\t*\ts3cret\t\n");
}

// Words that pppd would read as more than one word, or that would join its lines, are refused
// before anything is stored or run.
TEST(DialBackupLink, RefusesWordsThatWouldBreakPppdFilesAndChangesNothing) {
    daemon_process daemon;
    // A tab would split a word, a quote or backslash would change how it is read, and a leading #
    // would make the line a comment. The other entries have a speed that isn't a number, a missing
    // number to dial, and a verb this command doesn't take.
    const std::string refused[] = {
        link_request("bob\tnoauth", "pw", "57600 disable NULL 5551234"),
        link_request("bo\"b", "pw", "57600 disable NULL 5551234"),
        link_request("#bob", "pw", "57600 disable NULL 5551234"),
        link_request("bob", "pw\\", "57600 disable NULL 5551234"),
        link_request("bob", "p\tw", "57600 disable NULL 5551234"),
        link_request("bob", "pw", "57600x disable NULL 5551234"),
        link_request("bob", "pw", "57600 disable NULL 555\t1234"),
        link_request("bob", "pw", "57600 disable NULL"),
        "edit pppdbk conf enable bob pw 57600 disable NULL 5551234",
    };
    for (const std::string& sent : refused) {
        // Restored before each request, so a change made by one refused request can't be blamed on
        // the next.
        store_link();
        EXPECT_EQ(request(sent), "ERROR") << sent;
        EXPECT_EQ(read_file(modem_conf), stored_conf) << sent;
        EXPECT_EQ(read_file(options), stored_options) << sent;
        EXPECT_EQ(read_file(pap), stored_secrets) << sent;
    }
}

TEST(DialBackupLink, LocalAddressMustAgreeWithItsStatus) {
    daemon_process daemon;
    struct address_case {
        std::string status, address, reply;
        std::string options_line, localip;  // ':' line of the options and the stored address after
    };
    const address_case cases[] = {
        {"enable", "NULL", "ERROR", "10.9.9.9:", "10.9.9.9"},
        {"disable", "10.0.0.1", "ERROR", "10.9.9.9:", "10.9.9.9"},
        {"enable", "10.0.0.255", "ERROR", "10.9.9.9:", "10.9.9.9"},
        {"enable", "224.0.0.1", "ERROR", "10.9.9.9:", "10.9.9.9"},
        {"disable", "NULL", "SUCCESS", "0.0.0.0:", "0.0.0.0"},
        {"enable", "10.1.2.3", "SUCCESS", "10.1.2.3:", "10.1.2.3"},
    };
    for (const address_case& c : cases) {
        const std::string sent = link_request("bob", "pw", "57600 " + c.status + " " + c.address + " 5551234");
        store_link();
        EXPECT_EQ(request(sent), c.reply) << sent;
        EXPECT_NE(read_file(options).find("\n" + c.options_line + "\n"), std::string::npos) << sent;
        if (c.reply != "SUCCESS") {
            // A refused address stores nothing of the request.
            EXPECT_EQ(read_file(modem_conf), stored_conf) << sent;
            EXPECT_EQ(read_file(options), stored_options) << sent;
            EXPECT_EQ(read_file(pap), stored_secrets) << sent;
            continue;
        }
        EXPECT_EQ(request("get pppdbk conf localip"), c.status == "disable" ? " " : c.localip) << sent;
        EXPECT_EQ(request("get pppdbk conf baudrate"), "57600") << sent;
        EXPECT_EQ(request("get pppdbk conf localip-status"), c.status == "enable" ? "checked" : " ") << sent;
        EXPECT_EQ(request("get pppdbk conf dialnumber"), "5551234") << sent;
    }
}

TEST(DialBackupLink, DisableStopsTheLinkAndStoresOnlyTheStatus) {
    daemon_process daemon;
    const std::string cron_entries[] = {"/var/cron/cron.minutely/pppdbk_init", "/var/cron/cron.fivemins/pppdbk_init"};
    // Only the first line is exchanged: the rest is taken from its line break onwards. After the
    // disable the file must therefore equal stored_conf exactly.
    const std::string enabled_conf = "pppdbk_status=enable" + stored_conf.substr(stored_conf.find('\n'));
    store_link(enabled_conf);
    // The start script may be listed in either cron directory, and an entry left behind could
    // start the link again after it was disabled.
    for (const std::string& entry : cron_entries) {
        fs::create_directories(fs::path(entry).parent_path());
        write_file(entry, "#!/bin/sh\n");
    }
    named_child pppd("pppd");
    // A start script still at work has no pid file here, and it is ended with SIGKILL, while pppd
    // gets SIGTERM and can close down.
    named_child init_script("pppdbk_init");
    write_file(pid_file, std::to_string(pppd.pid()) + "\n");
    // The words after disable differ from the stored ones, so the unchanged files below show that
    // they are ignored.
    EXPECT_EQ(request("set pppdbk conf disable bob pw 9600 enable 10.1.1.1 999"), "SUCCESS");
    EXPECT_EQ(read_file(modem_conf), stored_conf);
    EXPECT_EQ(read_file(options), stored_options);
    EXPECT_EQ(read_file(pap), stored_secrets);
    for (const std::string& entry : cron_entries) EXPECT_FALSE(fs::exists(entry)) << entry;
    EXPECT_EQ(pppd.end_status(), 128 + SIGTERM);
    EXPECT_EQ(init_script.end_status(), 128 + SIGKILL);
    EXPECT_EQ(calls_of("iptBootScript"), "-i eth0\n");
    EXPECT_EQ(request("get pppdbk conf status"), " ");

    // A pid file without a process id above 1 signals nothing.
    for (const char* pid : {"-1\n", "0\n", "1\n", "none\n"}) {
        forget_calls();
        write_file(pid_file, pid);
        EXPECT_EQ(request("set pppdbk conf disable NULL NULL 9600 disable NULL 999"), "SUCCESS") << pid;
        // The request still succeeds, but iptBootScript isn't run when there was no process to
        // stop.
        EXPECT_EQ(calls_of("iptBootScript"), "") << pid;
    }
}

TEST(DialBackupLink, GetAnswersTheStoredValuesAndTheRunningLinkWhileEnabled) {
    daemon_process daemon;
    // There is no entry for the name server, so dns_from_server has an empty reply while the link
    // is enabled.
    write_file("/var/run/pppdbk.info", "localip=10.64.0.2\nnetmask=255.255.255.255\n");
    struct state_case {
        std::string conf;
        std::vector<std::pair<std::string, std::string>> replies;
    };
    // The names asked for are not the keys of the file: username answers, user is an error. In the
    // second state the running link's values are errors although their file is still there, and
    // the stored address is hidden behind a space.
    const state_case states[] = {
        {"pppdbk_status=enable\nuser=a\"b\npassword=secret\nbaudrate=57600\nlocalip_status=enable\n"
         "localip=10.1.2.3\ndialnumber=55\"5\n",
         {{"status", "checked"}, {"username", "a&quot;b"}, {"password", ""}, {"baudrate", "57600"},
          {"localip-status", "checked"}, {"localip", "10.1.2.3"}, {"dialnumber", "55&quot;5"},
          {"ipaddress", "10.64.0.2"}, {"netmask", "255.255.255.255"}, {"dns_from_server", ""},
          {"user", "ERROR"}}},
        {"pppdbk_status=disable\nlocalip_status=disable\nlocalip=10.1.2.3\n",
         {{"status", " "}, {"localip-status", " "}, {"localip", " "}, {"username", ""},
          {"ipaddress", "ERROR"}, {"netmask", "ERROR"}, {"dns_from_server", "ERROR"}}},
    };
    for (const state_case& s : states) {
        write_file(modem_conf, s.conf);
        for (const auto& [name, reply] : s.replies) {
            EXPECT_EQ(request("get pppdbk conf " + name), reply) << s.conf << name;
        }
    }
    EXPECT_EQ(request("get pppdbk conf status x"), "ERROR");
    // The escaped value is cut before the entity that would not fit its 100 bytes.
    write_file(modem_conf, "dialnumber=" + std::string(20, '"') + "\n");
    // Each quote grows to 6 bytes. 16 of them take 96 bytes and a 17th would need 102, so 4 of the
    // 20 are lost, with no broken entity at the end.
    std::string sixteen_quotes;
    for (int i = 0; i < 16; ++i) sixteen_quotes += "&quot;";
    EXPECT_EQ(request("get pppdbk conf dialnumber"), sixteen_quotes);
}

// The older form is run as the current command, which the journal keeps in its place.
TEST(DialBackupLink, OlderFormIsJournaledAsTheCurrentCommand) {
    daemon_process daemon;
    store_link();
    // The steps build on each other. The second fails for its missing address and the fourth for
    // its missing words.
    const std::pair<std::string, std::string> steps[] = {
        {"set pppdbk enable bob pw 57600 disable NULL 5551234", "SUCCESS"},
        {"set pppdbk enable bob pw 57600 enable NULL 5551234", "ERROR"},
        {"set pppdbk enable bob pw 9600 enable 10.1.2.3 5551234", "SUCCESS"},
        {"set pppdbk enable bob pw 9600 enable", "ERROR"},
    };
    // One entry per step, matched by index. Each is the whole journal: a failed step leaves the
    // last good command, and a later success replaces it instead of adding a line.
    const std::string journal_lines[] = {
        "set pppdbk conf enable bob pw 57600 disable NULL 5551234\n",
        "set pppdbk conf enable bob pw 57600 disable NULL 5551234\n",
        "set pppdbk conf enable bob pw 9600 enable 10.1.2.3 5551234\n",
        "set pppdbk conf enable bob pw 9600 enable 10.1.2.3 5551234\n",
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(request(steps[i].first), steps[i].second) << steps[i].first;
        EXPECT_EQ(read_file(journal), journal_lines[i]) << steps[i].first;
    }
    EXPECT_EQ(request("get pppdbk conf username"), "bob");
    EXPECT_EQ(request("get pppdbk conf localip"), "10.1.2.3");
}

TEST(DialBackupLink, SimInitStringRestartsTheLinkThroughTheSimScript) {
    daemon_process daemon;
    store_link();
    // No pid file has been written yet, and NULL stores an empty value, which the next check finds
    // as a complete line.
    EXPECT_EQ(request("set pppdbk sim-initstring NULL"), "SUCCESS");
    EXPECT_NE(read_file(modem_conf).find("\nsim_initstring=\n"), std::string::npos);
    EXPECT_EQ(request("get pppdbk sim-initstring"), "");

    named_child pppd("pppd");
    write_file(pid_file, std::to_string(pppd.pid()) + "\n");
    EXPECT_EQ(request("set pppdbk sim-initstring AT+CPIN=\"1234\""), "SUCCESS");
    EXPECT_EQ(pppd.end_status(), 128 + SIGTERM);
    // The records were last cleared by store_link, so a single line here also shows that the
    // earlier request with NULL started none of these scripts.
    EXPECT_EQ(background_calls_of("ppp_sim_init"), "\n");
    EXPECT_EQ(background_calls_of("dialbackup_init"), "\n");
    EXPECT_EQ(background_calls_of("pppdbk_init"), "\n");
    EXPECT_EQ(request("get pppdbk sim-initstring"), "AT+CPIN=&quot;1234&quot;");
    // A carriage return ends a modem command, so a value containing one is refused, and the value
    // stored before stays.
    EXPECT_EQ(request("set pppdbk sim-initstring AT\rX"), "ERROR");
    EXPECT_EQ(request("get pppdbk sim-initstring"), "AT+CPIN=&quot;1234&quot;");
}

}  // namespace

// /bin/webform run as the web server runs it (CONTENT_LENGTH and REMOTE_ADDR in the
// environment, the form body on standard input) against the real configuration manager and
// SMS server of the sandbox.
#include "common/cgi_common_api/web_session.h"
#include "common/password_hash.h"
#include "tests/cfgmgrd/support/cfgmgrd_daemon.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/support/child_process.h"
#include "support/fake_daemon.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::exists;
using hub::read_file;
using hub::write_file;

const std::string address_a = "192.168.1.5";
const std::string address_b = "192.168.1.77";
// The command "set ppptrace pppoe enable" changes this file, so the tests use it as proof of
// whether a posted command really ran.
const std::string trace_options = "/var/config/wan1_normal_options";
const std::string start_page = "<meta http-equiv=\"refresh\" content=\"0; url=login.html\">\n";

// The answer of one post from the address; the form program runs through the shell text when
// one is given.
std::string post(const std::string& body, const std::string& remote_address, const std::string& shell_text = "") {
    test_child::child_process webform((shell_text.empty() ? test_child::launch("/bin/webform")
                                                          : test_child::launch("/bin/sh", {"-c", shell_text}))
                                          .named("webform")
                                          .with_env("CONTENT_LENGTH=" + std::to_string(body.size()))
                                          .with_env("REMOTE_ADDR=" + remote_address)
                                          .with_input(body)
                                          .stdout_to(test_child::stream::captured()));
    std::string answer = webform.stdout_to_end();
    webform.wait_exit(60);
    return answer;
}

// An empty alert leaves out the whole alert script, not just its text, so an answer compared with
// an empty alert also proves that no message was shown.
std::string page_answer(const std::string& alert, const std::string& target) {
    std::string text = "<html><head>";
    if (!alert.empty()) text += "<script> alert('" + alert + "') </script>";
    return text + "<script> window.location = '" + target + "'; </script></head><body></body></html>";
}

const std::string header = "Content-type: text/html\n\n";
const std::string refused = header + page_answer("Session expired, Relogin", "/login.html?0");

// The id in /var/run/user_id.
int issued_id() {
    std::string text = read_file("/var/run/user_id");
    // The number is read from offset 3, behind "id=", and ends at the newline: "id=3001\n" gives
    // 3001. Text without the prefix gives 0, which is not a usable session id.
    return text.starts_with("id=") ? std::atoi(text.c_str() + 3) : 0;
}

std::string login_body(const std::string& user, const std::string& password) {
    // The values go in unencoded, so a user or password holding "&", "+" or "%" would change the
    // form. The userid is 0 because no session exists yet.
    return "userName=" + user + "&password=" + password + "&fileName=index.html&userid=0";
}

// Logs the user in from the address; the session id.
int log_in(const std::string& user, const std::string& password, const std::string& address) {
    // The answer is dropped, so a caller that depends on the login checks the returned id.
    post(login_body(user, password), address);
    return issued_id();
}

std::string command_body(int userid, const std::string& page, const std::vector<std::string>& commands) {
    std::string body = "userid=" + std::to_string(userid) + "&fileName=" + page;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::string encoded;
        // Just the blank, "^" and "|" are encoded, which covers the commands used here; an "&"
        // inside a command would end its field early.
        for (char c : commands[i]) encoded += c == ' ' ? std::string("+") : c == '^' ? "%5E" : c == '|' ? "%7C" : std::string(1, c);
        // The first field has no number: three commands are posted as command, command1 and
        // command2.
        body += "&command" + (i == 0 ? std::string() : std::to_string(i)) + "=" + encoded;
    }
    return body;
}

bool traced() { return read_file(trace_options) == "debug\n"; }

// The appliance around the form program: the web root's start page, an empty session file,
// the administrator's hashed password, one SMS user of each level, and the configuration
// manager.
class WebForm : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir("/var/xscale", 0755);
        write_file("/var/xscale/index.html", start_page);
        // The file has to exist because update_session_file_user, which some tests call directly,
        // reports session_no_file instead of creating it.
        write_file(session_file_path, "");
        write_file(admin_password_path, "admin:" + hash_password("Adm1n") + ":\n");
        // Bob's password is stored hashed and carol's in clear, so the logins of the two levels
        // also cover both stored forms.
        write_file(sms_users_path, "bob^|^" + hash_password("b0b") + "^|^Sender^|^\n" +
                                       "carol^|^c4rol^|^Viewer^|^\n");
        // The leading "#" is the off state; traced() is true once the line reads exactly "debug".
        // Each test therefore starts untraced.
        write_file(trace_options, "#debug\n");
        // The reply is not looked at; the request makes one round trip to the configuration
        // manager before the test body posts anything.
        cfgtest::ask_daemon("get nosuch");
    }
    cfgtest::daemon_process config_manager;
};

TEST_F(WebForm, AdministratorLogsIn) {
    // A clear stored password is still accepted; a missing session file is created.
    for (const std::string& stored : {hash_password("Adm1n"), std::string("Adm1n")}) {
        write_file(admin_password_path, "admin:" + stored + ":\n");
        unlink(session_file_path);
        std::string answer = post(login_body("admin", "Adm1n"), address_a);
        std::vector<session_record> sessions = read_sessions(session_file_path);
        ASSERT_EQ(sessions.size(), 1u) << stored;
        EXPECT_EQ(sessions[0].user, "admin");
        EXPECT_EQ(sessions[0].address, address_a);
        EXPECT_GE(sessions[0].id, 1);
        std::string ids = std::to_string(sessions[0].id);
        // Only the login's own answer carries the id; the shared start page does not.
        EXPECT_EQ(answer, header + page_answer("", "/home.html?" + ids + "?" + ids));
        EXPECT_EQ(read_file("/var/run/user_id"), "id=" + ids + "\n");
        EXPECT_EQ(read_file("/var/xscale/index.html"), start_page);
        EXPECT_FALSE(exists("/var/run/tmp_flag"));
    }
}

TEST_F(WebForm, FailedLoginsOpenNoSession) {
    struct test_case {
        std::string user;
        std::string password;
        std::string notified_user;
    };
    const test_case cases[] = {
        {"admin", "adm1n", "admin"},
        {"", "Adm1n", "EMPTY_USER_NAME"},
        {"bob", "Adm1n", "bob"},
        {"admin", "b0b", "admin"},
        {"nobody", "x", "nobody"},
        // A typed name cannot add lines of its own to the notice or the log.
        {"ev%0Ail%0D", "x", "ev_il_"},
    };
    for (const test_case& c : cases) {
        unlink("/var/standin/mail_script.calls");
        EXPECT_EQ(post(login_body(c.user, c.password), address_a),
                  header + page_answer("Authentication Failed, Relogin", "/index.html?0"))
            << c.user;
        EXPECT_EQ(read_sessions(session_file_path).size(), 0u);
        EXPECT_EQ(read_file("/var/xscale/index.html"), "url=\"login.html\"\n");
        EXPECT_TRUE(exists("/var/run/tmp_flag"));
        // The notification names the address and the user, never the password tried.
        EXPECT_EQ(hub::standin_lines("mail_script", "calls"),
                  std::vector<std::string>{"Invalid_Web_Login " + address_a + " " + c.notified_user})
            << c.user;
    }
}

TEST_F(WebForm, FullSessionFileLetsOnlyTheAdministratorIn) {
    session_record displaced;
    for (int i = 1; i <= max_sessions; ++i)
        update_session_file_user(session_file_path, "10.0.0." + std::to_string(i), "u" + std::to_string(i), 0, i,
                                 displaced);
    EXPECT_EQ(post(login_body("bob", "b0b"), address_a),
              header + page_answer("Max users have logged in.", "/index.html?0"));
    EXPECT_EQ(read_file("/var/xscale/index.html"), "url=\"login.html\"\n");
    EXPECT_TRUE(exists("/var/run/tmp_flag"));
    EXPECT_EQ(get_username_for_userid(session_file_path, 1), "u1");

    std::string answer = post(login_body("admin", "Adm1n"), address_a);
    std::string ids = std::to_string(issued_id());
    EXPECT_EQ(answer, header + page_answer("User u1 from 10.0.0.1 will be logged out.", "/home.html?" + ids + "?" + ids));
    EXPECT_EQ(read_file("/var/run/logged_out"), "1\n");
    std::vector<session_record> sessions = read_sessions(session_file_path);
    ASSERT_EQ(sessions.size(), 20u);
    EXPECT_EQ(sessions[0].user, "admin");
    EXPECT_EQ(sessions[0].id, issued_id());
    EXPECT_EQ(sessions[1].user, "u2");
}

// A login whose session record cannot be stored (no room left, as on a full /var) issues no
// id: the id would be refused by every page and post that follows.
TEST_F(WebForm, LoginWhoseSessionCannotBeStoredIssuesNoId) {
    session_record displaced;
    for (int i = 1; i <= 4; ++i)
        update_session_file_user(session_file_path, "10.0.0." + std::to_string(i), "u" + std::to_string(i), 0, i,
                                 displaced);
    write_file("/var/run/user_id", "id=3\n");
    // Files may grow to 512 bytes only: the fifth record (bytes 432-539) does not fit.
    std::string answer = post(login_body("bob", "b0b"), address_a, "trap '' XFSZ; ulimit -f 1; exec /bin/webform");
    EXPECT_EQ(answer, header + page_answer("Session could not be stored, Relogin", "/index.html?0"));
    EXPECT_EQ(read_file("/var/run/user_id"), "id=3\n");
    for (const session_record& record : read_sessions(session_file_path)) EXPECT_NE(record.user, "bob");
}

TEST_F(WebForm, LoginNoticeGoesToTheListener) {
    ASSERT_EQ(mkfifo(login_fifo_path, 0600), 0);
    // The reader must be open before the login, since a notice written without a reader is lost.
    int listener = open(login_fifo_path, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(listener, 0);
    int id = log_in("bob", "b0b", address_a);
    char notice[256] = {};
    // The buffer has room for two notices, so reading 128 bytes shows that the login sent exactly
    // one.
    EXPECT_EQ(read(listener, notice, sizeof notice), 128);
    close(listener);
    EXPECT_EQ(std::string(notice), "login " + std::to_string(id));
}

TEST_F(WebForm, CommandsRunOnlyForALiveSessionFromItsAddress) {
    int id = log_in("admin", "Adm1n", address_a);
    ASSERT_GT(id, 0);
    struct test_case {
        int userid;
        std::string address;
    };
    // In turn: the right id from another address, an unknown id from the right address, id 0, and
    // the negated id. Each must get the same answer as a post without any userid.
    const test_case refusals[] = {{id, address_b}, {id + 1, address_a}, {0, address_a}, {-id, address_a}};
    for (const test_case& c : refusals) {
        EXPECT_EQ(post(command_body(c.userid, "pppoe.html", {"set ppptrace pppoe enable"}), c.address), refused)
            << c.userid << " " << c.address;
        EXPECT_FALSE(traced());
    }
    EXPECT_EQ(post("fileName=pppoe.html&command=set+ppptrace+pppoe+enable", address_a), refused);
    EXPECT_FALSE(traced());

    // The same command with the right id and address goes through, which shows that the refusals
    // above came from the session check and not from the command.
    EXPECT_EQ(post(command_body(id, "pppoe.html", {"set ppptrace pppoe enable"}), address_a),
              header + page_answer("", "/pppoe.html?" + std::to_string(id) + "?" + std::to_string(id)));
    EXPECT_TRUE(traced());
}

TEST_F(WebForm, FailingRepliesBecomeOneAlert) {
    int id = log_in("admin", "Adm1n", address_a);
    std::string ids = std::to_string(id);
    // A forced DDNS update is refused with a message while one runs for the WAN.
    write_file("/var/run/ddns_ip", "WAN1Status=Processing\nWAN2Status=Processing\n");
    // The first and third commands fail and the second still runs, so a failing reply does not
    // stop the rest. The messages are joined by a backslash and an "n", which the script in the
    // page turns into a line break. The page's own "x=1" moves behind the id, giving "?id&x=1?id".
    EXPECT_EQ(post(command_body(id, "ddns.html?x=1", {"set ddns-client WAN1 update", "set ppptrace pppoe enable",
                                                      "set ddns-client WAN2 update"}),
                   address_a),
              header + page_answer("DDNS is already Running\\nDDNS is already Running",
                                   "/ddns.html?" + ids + "&x=1?" + ids));
    EXPECT_TRUE(traced());
}

TEST_F(WebForm, LaterLoginLogsTheEarlierSessionOut) {
    int first = log_in("admin", "Adm1n", address_a);
    std::string answer = post(login_body("admin", "Adm1n"), address_b);
    int second = issued_id();
    std::string ids = std::to_string(second);
    EXPECT_EQ(answer, header + page_answer("admin from " + address_a + " will be logged out.",
                                           "/home.html?" + ids + "?" + ids));
    ASSERT_NE(first, second);
    EXPECT_EQ(read_sessions(session_file_path).size(), 1u);
    EXPECT_EQ(post(command_body(first, "pppoe.html", {"set ppptrace pppoe enable"}), address_a), refused);
    EXPECT_FALSE(traced());
    post(command_body(second, "pppoe.html", {"set ppptrace pppoe enable"}), address_b);
    EXPECT_TRUE(traced());
}

TEST_F(WebForm, SmsUsersGetInButCannotSendAdministratorCommands) {
    for (const std::string& user : {std::string("bob"), std::string("carol")}) {
        int id = log_in(user, user == "bob" ? "b0b" : "c4rol", address_a);
        ASSERT_GT(id, 0) << user;
        EXPECT_EQ(read_file("/var/xscale/index.html"), start_page);
        std::string ids = std::to_string(id);
        EXPECT_EQ(post(command_body(id, "pppoe.html", {"set ppptrace pppoe enable"}), address_a),
                  header + page_answer("Access denied", "/pppoe.html?" + ids + "?" + ids))
            << user;
        EXPECT_FALSE(traced());
    }
}

TEST_F(WebForm, LoginsCompareTheWholeTypedValues) {
    const std::string long_password(45, 'p');
    write_file(admin_password_path, "admin:" + hash_password(long_password) + ":\n");
    EXPECT_GT(log_in("admin", long_password, address_a), 0);
    unlink("/var/run/user_id");
    EXPECT_EQ(log_in("admin", long_password.substr(0, 39), address_a), 0);
    write_file(sms_users_path, std::string(50, 'n') + "^|^pw^|^Sender^|^\n");
    EXPECT_EQ(log_in(std::string(50, 'n'), "pw", address_a), 0);
}

TEST_F(WebForm, SmsUsersSendOnlyTheCommandsOfTheirPages) {
    int id = log_in("bob", "b0b", address_a);
    ASSERT_GT(id, 0);
    std::string ids = std::to_string(id);
    const std::string allowed[] = {"get sms inbox", "get sms-count outbox", "set clean inbox 1",
                                   "set clean outbox 1 bob", "get user-id", "get upgrade-status x"};
    for (const std::string& command : allowed)
        EXPECT_EQ(post(command_body(id, "smsInbox.html", {command}), address_a).find("Access denied"), std::string::npos)
            << command;
    const std::string denied[] = {"get sms inbox extra", "set clean outbox 1 admin", "set clean outbox 1 bob x",
                                  "set ppptrace pppoe enable", "get version firmware", "send-sms /tmp/fileabc"};
    for (const std::string& command : denied)
        EXPECT_EQ(post(command_body(id, "smsInbox.html", {command}), address_a),
                  header + page_answer("Access denied", "/smsInbox.html?" + ids + "?" + ids))
            << command;
    EXPECT_FALSE(traced());
    // Not even the administrator names a request file in a command.
    int admin = log_in("admin", "Adm1n", address_b);
    EXPECT_NE(post(command_body(admin, "home.html", {"send-smsX /tmp/fileabc"}), address_b).find("Access denied"),
              std::string::npos);
}

TEST_F(WebForm, DonePageAnswersTwiceAndEarlyPageOnce) {
    session_record displaced;
    // The session is planted with id 7 instead of logging in, which gives fixed ids to compare
    // with.
    update_session_file_user(session_file_path, address_a, "admin", 0, 7, displaced);
    write_file("/var/run/ddns_ip", "WAN1Status=Processing\n");
    // The first answer goes out without an alert or an id and the second carries the result of the
    // command; the header is sent once, before both.
    EXPECT_EQ(post(command_body(7, "lbdetails.html", {"set ddns-client WAN1 update"}), address_a),
              header + page_answer("", "/lbdetails.html") +
                  page_answer("DDNS is already Running", "/lbdetails.html?7?7"));
    // This page gets a single answer with no result in it, so the trace file is what shows that
    // the command ran.
    EXPECT_EQ(post(command_body(7, "save_restartLoading.html", {"set ppptrace pppoe enable"}), address_a),
              header + page_answer("", "/save_restartLoading.html?7"));
    EXPECT_TRUE(traced());
}

// The posts that go to the SMS server.
class WebFormSms : public WebForm {
protected:
    void SetUp() override {
        // The base part comes first, so the configuration files are in place before the SMS server
        // starts. A failed start is a fatal failure in SetUp, which keeps the test body from
        // running.
        WebForm::SetUp();
        ASSERT_TRUE(sms_server.start());
    }
    hub::daemon_process sms_server;
};

TEST_F(WebFormSms, SendPageWritesTheRequestOfTheSessionsUser) {
    // The server reads the request into its outbox record for the database.
    hub::unix_listener database("/var/run/SQL_SMS");
    // The group exists: a job naming an unknown group is dropped and leaves no sent item.
    ASSERT_EQ(hub::command("add-sms groups g^|^[null]^|^"), "SUCCESS");
    int id = log_in("bob", "b0b", address_a);
    std::string body = "userid=" + std::to_string(id) +
                       "&fileName=smsSend.html&smsText=Hi%0D%0Athere&smsNumbers=123%5E%7C%5E&smsGroups=g%5E%7C%5E";
    std::string ids = std::to_string(id);
    EXPECT_EQ(post(body, address_a), header + page_answer("", "/smsSend.html?" + ids + "?" + ids));
    // The job is built once the modem worker has reported ready.
    std::optional<std::string> handed = database.receive(10);
    ASSERT_TRUE(handed && handed->starts_with("add ")) << handed.value_or("nothing");
    std::optional<hub::outbox_fields> record = hub::parse_outbox_record(read_file(handed->substr(4, handed->size() - 5)));
    EXPECT_EQ(record, (hub::outbox_fields{",123,g", 0, 0, "Hi\nthere", "bob"}));
}

TEST_F(WebForm, SendRequestTakesItsLayoutWhateverTheFieldOrder) {
    int id = log_in("bob", "b0b", address_a);
    fake_daemon sms_channel(20205);
    sms_channel.serve(2, "");
    std::string body = "userid=" + std::to_string(id) +
                       "&fileName=smsSend.html&smsGroups=g%5E%7C%5E&smsNumbers=1%5E%7C%5E&smsText=old&smsText=new";
    post(body, address_a);
    std::vector<std::string> got = sms_channel.finish();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[1].starts_with("send-sms /tmp/file")) << got[1];
    std::string expected = "bob";
    expected.resize(50, '\0');
    expected += "new";
    expected.resize(210, '\0');
    expected += std::string("NUMBER:\4\0\0\0", 11) + "1^|^" + std::string("GROUP:\4\0\0\0", 10) + "g^|^";
    EXPECT_EQ(read_file(got[1].substr(9)), expected);
}

TEST_F(WebForm, ASendTheSmsServerDoesNotAnswerIsReportedAndLeavesNoRequest) {
    int id = log_in("bob", "b0b", address_a);
    fake_daemon silent(20205);
    silent.serve(2, std::nullopt);
    std::string ids = std::to_string(id);
    std::string body = "userid=" + ids + "&fileName=smsSend.html&smsNumbers=1%5E%7C%5E&smsText=hi";
    EXPECT_EQ(post(body, address_a),
              header + page_answer("The message was not sent",
                                   "/smsSend.html?" + ids + "?" + ids));
    std::vector<std::string> got = silent.finish();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(got[1].substr(9))) << got[1];
}

TEST_F(WebFormSms, SmsUserReadsTheAddressBookButDoesNotImport) {
    int id = log_in("bob", "b0b", address_a);
    std::string ids = std::to_string(id);
    EXPECT_EQ(post(command_body(id, "viewPhoneBook.html?1", {"get-sms total-entries phone_book^|^"}), address_a),
              header + page_answer("", "/viewPhoneBook.html?" + ids + "&1?" + ids));
    EXPECT_EQ(post("userid=" + ids + "&fileName=ieImportfmt.html&csvFilefrm1=Name", address_a),
              header + page_answer("Access denied", "/ieImportfmt.html?" + ids + "?" + ids));
    EXPECT_FALSE(exists("/var/run/csv_frmt.dat"));
    // The refusal joins the command's own message.
    EXPECT_EQ(post(command_body(id, "ieExport.html", {"set ppptrace pppoe enable"}) + "&csvExport=1", address_a),
              header + page_answer("Access denied\\nAccess denied", "/ieExport.html?" + ids + "?" + ids));
    EXPECT_FALSE(exists("/var/run/csv_export"));
}

TEST_F(WebForm, ImportColumnsAreCutAndCheckedBeforeTheyAreWritten) {
    int id = log_in("admin", "Adm1n", address_a);
    std::string ids = std::to_string(id);
    // The SMS server removes the column file when it imports; a stand-in shows it as written.
    fake_daemon sms_channel(20205);
    // The fixture is WebForm and not WebFormSms, so no real SMS server is started that could take
    // these two messages.
    sms_channel.serve(2, "");
    std::string body = "userid=" + ids + "&fileName=ieImportfmt.html&csvFilefrm1=1&csvFilefrm2=1234567&csvFilefrm3=3";
    EXPECT_EQ(post(body, address_a), header + page_answer("", "/ieImporting.html?" + ids + "?" + ids));
    // The length goes first, as the text "7" filled with NULs to six bytes, followed by the seven
    // characters of "CSVFILE".
    EXPECT_EQ(sms_channel.finish(), (std::vector<std::string>{std::string("7\0\0\0\0\0", 6), "CSVFILE"}));
    // One line per column in the order of the fields, each cut to five characters: 1234567 becomes
    // 12345.
    EXPECT_EQ(read_file("/var/run/csv_frmt.dat"), "1\n12345\n3\n");
    EXPECT_TRUE(exists("/var/run/csv_format"));

    // Removed so that its absence after the next post proves that the refused import wrote
    // nothing.
    unlink("/var/run/csv_frmt.dat");
    // %0A decodes to a newline, which would turn one column into two lines of the file, so the
    // whole import is refused.
    body = "userid=" + ids + "&fileName=ieImportfmt.html&csvFilefrm1=1%0A2";
    EXPECT_EQ(post(body, address_a), header + page_answer("Invalid CSV", "/ieImport.html?" + ids + "?" + ids));
    EXPECT_FALSE(exists("/var/run/csv_frmt.dat"));
}

}  // namespace

// The appliance booted as scripts/run boots it, used through its web server as browsers and
// integrators use it: logins, the page gate, posts, the send API and messages through the modem.
#include "common/runner.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"
#include "tests/support/process_view.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

using file_text::read_file;
using polling::wait_until;

const std::string admin_password = "gui-test-secret";
const std::string web = "http://127.0.0.1";
// A client at another address of the loopback network: another host as the unit sees it.
const std::string other_host = "127.0.0.2";

struct answer {
    int status = 0;
    std::string location;
    std::string body;
};

struct request_options {
    std::string form;                  // a POST with this body when set
    std::string from;                  // the client's source address
    std::vector<std::string> headers;  // extra request headers
    std::string max_seconds = "20";    // the client gives up after this long
};

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// One HTTP request through the web server.
answer http(const std::string& path, const request_options& options = {}) {
    std::vector<std::string> argv = {"curl", "-s", "-m", options.max_seconds,
                                     "-D", "/tmp/http_head", "-o", "/tmp/http_body"};
    if (!options.from.empty()) argv.insert(argv.end(), {"--interface", options.from});
    for (const std::string& h : options.headers) argv.insert(argv.end(), {"-H", h});
    if (!options.form.empty()) {
        // From a file: a body may be longer than one argument can be.
        write_text("/tmp/http_form", options.form);
        argv.insert(argv.end(), {"--data-binary", "@/tmp/http_form"});
    }
    argv.push_back(web + path);
    unlink("/tmp/http_head");
    unlink("/tmp/http_body");
    answer a;
    if (run_command(argv) != 0) return a;
    std::string head = read_file("/tmp/http_head");
    std::smatch m;
    // The last status line counts (a long body is first answered "100 Continue").
    std::regex status_line("(^|\n)HTTP/[0-9.]+ ([0-9]+)");
    for (std::sregex_iterator it(head.begin(), head.end(), status_line), end; it != end; ++it)
        a.status = std::stoi((*it)[2]);
    if (std::regex_search(head, m, std::regex("\nLocation: ([^\r\n]*)"))) a.location = m[1];
    a.body = read_file("/tmp/http_body");
    return a;
}

std::string page(const std::string& path, const std::string& from = "") { return http(path, {"", from, {}}).body; }

std::string post(const std::string& form, const std::string& from = "", std::vector<std::string> headers = {}) {
    return http("/cgi-bin/webform.cgi", {form, from, std::move(headers)}).body;
}

// The form encoding of a value: letters and digits as they are, the rest as %XX.
std::string form_value(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c)) out.push_back(static_cast<char>(c));
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string modem_log() { return read_file("/var/run/fakemodem/ttyS0.log"); }

class WebGui : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SMSROUTER_ADMIN_PASSWORD", admin_password.c_str(), 1);
        boot_ = fork();
        if (boot_ == 0) {
            int null = open("/dev/null", O_RDWR);
            int log = open("/var/log/boot.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, STDIN_FILENO);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execl(SMSROUTER_SOURCE_DIR "/platform/appliance/boot", "boot", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(wait_until([] { return read_file("/var/log/boot.out").find("Leave with") != std::string::npos; }, 60))
            << read_file("/var/log/boot.out");
        ASSERT_NE(read_file("/var/log/boot.out").find("started the web server"), std::string::npos)
            << read_file("/var/log/boot.out");
    }
    void TearDown() override {
        // The web programs' standard error (a sanitizer's findings among it) goes to the
        // server's CGI log, while the HTTP answers still look fine.
        std::string cgi_log = read_file("/var/log/webserver/cgi.log");
        for (const char* finding : {"runtime error", "Sanitizer"})
            EXPECT_EQ(cgi_log.find(finding), std::string::npos) << cgi_log;
        if (boot_ > 0) kill(boot_, SIGTERM);
    }

    // Logs in from the address; the session id the login's answer leads to (empty when none).
    static std::string log_in(const std::string& user, const std::string& password, const std::string& from = "") {
        std::string reply =
            post("fileName=index.html&userName=" + form_value(user) + "&password=" + form_value(password), from);
        std::smatch m;
        if (!std::regex_search(reply, m, std::regex("window.location = '/(home|smsSend)\\.html\\?([0-9]+)\\?"))) return "";
        return m[2];
    }
    static std::string log_in() { return log_in("admin", admin_password); }

    // An SMS user of the unit; its password is kept as typed (still accepted).
    static void add_sms_user(const std::string& name, const std::string& password) {
        write_text("/var/config/user-sms", name + "^|^" + password + "^|^Sender^|^\n");
    }

    pid_t boot_ = -1;
};

TEST_F(WebGui, TheAdministratorLogsInAndTheHomePageIsFilled) {
    EXPECT_NE(page("/").find("url=\"login.html\""), std::string::npos);
    EXPECT_NE(page("/login.html").find("name=\"userName\""), std::string::npos);
    EXPECT_EQ(log_in("admin", "wrong"), "");

    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    std::string home = page("/home.html?" + id);
    EXPECT_NE(home.find("<h1>smsrouter</h1>"), std::string::npos) << home;
    EXPECT_EQ(home.find('~'), std::string::npos) << home;  // every marker replaced
    // The start page, one file for every client, never holds the id.
    EXPECT_EQ(read_file("/var/xscale/index.html").find(id), std::string::npos);
    EXPECT_EQ(page("/", other_host).find(id), std::string::npos);
}

TEST_F(WebGui, TheWebServerComesBackAfterItIsKilledByName) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    run_options quiet;
    quiet.discard_output = true;
    ASSERT_EQ(run_command({"killall", "-9", "boa"}, quiet), 0);
    EXPECT_TRUE(wait_until([&] { return http("/home.html?" + id).status == 200; }, 30));
}

TEST_F(WebGui, PagesAreServedOnlyToTheirSessionsClient) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    // The administrator's own request is the control.
    answer own = http("/smsPhone.html?" + id + "&" + form_value("[null]") + "&1");
    EXPECT_EQ(own.status, 200);
    EXPECT_NE(own.body.find("<h1>Address book</h1>"), std::string::npos) << own.body;

    struct refused_case {
        std::string path;
        std::string from;
    };
    const refused_case refused[] = {
        {"/smsPhone.html?" + id + "&%5Bnull%5D&1", other_host},  // the id from another host
        {"/smsPhone.html?%5Bnull%5D&1", ""},                     // no id
        {"/home.html", ""},
        {"/home.html?12345", ""},  // an id nobody holds
        {"/sntp.html?" + id, other_host},
    };
    for (const refused_case& c : refused) {
        answer a = http(c.path, {"", c.from, {}});
        EXPECT_EQ(a.status, 302) << c.path << " from " << c.from;
        EXPECT_EQ(a.location, "/login.html") << c.path;
        EXPECT_EQ(a.body.find("Address book"), std::string::npos) << c.path;
    }
    EXPECT_EQ(http("/login.html", {"", other_host, {}}).status, 200);
}

TEST_F(WebGui, PostsFromAnotherSiteAreRefusedBeforeAnyCommand) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    auto setting = [&](const std::string& server) {
        return "userid=" + id + "&fileName=sntp.html&command=" +
               form_value("set sntp general " + server + " 30 CET +01:00 enable +60");
    };
    const std::vector<std::string> foreign[] = {
        {"Origin: http://evil.example"},
        {"Origin: null"},
        {"Referer: http://evil.example/page.html"},
        {"Origin: http://evil.example", "Referer: http://127.0.0.1/sntp.html"},
    };
    for (const auto& headers : foreign) {
        answer a = http("/cgi-bin/webform.cgi", {setting("forged.example.org"), "", headers});
        EXPECT_EQ(a.status, 403) << headers[0];
    }
    EXPECT_EQ(read_file("/var/config/buildrun").find("forged.example.org"), std::string::npos);

    // The pages' own posts, with or without the headers, are carried out.
    post(setting("own.example.org"), "", {"Origin: http://127.0.0.1", "Referer: http://127.0.0.1/sntp.html?" + id});
    EXPECT_NE(read_file("/var/config/buildrun").find("own.example.org"), std::string::npos);
    post(setting("plain.example.org"));
    EXPECT_NE(read_file("/var/config/buildrun").find("plain.example.org"), std::string::npos);
}

// A post's body waits in /var/tmp until the form program runs, so its size is bounded: no
// client can fill /var, where the messages and settings live.
TEST_F(WebGui, APostTooLargeForAnyFormIsRefusedUnread) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    const std::string form = "userid=" + id + "&fileName=sntp.html&command=" + form_value("get user-id") + "&smsText=";
    answer large = http("/cgi-bin/webform.cgi", {form + std::string(100 * 1024, 'a'), "", {}});
    EXPECT_EQ(large.status, 200);
    EXPECT_NE(large.body.find("window.location = '/sntp.html?" + id), std::string::npos) << large.body;
    EXPECT_EQ(http("/cgi-bin/webform.cgi", {form + std::string(2 * 1024 * 1024, 'a'), "", {}}).status, 413);
}

// Refused requests add lines to the server's own logs, also from clients without a login:
// the logs stay bounded, and the server writes on into them.
TEST_F(WebGui, TheServersOwnLogsStayBounded) {
    const std::string logs[] = {"/var/log/webserver/error.log", "/var/log/webserver/cgi.log"};
    for (const std::string& log : logs) {
        int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0) << log;
        std::string lines;
        for (int i = 0; i < 20000; ++i) lines += "a refused request, logged\n";
        ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        close(fd);
    }
    EXPECT_TRUE(wait_until(
        [&] {
            for (const std::string& log : logs)
                if (read_file(log).size() > 256 * 1024) return false;
            return true;
        },
        60));
    EXPECT_EQ(http("/cgi-bin/webform.cgi", {std::string(2 * 1024 * 1024, 'a'), "", {}}).status, 413);
    EXPECT_TRUE(wait_until([&] { return read_file(logs[0]).find("413") != std::string::npos; }, 10))
        << read_file(logs[0]);
}

TEST_F(WebGui, ASettingPostedFromItsPageIsStoredShownAndJournaled) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    const std::string command = "set sntp general pool.example.org 30 CET +01:00 enable +60";
    std::string answer = post("userid=" + id + "&fileName=sntp.html&command=" + form_value(command));
    EXPECT_NE(answer.find("window.location = '/sntp.html?" + id), std::string::npos) << answer;
    EXPECT_EQ(answer.find("alert("), std::string::npos) << answer;
    std::string sntp = page("/sntp.html?" + id);
    EXPECT_NE(sntp.find("name=\"server\" value=\"pool.example.org\""), std::string::npos) << sntp;
    EXPECT_NE(sntp.find("name=\"zone\" value=\"CET\""), std::string::npos) << sntp;
    EXPECT_NE(read_file("/var/config/buildrun").find(command), std::string::npos);

    // Without a session the same post changes nothing.
    post("userid=1&fileName=sntp.html&command=" + form_value("set sntp general other.example.org 30 CET +01:00 enable +60"));
    EXPECT_NE(page("/sntp.html?" + id).find("value=\"pool.example.org\""), std::string::npos);
}

TEST_F(WebGui, TwoUsersAtOnceEachSeeTheirOwnSession) {
    add_sms_user("clerk", "clerk-pass");
    // A page of the web root showing whose session the generators see.
    write_text("/var/xscale/whoami.html", "id=~get user-id~;~webscript disp_smssend~\n");
    std::string admin = log_in();
    std::string clerk = log_in("clerk", "clerk-pass", other_host);
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(clerk.empty());
    ASSERT_NE(admin, clerk);
    for (int round = 0; round < 2; ++round) {
        std::string a = page("/whoami.html?" + admin);
        std::string c = page("/whoami.html?" + clerk, other_host);
        EXPECT_NE(a.find("id=" + admin + ";"), std::string::npos) << a;
        EXPECT_NE(a.find("header.js"), std::string::npos) << a;  // the administrator's menu
        EXPECT_NE(c.find("id=" + clerk + ";"), std::string::npos) << c;
        EXPECT_NE(c.find("header_usr.js"), std::string::npos) << c;  // the SMS user's menu
    }
    // Each one's posts go on working.
    EXPECT_EQ(post("userid=" + admin + "&fileName=sntp.html&command=" + form_value("get user-id")).find("alert("),
              std::string::npos);
    EXPECT_EQ(post("userid=" + clerk + "&fileName=smsInbox.html&command=" + form_value("get user-id"), other_host)
                  .find("alert("),
              std::string::npos);
}

TEST_F(WebGui, AnSmsUserGetsNoneOfAnAdministratorPage) {
    add_sms_user("clerk", "clerk-pass");
    write_text("/var/xscale/adminProbe.html",
               "<p>~webscript check_user_level~</p>\n<p>ADMIN ONLY ~get version firmware~</p>\n");
    std::string clerk = log_in("clerk", "clerk-pass");
    ASSERT_FALSE(clerk.empty());
    std::string seen = page("/adminProbe.html?" + clerk);
    EXPECT_NE(seen.find("accessError.html"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("ADMIN ONLY"), std::string::npos) << seen;
    std::string admin = log_in();
    EXPECT_NE(page("/adminProbe.html?" + admin).find("ADMIN ONLY"), std::string::npos);
}

// A message to +4915550177 through the HTTP send API, as an integrator sends it.
answer api(const std::string& user, const std::string& password, const std::string& text,
           const request_options& options = {}) {
    return http("/sendmsg?user=" + user + "&passwd=" + form_value(password) + "&cat=1&to=" +
                    form_value("\"+4915550177\"") + "&text=" + form_value(text),
                options);
}

TEST_F(WebGui, TheSendApiSendsOnlyWhenOnAndForAGoodLogin) {
    // Off (the factory state): nothing is sent, and the answer says so.
    EXPECT_EQ(api("admin", admin_password, "api while off").status, 403);
    write_text("/var/config/api.conf", "api-status=enable\napi-port=81\n");
    answer refused = api("admin", "wrong", "api with a bad login");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "");
    answer sent = api("admin", admin_password, "hello through the api");
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(sent.body, "");
    EXPECT_TRUE(wait_until([] { return modem_log().find("hello through the api") != std::string::npos; }, 60))
        << modem_log();
    EXPECT_NE(modem_log().find("+4915550177"), std::string::npos);
    EXPECT_EQ(modem_log().find("api while off"), std::string::npos);
    EXPECT_EQ(modem_log().find("api with a bad login"), std::string::npos);
    // The message is in the administrator's sent items.
    if (read_file("/var/xscale/smsSent.html").empty())
        write_text("/var/xscale/smsSent.html", "~webscript get_sms_outbox~\n");
    std::string id = log_in();
    std::string items;
    EXPECT_TRUE(wait_until(
        [&] {
            items = page("/smsSent.html?" + id + "&1");
            return items.find("hello through the api") != std::string::npos;
        },
        30))
        << items;
}

// The bytes waiting in the receive queue of the SMS server's request socket (127.0.0.1:20205).
long sms_server_queue() {
    std::string table = read_file("/proc/net/udp");
    std::smatch m;
    std::regex line(" 0100007F:4EED [0-9A-F:]+ [0-9A-F]+ [0-9A-F]+:([0-9A-F]+)");
    if (!std::regex_search(table, m, line)) return -1;
    return std::stol(m[1], nullptr, 16);
}

// A silent SMS server (stopped, its socket still bound): the integrator is told the message was
// not sent, the web lock is free again for the next request, and the server, once it reads
// its requests late, sends nothing of what was answered as not sent.
TEST_F(WebGui, TheSendApiTellsOfASilentSmsServerAndFreesTheWebServer) {
    write_text("/var/config/api.conf", "api-status=enable\napi-port=81\n");
    pid_t hub = process_view::pid_of("smshubd");
    ASSERT_GT(hub, 0);
    ASSERT_EQ(kill(hub, SIGSTOP), 0);
    answer unanswered = api("admin", admin_password, "sent to a silent server");
    EXPECT_EQ(unanswered.status, 503);
    EXPECT_EQ(unanswered.body, "");
    EXPECT_EQ(http("/login.html").status, 200);
    EXPECT_EQ(api("admin", admin_password, "again to a silent server").status, 503);
    // A client that gives up before the unit does; the server answers again only once the unit
    // has handed the request over and given up on it too.
    request_options impatient;
    impatient.max_seconds = "0.2";
    long queued = sms_server_queue();
    EXPECT_EQ(api("admin", admin_password, "left a silent server", impatient).status, 0);
    EXPECT_TRUE(wait_until([&] { return sms_server_queue() > queued; }, 30));
    EXPECT_TRUE(wait_until([] { return process_view::pid_of("pagefill") < 0; }, 30));
    ASSERT_EQ(kill(hub, SIGCONT), 0);

    EXPECT_EQ(api("admin", admin_password, "sent once it answers").status, 200);
    EXPECT_TRUE(wait_until([] { return modem_log().find("sent once it answers") != std::string::npos; }, 60))
        << modem_log();
    EXPECT_EQ(modem_log().find("silent server"), std::string::npos) << modem_log();
}

TEST_F(WebGui, AnIdleSessionEndsAndALogoutEndsItAtOnce) {
    write_text("/var/config/httptimeout", "1");  // one minute, scaled for the test
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    // Used again and again within the time-out, it stays.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(http("/home.html?" + id).status, 200) << i;
        usleep(1000 * 1000);
    }
    // Left idle past it, it is gone: pages and posts are refused.
    usleep(4 * 1000 * 1000);
    EXPECT_EQ(http("/home.html?" + id).status, 302);
    EXPECT_NE(post("userid=" + id + "&fileName=sntp.html&command=" + form_value("get user-id")).find("login.html"),
              std::string::npos);

    std::string again = log_in();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(http("/logout.html?" + again).location, "/login.html");
    EXPECT_EQ(http("/home.html?" + again).status, 302);
}

TEST_F(WebGui, AMessageFromTheSendPageGoesOutThroughTheModem) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    // Sent at once after boot: the job waits until the modem worker has reported ready.
    post("userid=" + id + "&fileName=smsSend.html&smsText=" + form_value("hello from the GUI") +
         "&smsNumbers=" + form_value("+4915550100^|^"));
    // The fake modem's transcript shows the submission and its text.
    EXPECT_TRUE(wait_until(
        [] { return modem_log().find("+4915550100") != std::string::npos && modem_log().find("hello from the GUI") != std::string::npos; },
        60))
        << modem_log();
}

TEST_F(WebGui, AContactAddedOnTheAddressBookPageIsListedThere) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    const std::string add = "add-sms phone_book Ann Smith^|^+4915550111^|^office^|^";
    std::string answer = post("userid=" + id + "&fileName=smsPhone.html&command=" + form_value(add));
    EXPECT_EQ(answer.find("alert("), std::string::npos) << answer;
    std::string book = page("/smsPhone.html?" + id + "&" + form_value("[null]") + "&1");
    EXPECT_NE(book.find("Ann Smith"), std::string::npos) << book;
    EXPECT_NE(book.find("+4915550111"), std::string::npos) << book;
}

TEST_F(WebGui, AMessageTheModemReceivesIsShownInTheInbox) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    // The worker reads the modem once it runs; the fake modem delivers on its control pipe.
    ASSERT_TRUE(wait_until([] { return read_file("/proc/net/udp").find(":4EEA ") != std::string::npos; }, 60));
    run_options quiet;
    quiet.discard_output = true;
    run_shell("echo \"deliver +4915550122 $1\" > /var/run/fakemodem/ttyS0.ctl", {"greetings from afar"}, quiet);
    std::string inbox;
    EXPECT_TRUE(wait_until(
        [&] {
            inbox = page("/smsInbox.html?" + id + "&1");
            return inbox.find("greetings from afar") != std::string::npos;
        },
        60))
        << inbox;
    EXPECT_NE(inbox.find("+4915550122"), std::string::npos) << inbox;
}

}  // namespace

// The appliance booted as scripts/run boots it, used through its web server as a browser uses
// it: the login, a setting, and a message that goes out through the modem.
#include "common/runner.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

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

// The body of one HTTP request through the web server (a POST when a form body is given).
std::string http(const std::string& path, const std::string& form = "") {
    std::vector<std::string> argv = {"curl", "-s", "-m", "20", web + path};
    if (!form.empty()) {
        argv.push_back("--data-raw");
        argv.push_back(form);
    }
    run_options options;
    options.stdout_path = "/tmp/http_answer";
    if (run_command(argv, options) != 0) return "curl failed";
    return read_file("/tmp/http_answer");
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
        if (boot_ > 0) kill(boot_, SIGTERM);
    }

    // Logs in as the administrator; the session id the start page now leads to.
    std::string log_in() {
        http("/cgi-bin/webform.cgi", "fileName=index.html&userName=admin&password=" + form_value(admin_password));
        std::smatch m;
        std::string start = http("/index.html");
        if (!std::regex_search(start, m, std::regex("url=\"home\\.html\\?([0-9]+)\""))) return "";
        return m[1];
    }

    pid_t boot_ = -1;
};

TEST_F(WebGui, TheAdministratorLogsInAndTheHomePageIsFilled) {
    EXPECT_NE(http("/").find("url=\"login.html\""), std::string::npos);
    EXPECT_NE(http("/login.html").find("name=\"userName\""), std::string::npos);

    http("/cgi-bin/webform.cgi", "fileName=index.html&userName=admin&password=wrong");
    EXPECT_NE(http("/index.html").find("url=\"login.html\""), std::string::npos);

    std::string id = log_in();
    ASSERT_FALSE(id.empty()) << http("/index.html");
    std::string home = http("/home.html?" + id);
    EXPECT_NE(home.find("<h1>smsrouter</h1>"), std::string::npos) << home;
    EXPECT_EQ(home.find('~'), std::string::npos) << home;  // every marker replaced
}

TEST_F(WebGui, ASettingPostedFromItsPageIsStoredShownAndJournaled) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    const std::string command = "set sntp general pool.example.org 30 CET +01:00 enable +60";
    std::string answer = http("/cgi-bin/webform.cgi",
                              "userid=" + id + "&fileName=sntp.html&command=" + form_value(command));
    EXPECT_NE(answer.find("window.location = '/sntp.html?" + id), std::string::npos) << answer;
    EXPECT_EQ(answer.find("alert("), std::string::npos) << answer;
    std::string page = http("/sntp.html?" + id);
    EXPECT_NE(page.find("name=\"server\" value=\"pool.example.org\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"zone\" value=\"CET\""), std::string::npos) << page;
    EXPECT_NE(read_file("/var/config/buildrun").find(command), std::string::npos);

    // Without a session the same post changes nothing.
    http("/cgi-bin/webform.cgi", "userid=1&fileName=sntp.html&command=" +
                                     form_value("set sntp general other.example.org 30 CET +01:00 enable +60"));
    EXPECT_NE(http("/sntp.html?" + id).find("value=\"pool.example.org\""), std::string::npos);
}

TEST_F(WebGui, AMessageFromTheSendPageGoesOutThroughTheModem) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    // Sent at once after boot: the job waits until the modem worker has reported ready.
    http("/cgi-bin/webform.cgi", "userid=" + id + "&fileName=smsSend.html&smsText=" + form_value("hello from the GUI") +
                                     "&smsNumbers=" + form_value("+4915550100^|^"));
    // The fake modem's transcript shows the submission and its text.
    EXPECT_TRUE(wait_until(
        [] {
            std::string log = read_file("/var/run/fakemodem/ttyS0.log");
            return log.find("+4915550100") != std::string::npos && log.find("hello from the GUI") != std::string::npos;
        },
        60))
        << read_file("/var/run/fakemodem/ttyS0.log");
}

TEST_F(WebGui, AContactAddedOnTheAddressBookPageIsListedThere) {
    std::string id = log_in();
    ASSERT_FALSE(id.empty());
    const std::string add = "add-sms phone_book Ann Smith^|^+4915550111^|^office^|^";
    std::string answer = http("/cgi-bin/webform.cgi", "userid=" + id + "&fileName=smsPhone.html&command=" + form_value(add));
    EXPECT_EQ(answer.find("alert("), std::string::npos) << answer;
    std::string book = http("/smsPhone.html?" + id + "&" + form_value("[null]") + "&1");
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
            inbox = http("/smsInbox.html?" + id + "&1");
            return inbox.find("greetings from afar") != std::string::npos;
        },
        60))
        << inbox;
    EXPECT_NE(inbox.find("+4915550122"), std::string::npos) << inbox;
}

}  // namespace

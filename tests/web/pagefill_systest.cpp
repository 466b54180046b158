// /bin/pagefill run as the web server runs it: templates of platform/pages in the web root,
// "get" markers answered by the real configuration manager of the sandbox, the model file, and
// the HTTP send API before a stand-in SMS server.
#include "common/cgi_common_api/send_request.h"
#include "common/password_hash.h"
#include "tests/cfgmgrd/support/cfgmgrd_daemon.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/support/child_process.h"
#include "tests/support/full_tmpfs.h"
#include "support/fake_daemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using hub::read_file;
using hub::write_file;

// The standard output of one run with the arguments, which must end with the exit status. The
// waits are bounded, so that a run that hangs fails the test.
std::string run_pagefill(const std::vector<std::string>& args, int exit_status = 0) {
    test_child::child_process pagefill(
        test_child::launch("/bin/pagefill", args).named("pagefill").stdout_to(test_child::stream::captured()));
    std::string text = pagefill.stdout_to_end(30);
    EXPECT_EQ(pagefill.wait_exit(30), exit_status);
    return text;
}

// Copies a template of platform/pages into the web root.
void install_page(const std::string& name) {
    // The result is ignored because the directory may be there already from an earlier call.
    mkdir("/var/xscale", 0755);
    write_file("/var/xscale/" + name, read_file(std::string(SMSROUTER_PAGES_DIR) + "/" + name));
}

TEST(PageFill, CommandLineForms) {
    // Even the usage message goes to the standard output, which is what the web server passes on.
    EXPECT_EQ(run_pagefill({}), "Error: Too few argument(s)\nUsage: pagefill <source.html> [...]\n");
    // This also creates the web root, so the path with the two dots below has a real directory to
    // climb out of.
    install_page("status.html");
    // Only templates of the web root are read.
    EXPECT_EQ(run_pagefill({"/etc/hostname"}), "Unable to open : /etc/hostname");
    // The path starts with the web root but leads out of it, so comparing the beginning alone
    // would let it through.
    EXPECT_EQ(run_pagefill({"/var/xscale/../config/model-number"}),
              "Unable to open : /var/xscale/../config/model-number");
}

TEST(PageFill, GetMarkersAskTheConfigurationManagerWithThePageArguments) {
    cfgtest::daemon_process config_manager;
    // This command goes to the manager before any page is filled; its answer isn't used.
    cfgtest::ask_daemon("get nosuch");
    install_page("trigSms.html");
    // A percent sign marks the two places where the manager's reply goes, one inside a script
    // string and one in plain text.
    const std::string page_of = "<html><body>\n<script language=\"JavaScript\">var trace = \"%\";</script>\n"
                                "<p>Trace % </p>\n</body></html>\n";
    auto filled = [&](const std::string& reply) {
        std::string text = page_of;
        // The search starts from the beginning each time and ends when no percent sign is left, so
        // a reply must not contain one itself.
        for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, reply);
        return text;
    };
    // Without its argument the command lacks a word; with it the manager carries it out.
    EXPECT_EQ(run_pagefill({"/var/xscale/trigSms.html"}), filled("ERROR"));
    // The page's argument is added to the marker's command. The file check after it shows that the
    // manager really carried the command out and didn't just answer.
    EXPECT_EQ(run_pagefill({"/var/xscale/trigSms.html", "enable"}), filled("SUCCESS"));
    EXPECT_EQ(read_file("/var/config/pptp_config"), "debug=enable\n");
    // Two fields are not this page's arguments.
    EXPECT_EQ(run_pagefill({"/var/xscale/trigSms.html", "disable", "2"}), filled("ERROR"));
    // The setting is still enable, so the surplus argument made the whole command fail instead of
    // being dropped with disable carried out.
    EXPECT_EQ(read_file("/var/config/pptp_config"), "debug=enable\n");
}

// Daemons that never answer (their sockets bound and silent): the page still ends, with the
// failure text where their answers would be.
TEST(PageFill, SilentDaemonsDoNotKeepThePageWaiting) {
    fake_daemon config_manager(32000);
    fake_daemon sms_server(20205);
    install_page("trigSms.html");
    std::string page = run_pagefill({"/var/xscale/trigSms.html", "enable"});
    EXPECT_NE(page.find("var trace = \"ERROR\";"), std::string::npos) << page;
    install_page("smsPhone.html");
    page = run_pagefill({"/var/xscale/smsPhone.html", "[null]", "1"});
    EXPECT_NE(page.find("Search is Unsuccessful."), std::string::npos) << page;
}

TEST(PageFill, SectionsAndModelKeywordsFollowTheUnit) {
    install_page("status.html");
    struct row {
        const char* model_number;
        const char* wifi_settings;
        const char* model_line;
        const char* sections;
    };
    // The model number alone decides the number of WAN ports and whether there is a WLAN: the N2
    // unit shows both WANs and the JV units show the WLAN section. The subnet section needs the
    // Wi-Fi setting as well, as the last two rows show with the same model number.
    const row rows[] = {
        {"472-N1-GK-JZ", "", "Model 3 wireless 0 own subnet 0", "<p>WAN</p>\n"},
        {"476-N2", "", "Model 2 wireless 0 own subnet 0", "<p>WAN1 and WAN2</p>\n"},
        {"472-N1-JV", "wifi-ind-subnet=disable\n", "Model 1 wireless 1 own subnet 0", "<p>WAN</p>\n<p>WLAN</p>\n"},
        {"472-N1-JV", "wifi-ind-subnet=enable\n", "Model 1 wireless 1 own subnet 1",
         "<p>WAN</p>\n<p>WLAN</p>\n<p>WLAN subnet</p>\n"},
    };
    for (const row& r : rows) {
        // Both files are written anew for every row, so a Wi-Fi setting of the row before can't
        // linger. The program reads them at the start of its next run.
        write_file("/var/config/model-number", std::string(r.model_number) + "\n");
        write_file("/var/config/wifi_ap_config", r.wifi_settings);
        std::string text = run_pagefill({"/var/xscale/status.html"});
        EXPECT_NE(text.find(std::string("<p>") + r.model_line + "</p>\n"), std::string::npos) << text;
        // The shown sections' own lines, without the marker comments.
        std::string shown;
        std::size_t at = 0;
        // Goes through the page line by line, with at on the start of a line and end on its
        // newline. The model line was checked above and is left out here.
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = text.substr(at, end - at + 1);
            if (line.starts_with("<p>") && !line.starts_with("<p>Model")) shown += line;
        }
        EXPECT_EQ(shown, r.sections) << r.model_number << " " << r.wifi_settings;
    }
}

// A socket on the SMS server's port that never answers; what reached it by the time the run
// ended with the exit status.
std::vector<std::string> sms_port_datagrams_after(const std::vector<std::string>& args, std::string& printed,
                                                  int exit_status = send_api_refused) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(20205);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    printed = run_pagefill(args, exit_status);
    std::vector<std::string> received;
    char buffer[2048];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
        received.emplace_back(buffer, static_cast<std::size_t>(n));
    close(fd);
    return received;
}

class SendApi : public ::testing::Test {
protected:
    void SetUp() override {
        write_file("/var/config/password", "admin:" + hash_password("Adm1n") + ":\n");
        write_file("/var/config/user-sms", "bob^|^" + hash_password("b0b") + "^|^Sender^|^\n" +
                                               "carol^|^" + hash_password("c4 rol&") + "^|^Viewer^|^\n");
        write_file("/var/config/api.conf", "api-port=81\napi-status=enable\n");
    }
};

// The request file of the send API: user, text, then the three lists.
std::string request_file(const std::string& user, const std::string& text, const std::string& numbers) {
    std::string bytes = user;
    bytes.resize(50, '\0');
    std::string padded = text;
    padded.resize(160, '\0');
    bytes += padded;
    auto block = [&](const std::string& tag, const std::string& list) {
        bytes += tag;
        std::int32_t length = static_cast<std::int32_t>(list.size());
        bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        bytes += list;
    };
    block("NUMBER:", numbers);
    block("NAME:", "");
    block("GROUP:", "");
    return bytes;
}

// The files in /tmp whose names the send path uses.
std::vector<std::string> request_files() {
    std::vector<std::string> names;
    test_child::child_process ls(test_child::launch("/bin/sh", {"-c", "ls /tmp | grep '^file' || true"})
                                     .named("ls")
                                     .stdout_to(test_child::stream::captured()));
    std::string text = ls.stdout_to_end();
    ls.wait_exit(10);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(text.substr(at, end - at));
    return names;
}

TEST_F(SendApi, AcceptedRequestsHandARequestFileOfTheirOwnToTheSmsServer) {
    struct test_case {
        std::string query;
        std::string user;
        std::string text;
        std::string numbers;
    };
    const test_case cases[] = {
        {"user=bob&passwd=b0b&cat=4&to=\"0123\"&text=hello", "bob", "hello", "0123^|^"},
        // Form decoding; '+' in "to" is the international prefix; a later field overwrites.
        {"user=carol&passwd=c4+rol%26&cat=4&to=\"+49123\",\"0456\"&text=hi+there%21",
         "carol", "hi there!", "+49123^|^0456^|^"},
        {"user=admin&passwd=Adm1n&to=0123, 0456&text=first&text=x%0D%0Ay", "admin", "x\ny", "0123^|^0456^|^"},
        {"user=admin&passwd=Adm1n&to=1&text=" + std::string(160, 't'), "admin", std::string(160, 't'), "1^|^"},
    };
    for (const test_case& c : cases) {
        fake_daemon sms_server(20205);
        sms_server.serve(2, "OK");
        EXPECT_EQ(run_pagefill({"/sendmsg", c.query}), "");
        std::vector<std::string> received = sms_server.finish();
        ASSERT_EQ(received.size(), 2u) << c.query;
        ASSERT_TRUE(received[1].starts_with("send-sms /tmp/file")) << received[1];
        std::string path = received[1].substr(9);
        EXPECT_EQ(path.size(), 15u) << path;
        EXPECT_EQ(read_file(path), request_file(c.user, c.text, c.numbers)) << c.query;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        unlink(path.c_str());
    }
}

TEST_F(SendApi, RefusedRequestsSendAndWriteNothing) {
    const std::string good = "user=bob&passwd=b0b&cat=4&to=\"0123\"&text=hello";
    const std::string queries[] = {
        "user=bob&passwd=wrong&cat=4&to=\"0123\"&text=hello",
        "user=nobody&passwd=b0b&cat=4&to=\"0123\"&text=hello",
        "user=admin&passwd=b0b&cat=4&to=\"0123\"&text=hello",
        "user=bob&cat=4&to=\"0123\"&text=hello",
        "user=bob&passwd=b0b&text=hello",
        "user=bob&passwd=b0b&to=0123",
        "",
        "user=bob&passwd=b0b&cat=4&to=\"0123\"&text=" + std::string(161, 'a'),
        "user=bob&passwd=b0b&to=\"\",&text=hello",
        "user=bob&passwd=b0b&to=" + std::string(50, '1') + "&text=hello",
        "user=bob&passwd=b0b&to=01%0923&text=hello",
        "user=bob&passwd=b0b&to=0123&text=a%00b",
        "user=" + std::string(50, 'b') + "&passwd=b0b&to=0123&text=hello",
    };
    auto refused = [](const std::string& query) {
        std::string printed;
        EXPECT_TRUE(sms_port_datagrams_after({"/sendmsg", query}, printed).empty()) << query;
        EXPECT_EQ(printed, "") << query;
        EXPECT_TRUE(request_files().empty()) << query;
    };
    for (const std::string& query : queries) refused(query);
    std::string printed;
    EXPECT_TRUE(sms_port_datagrams_after({"/sendmsg"}, printed).empty());
    // The API is on only while "api-status" is exactly "enable".
    for (const std::string conf : {"api-status=disable\n", "api-status=enabled\n", "api-port=81\n"}) {
        write_file("/var/config/api.conf", conf);
        refused(good);
    }
    unlink("/var/config/api.conf");
    refused(good);
}

// The SMS server does not take the request: it ends as not sent and leaves no request file that
// the server could still send when it reads its requests late.
TEST_F(SendApi, ARequestNotTakenEndsAsNotSentAndLeavesNoRequestFile) {
    const std::string good = "user=bob&passwd=b0b&cat=4&to=\"0123\"&text=hello";
    std::string printed;
    std::vector<std::string> received = sms_port_datagrams_after({"/sendmsg", good}, printed, send_api_not_taken);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].starts_with("send-sms /tmp/file")) << received[1];
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(request_files().empty());

    // Refused: the server could store it nowhere.
    {
        fake_daemon refusing(20205);
        refusing.serve(2, "ERROR");
        EXPECT_EQ(run_pagefill({"/sendmsg", good}, send_api_not_taken), "");
        EXPECT_EQ(refusing.finish().size(), 2u);
        EXPECT_TRUE(request_files().empty());
    }

    // Nobody on the port.
    EXPECT_EQ(run_pagefill({"/sendmsg", good}, send_api_not_taken), "");
    EXPECT_TRUE(request_files().empty());

    // No room for the request file: nothing reaches the server.
    {
        full_tmpfs full("/tmp");
        ASSERT_TRUE(full.shrunk());
        full.fill();
        EXPECT_TRUE(sms_port_datagrams_after({"/sendmsg", good}, printed, send_api_not_taken).empty());
        EXPECT_TRUE(request_files().empty());
    }

    // Ended while it waits, as the web server ends a request whose client has gone.
    {
        fake_daemon silent(20205);
        silent.serve(2, std::nullopt);
        test_child::child_process pagefill(test_child::launch("/bin/pagefill", {"/sendmsg", good}).named("pagefill"));
        ASSERT_EQ(silent.finish().size(), 2u);
        pagefill.signal(SIGTERM);
        EXPECT_EQ(pagefill.wait_exit(30), 128 + SIGTERM);
        EXPECT_TRUE(request_files().empty());
    }

    // The server made its job of the file (and removed it) but its answer is lost: taken.
    fake_daemon sms_server(20205);
    sms_server.serve(2, std::nullopt);
    test_child::child_process pagefill(test_child::launch("/bin/pagefill", {"/sendmsg", good})
                                           .named("pagefill")
                                           .with_env("SMSROUTER_TIME_SCALE=0.25"));
    received = sms_server.finish();
    ASSERT_EQ(received.size(), 2u);
    unlink(received[1].substr(9).c_str());
    EXPECT_EQ(pagefill.wait_exit(30), send_api_sent);
}

}  // namespace

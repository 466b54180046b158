// The command client against in-test daemons on loopback ports: what each channel receives and
// what the caller gets back.
#include "common/cgi_common_api/command_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A loopback UDP socket on an ephemeral port standing in for a daemon.
class fake_daemon {
public:
    fake_daemon() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t size = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
    }
    ~fake_daemon() { close(fd_); }
    int port() const { return port_; }

    // Receives count datagrams, then answers the last sender with the reply (when given).
    void serve(int count, std::optional<std::string> reply) {
        thread_ = std::thread([this, count, reply] {
            sockaddr_in from{};
            for (int i = 0; i < count; ++i) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0) return;
                char buffer[4096];
                socklen_t size = sizeof from;
                ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
                received_.emplace_back(buffer, static_cast<std::size_t>(n));
            }
            if (reply) sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        });
    }
    std::vector<std::string> finish() {
        thread_.join();
        return received_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> received_;
};

TEST(CommandClient, RoutesByTheCommandsFirstWord) {
    struct test_case {
        std::string command;
        bool sms;
    };
    const test_case cases[] = {
        {"get-sms phone_book 1^|^", true}, {"add-sms groups g^|^", true},   {"del-sms phone_book", true},
        {"send-sms /tmp/fileAbc123", true}, {"edit-sms groups a^|^", true}, {"sms-modem-reset 1", true},
        {"CSVFILE", true},                 {"CSVEXPORT", true},            {"set-sms-http x", true},
        {"set lan ip 10.0.0.1", false},    {"get sms inbox", false},       {"csvfile", false},
        {" get-sms phone_book", false},    {"", false},
    };
    for (const test_case& c : cases) EXPECT_EQ(is_sms_command(c.command), c.sms) << c.command;
}

TEST(CommandClient, SmsCommandGoesAsLengthThenCommand) {
    struct test_case {
        std::string command;
        std::string length;
        std::string sent;
    };
    const test_case cases[] = {
        {"get-sms phone_book", std::string("18\0\0\0\0", 6), "get-sms phone_book"},
        // The blank marker is closed up: two bytes shorter.
        {"add-sms phone_book Ann*^*Lee^|^1^|^d^|^", std::string("37\0\0\0\0", 6),
         "add-sms phone_book Ann Lee^|^1^|^d^|^"},
    };
    for (const test_case& c : cases) {
        fake_daemon hub;
        hub.serve(2, "SUCCESS");
        std::string reply = cli_set_parameter(c.command, command_ports{.config = 1, .sms = hub.port()});
        std::vector<std::string> got = hub.finish();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], c.length);
        EXPECT_EQ(got[1], c.sent);
        EXPECT_EQ(reply, "SUCCESS");
    }
}

TEST(CommandClient, EmptySmsReplyIsAnEmptyText) {
    fake_daemon hub;
    hub.serve(2, "");
    EXPECT_EQ(cli_set_parameter("CSVFILE", command_ports{.config = 1, .sms = hub.port()}), "");
    hub.finish();
}

TEST(CommandClient, ConfigCommandGoesAsOneFullBuffer) {
    fake_daemon manager;
    std::string answer(1024, '\0');
    answer.replace(0, 13, "ERROR:Invalid");
    manager.serve(1, answer);
    std::string reply = cli_set_parameter("set lan ip 10.0.0.1", command_ports{.config = manager.port(), .sms = 1});
    std::vector<std::string> got = manager.finish();
    ASSERT_EQ(got.size(), 1u);
    std::string expected(1024, '\0');
    expected.replace(0, 19, "set lan ip 10.0.0.1");
    EXPECT_EQ(got[0], expected);
    EXPECT_EQ(reply, "ERROR:Invalid");
}

TEST(CommandClient, NoWaitAnswersSuccessWithoutAReply) {
    fake_daemon manager;
    manager.serve(1, std::nullopt);
    no_wait = 1;
    std::string reply = cli_set_parameter("set factory-reset x", command_ports{.config = manager.port(), .sms = 1});
    no_wait = 0;
    std::vector<std::string> got = manager.finish();
    EXPECT_EQ(reply, "SUCCESS");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 1024u);
}

TEST(CommandClient, LongConfigCommandIsCutToTheBuffer) {
    fake_daemon manager;
    manager.serve(1, std::string("OK"));
    cli_set_parameter(std::string(2000, 'x'), command_ports{.config = manager.port(), .sms = 1});
    std::vector<std::string> got = manager.finish();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(1023, 'x') + '\0');
}

}  // namespace

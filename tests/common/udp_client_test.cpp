#include "common/udp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A loopback UDP server on an ephemeral port that answers each datagram with reply(text) and
// records what it received; it stops on the datagram "stop".
class loopback_server {
public:
    explicit loopback_server(std::function<std::string(const std::string&)> reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 here, so the kernel picks a free port, and getsockname below reads
        // back which one.
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, in the body and not the initialiser list, so that fd_ is bound and the
        // mutex and vectors, declared after thread_, already exist when serve runs.
        thread_ = std::thread([this] { serve(); });
    }
    // recvfrom in serve blocks without a timeout, so a datagram has to wake it. The join comes
    // before fd_ is closed and the members go away, because the thread uses them until it returns.
    ~loopback_server() {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, "stop", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
        thread_.join();
        close(fd_);
    }

    int port() const { return port_; }

    std::vector<std::string> received() {
        // The copy is made under the lock, so the caller can inspect it while serve goes on
        // appending.
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::vector<std::string> sources() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sources_;
    }

private:
    void serve() {
        for (;;) {
            char buffer[4096];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (got < 0) continue;
            std::string text(buffer, static_cast<std::size_t>(got));
            if (text == "stop") return;
            {
                // Recorded before the reply is sent, so a test that holds the reply to a datagram
                // also finds that datagram in the record.
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(text);
                sources_.push_back(inet_ntoa(from.sin_addr));
            }
            std::string answer = reply_(text);
            sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    std::function<std::string(const std::string&)> reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<std::string> sources_;
};

std::string local_address_of(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return inet_ntoa(addr.sin_addr);
}

TEST(UdpClientTest, RequestsGetTheReplyTextCutToTheReplyBuffer) {
    loopback_server server([](const std::string& text) -> std::string {
        if (text == "long") return std::string(1024, 'x');
        // Length 7 sends the NUL and the bytes behind it; the client's result is expected to end
        // at the NUL.
        if (text == "padded") return std::string("OK\0junk", 7);
        return "re:" + text;
    });
    int fd = udp_client_open(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(local_address_of(fd), "127.0.0.1");

    EXPECT_EQ(udp_client_request("get lan ip", fd), "re:get lan ip");
    // Of 1024 bytes sent 1023 come back, and the cut byte does not turn up in the next reply,
    // which is OK.
    EXPECT_EQ(udp_client_request("long", fd), std::string(1023, 'x'));
    EXPECT_EQ(udp_client_request("padded", fd), "OK");
    EXPECT_EQ(server.received(), (std::vector<std::string>{"get lan ip", "long", "padded"}));
    EXPECT_EQ(server.sources(), (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
    close(fd);
}

TEST(UdpClientTest, SendAnswersErrorWithoutWaitingAndFailuresAnswerError) {
    loopback_server server([](const std::string& text) { return "re:" + text; });
    int fd = udp_client_open(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(udp_client_send("set save x", fd), "ERROR");
    // The reply the send left unread is what the next request receives first.
    EXPECT_EQ(udp_client_request("get version x", fd), "re:set save x");
    EXPECT_EQ(udp_client_request("get model x", fd), "re:get version x");
    auto received = server.received();
    // The last reply read belongs to the second datagram, so only two are certain to be recorded
    // by now; the third may still be on its way.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], "set save x");
    EXPECT_EQ(received[1], "get version x");
    close(fd);

    EXPECT_EQ(udp_client_request("get version x", -1), "ERROR");
}

TEST(UdpClientTest, APeerThatIsGoneOrSilentGivesNoReplyInsteadOfAWaitForEver) {
    // A port nobody listens on: the connected socket hears the refusal at once.
    int unused = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(unused, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(unused, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);

    // Bound but never reading: only the time-out ends the wait.
    int fd = udp_client_open(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(udp_client_set_timeout(fd, 0.2));
    EXPECT_EQ(udp_client_exchange("get version x", fd), std::nullopt);
    close(fd);
    close(unused);

    fd = udp_client_open(port);
    EXPECT_EQ(udp_client_exchange("get version x", fd), std::nullopt);
    EXPECT_EQ(udp_client_request("get version x", fd), "ERROR");
    close(fd);

    loopback_server server([](const std::string& text) { return text == "quiet" ? "ERROR" : "re:" + text; });
    fd = udp_client_open(server.port());
    EXPECT_EQ(udp_client_exchange("quiet", fd), std::optional<std::string>("ERROR"));
    close(fd);
}

TEST(UdpClientTest, ConfigRequestSendsTheWholeBufferAndAlwaysEndsTheReply) {
    loopback_server server([](const std::string& text) -> std::string {
        if (text.rfind("get long", 0) == 0) return std::string(1024, 'y');
        std::string reply(1024, '\0');
        std::memcpy(reply.data(), "SUCCESS", 7);
        return reply;
    });
    std::array<char, config_request_size> buffer{};
    std::memcpy(buffer.data(), "set lan ip 10.0.0.1", 19);
    EXPECT_STREQ(send_config_request_to(buffer, server.port()), "SUCCESS");

    // The new command is shorter than the one before (8 bytes against 19), so without the fill the
    // old tail would follow it.
    buffer.fill('\0');
    std::memcpy(buffer.data(), "get long", 8);
    EXPECT_EQ(std::strlen(send_config_request_to(buffer, server.port())), 1023u);

    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size(), config_request_size);
    EXPECT_STREQ(received[0].c_str(), "set lan ip 10.0.0.1");
    EXPECT_EQ(server.sources()[0], "127.0.0.1");
}

}  // namespace

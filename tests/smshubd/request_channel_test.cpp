// The two-datagram framing of the command channel, on a socket of an ephemeral loopback port.
#include "sms_client.h"
#include "smshubd/request_channel.h"
#include "smshubd/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Pending lengths expire after 2 s times this scale.
const bool fast_time = setenv("SMSROUTER_TIME_SCALE", "0.25", 1) == 0;

// The fixture binds one nonblocking UDP socket and hands its port to the clients a test creates.
// gtest builds a new fixture object per test, so channel_ starts without pending lengths each
// time.
class RequestChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // If the scale were not set, lengths would live for the full 2 s and the 700 ms sleep in
        // the expiry test would be too short.
        ASSERT_TRUE(fast_time);
        // Port 0 lets the kernel pick a free port, which getsockname reports below.
        fd_ = bind_loopback_udp(0);
        ASSERT_GE(fd_, 0);
        // Several tests read when no complete request is there, and a blocking socket could then
        // hang the test.
        set_nonblocking(fd_);
        sockaddr_in own{};
        socklen_t size = sizeof own;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size);
        port_ = ntohs(own.sin_port);
    }
    void TearDown() override { close(fd_); }

    std::unique_ptr<sms_client> client() { return std::make_unique<sms_client>(port_); }

    // Lets sent datagrams arrive, then reads; at most one request per call, as a pass does.
    std::optional<sms_request> read() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return channel_.read_request(fd_);
    }

    int fd_ = -1;
    int port_ = 0;
    sms_request_channel channel_;
};

struct framing_case {
    const char* name;
    std::string length;   // the first datagram as sent
    std::string command;  // the second
    std::string expected;
};

TEST_F(RequestChannel, TakesTheAnnouncedLengthOfTheCommand) {
    const std::string cmd = "get-sms trigger sms^|^";  // 22 bytes
    // Only six bytes of the length count: "0000119999" is read as "000011", so 11 bytes of the
    // command remain, "get-sms tri". A length that is zero, negative or not a number still pairs
    // with the next datagram and gives a request with an empty command, not a missing request.
    const std::vector<framing_case> cases = {
        {"digits alone", "22", cmd, cmd},
        {"NUL-padded to six bytes", std::string("22\0\0\0\0", 6), cmd, cmd},
        {"six digits, command shorter than announced", "100000", cmd, cmd},
        {"longer command cut to the length", "11", cmd, "get-sms tri"},
        {"only six bytes of a long length field", "0000119999", cmd, "get-sms tri"},
        {"command ends at its first NUL", "22", std::string("get-sms\0trigger", 15), "get-sms"},
        {"zero length", "0", cmd, ""},
        {"no number", "abc", cmd, ""},
        {"negative length", "-3", cmd, ""},
        {"empty command", "5", "", ""},
    };
    for (const auto& c : cases) {
        auto sender = client();
        ASSERT_TRUE(sender->send_raw(c.length));
        ASSERT_TRUE(sender->send_raw(c.command));
        auto request = read();
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ(request->command, c.expected) << c.name;
        EXPECT_EQ(ntohs(request->source.sin_port), sender->local_port()) << c.name;
        // The cases share one channel, so a length left pending here would also disturb the next
        // case.
        EXPECT_EQ(channel_.pending_count(), 0u) << c.name;
    }
}

TEST_F(RequestChannel, ReadsAndDropsAnEmptyDatagramNoRequestWaitsFor) {
    auto sender = client();
    ASSERT_TRUE(sender->send_raw(""));
    // The empty datagram must not be stored as a length, or "4" would be taken as its command and
    // "ping" as a new length.
    EXPECT_FALSE(read());
    ASSERT_TRUE(sender->send_raw("4"));
    ASSERT_TRUE(sender->send_raw("ping"));
    auto request = read();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "ping");
}

TEST_F(RequestChannel, PairsInterleavedClientsBySource) {
    auto a = client();
    auto b = client();
    ASSERT_TRUE(a->send_length(5));
    ASSERT_TRUE(b->send_length(6));
    ASSERT_TRUE(a->send_raw("alpha"));
    ASSERT_TRUE(b->send_raw("bravo!"));
    // The datagrams arrive as 5, 6, alpha, bravo!, so a channel that took the next datagram as the
    // command would give a the command "6".
    auto first = read();
    auto second = read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->command, "alpha");
    EXPECT_EQ(ntohs(first->source.sin_port), a->local_port());
    EXPECT_EQ(second->command, "bravo!");
    EXPECT_EQ(ntohs(second->source.sin_port), b->local_port());

    // The replies go out in reverse order, so each client gets its own text only if the source
    // address decides.
    sms_request_channel::send_reply(fd_, second->source, "to b");
    sms_request_channel::send_reply(fd_, first->source, "to a");
    EXPECT_EQ(a->receive(1), "to a");
    EXPECT_EQ(b->receive(1), "to b");
}

TEST_F(RequestChannel, ALoneLengthNeitherCapturesAnotherRequestNorLasts) {
    auto lone = client();
    auto other = client();
    ASSERT_TRUE(lone->send_length(4));
    ASSERT_TRUE(other->send_length(4));
    ASSERT_TRUE(other->send_raw("mine"));
    auto request = read();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "mine");
    EXPECT_EQ(ntohs(request->source.sin_port), other->local_port());

    // After 2 s (scaled) the lone length is gone: its next datagram is a new length.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The 2 s scale down to 500 ms, which the 700 ms sleep outlasts. Were the length of 4 still
    // pending, "late" would come back as a complete command.
    ASSERT_TRUE(lone->send_raw("late"));
    EXPECT_FALSE(read());
    EXPECT_EQ(channel_.pending_count(), 1u);  // "late" itself, a length below 1
}

TEST_F(RequestChannel, KeepsAtMostSixteenPendingLengthsDroppingTheOldest) {
    std::vector<std::unique_ptr<sms_client>> clients;
    for (int i = 0; i < 17; ++i) {
        clients.push_back(client());
        ASSERT_TRUE(clients.back()->send_length(4));
    }
    // No length completes a request, so one call takes in all seventeen, and the last pushes out
    // that of clients[0].
    EXPECT_FALSE(read());
    EXPECT_EQ(channel_.pending_count(), 16u);
    ASSERT_TRUE(clients[0]->send_raw("1234"));  // its length was dropped: a new length
    EXPECT_FALSE(read());
    // The length of clients[16] is younger than the others from the loop, so it outlives both
    // drops and its command still completes.
    ASSERT_TRUE(clients[16]->send_raw("last"));
    auto request = read();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "last");
}

TEST_F(RequestChannel, RepliesAreCutAt599BytesAndMayBeEmpty) {
    auto sender = client();
    // send_reply is static and takes the destination as an argument, so no request has to be read
    // first.
    sockaddr_in to = loopback_address(sender->local_port());
    sms_request_channel::send_reply(fd_, to, std::string(700, 'x'));
    EXPECT_EQ(sender->receive(1), std::string(599, 'x'));
    sms_request_channel::send_reply(fd_, to, "");
    EXPECT_EQ(sender->receive(1), "");
}

}  // namespace

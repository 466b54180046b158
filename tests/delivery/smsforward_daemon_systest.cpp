// The forwarder daemon in the sandbox: its start rules, notices on 127.0.0.1:30303, posting at
// once or from the forwarding file, and its end, against receive-API peers of the test.
#include "support/delivery_peers.h"

#include "common/byte_codec.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace delivery_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The forwarding file of modem 1, a run of records each led by its length.
constexpr const char* post_file = "/var/run/modemio_sms_post_1";

bool notice_port_bound() { return read_file("/proc/net/udp").find("0100007F:765F") != std::string::npos; }

// A datagram gets no answer, and one sent before the daemon has bound its port is lost. Tests
// therefore start the daemon through start_forwarder and then wait for the effect of a notice.
void notice(const std::string& text) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(30303);
    std::string bytes = text + '\0';
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

// The length counts the body alone, not the integer in front of it.
std::string record(const std::string& body) {
    std::string out;
    append_int32(out, static_cast<std::int32_t>(body.size()));
    return out + body;
}

// The data part of a TCP request (after its header block).
std::string tcp_data(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

void configure(const std::string& main_conf, int port, const std::string& page = "recv") {
    write_file("/var/config/http_server_conf", main_conf);
    write_file("/var/config/http_server_conf_1",
               "hostname=127.0.0.1\nport=" + std::to_string(port) + "\ndefault-page=" + page + "\n");
}

// Returns once the port shows up as bound, so that the caller's first notice finds a receiver.
std::unique_ptr<program> start_forwarder() {
    auto p = std::make_unique<program>("/bin/smsforward");
    EXPECT_TRUE(wait_until(notice_port_bound));
    return p;
}

}  // namespace

TEST(Forwarder, StartEndsOnAStatusOtherThanEnableAndOnATakenPort) {
    write_file("/var/config/http_server_conf", "status=disable\n");
    program off("/bin/smsforward");
    EXPECT_EQ(off.wait_exit(), 1);

    // A configuration with no status line still lets the daemon start, unlike status=disable
    // above.
    write_file("/var/config/http_server_conf", "timeout=0\n");
    auto first = start_forwarder();
    // The first daemon already holds the port, so the bind fails and the port keeps a second copy
    // from running beside it.
    program second("/bin/smsforward");
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_THAT(second.stderr_text(), HasSubstr("Cannot bind port\n"));
    EXPECT_TRUE(first->running());
}

TEST(Forwarder, MessageNoticeIsPostedAtOnceWithoutReadingTheFile) {
    tcp_peer peer(http_server("HTTP/1.1 200 OK\r\n"));
    configure("timeout=0\nprotocol=1\nstatus=enable\n", peer.port());
    // This record waits in the file to show that a message notice posts its own text and leaves
    // the file as it was.
    const std::string waiting = record("+4900^|^d^|^t^|^waiting^|^");
    write_file(post_file, waiting);
    auto forwarder = start_forwarder();

    // The notice for modem 2 goes first: if it were posted, it would be the first record and also
    // raise the final count above 2.
    notice("post-sms-modem 2 +4922^|^21/12/26^|^10:00:00^|^other modem^|^]|[");
    notice("post-sms-modem 1 +4911^|^21/12/26^|^10:00:00^|^hi 100%^|^]|[");
    ASSERT_TRUE(peer.wait_records(1));
    const std::string request = peer.records()[0];
    EXPECT_TRUE(request.starts_with("POST /recv HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"));
    // The text is encoded twice. The percent sign first becomes the XML reference &#37;, whose
    // characters then turn into %26%2337%3B; the plus of the sender becomes %2B.
    EXPECT_THAT(request, HasSubstr("%3CSenderNumber%3E%2B4911%3C%2FSenderNumber%3E%0D%0A"
                                   "%3CMessage%3Ehi%20100%26%2337%3B%3C%2FMessage%3E"));
    EXPECT_EQ(read_file(post_file), waiting);

    // An emptied default page leaves the slash alone.
    notice("set-sms 1 default_page ]NULL[^|^");
    notice("post-sms-modem 1 +4911^|^21/12/26^|^10:00:01^|^again^|^]|[");
    ASSERT_TRUE(peer.wait_records(2));
    EXPECT_TRUE(peer.records()[1].starts_with("POST / HTTP/1.1\r\n"));
    EXPECT_EQ(peer.records().size(), 2u);
}

TEST(Forwarder, PeriodPostsTheFileAtOnceAndOnEveryTick) {
    tcp_peer peer(tcp_server("OK"));
    configure("timeout=0\nprotocol=0\nstatus=enable\n", peer.port());
    write_file(post_file, record("+491^|^d^|^t^|^one^|^"));
    auto forwarder = start_forwarder();

    // Setting a period does two things: it posts what the file already holds and starts the timer
    // for later records.
    notice("set-sms-timer  30^|^");
    ASSERT_TRUE(peer.wait_records(1));
    // Batch data without credentials opens with an empty line, which a single message does not
    // have.
    EXPECT_EQ(tcp_data(peer.records()[0]), "\r\n+491\r\nd\r\nt\r\none\r\n");
    EXPECT_EQ(read_file(post_file), "");

    // Written later, posted by the timer without any further notice.
    write_file(post_file, record("+492^|^d^|^t^|^two^|^"));
    ASSERT_TRUE(peer.wait_records(2));
    EXPECT_EQ(tcp_data(peer.records()[1]), "\r\n+492\r\nd\r\nt\r\ntwo\r\n");
    EXPECT_THAT(forwarder->stderr_text(), HasSubstr("Timer Expired\n"));
    // The peer's record alone does not show that the daemon is done with the file, so the emptying
    // is waited for.
    EXPECT_TRUE(wait_until([] { return read_file(post_file).empty(); }));
}

TEST(Forwarder, DisablingFlushesTheFileAndEnds) {
    tcp_peer peer(tcp_server("OK"));
    configure("timeout=30\nprotocol=0\nstatus=enable\n", peer.port());
    auto forwarder = start_forwarder();
    // The record is written after the start, with the period at 30, so that the flush on disabling
    // is what posts it.
    write_file(post_file, record("+491^|^d^|^t^|^last^|^"));
    notice("set-sms 1 status disable^|^");
    EXPECT_EQ(forwarder->wait_exit(), 1);
    ASSERT_EQ(peer.records().size(), 1u);
    EXPECT_EQ(tcp_data(peer.records()[0]), "\r\n+491\r\nd\r\nt\r\nlast\r\n");
    // The end by notice runs through the SIGTERM path and still gives exit status 1, the same
    // status as a refused start.
    EXPECT_THAT(forwarder->stderr_text(), HasSubstr("Raised Signal-SIGTERM\r\n"));
}

TEST(Forwarder, SilentServersGiveTheTimeOutLines) {
    tcp_peer peer(silent_server());
    configure("timeout=0\nprotocol=1\nstatus=enable\n", peer.port());
    // Replaces the whole file that configure wrote, so host and port have to be repeated beside
    // the credentials. It has to happen before the daemon starts.
    write_file("/var/config/http_server_conf_1", "hostname=127.0.0.1\nport=" + std::to_string(peer.port()) +
                                                      "\nauthentication=1\nusername=ann\npassword=s3cret\n");
    auto forwarder = start_forwarder();

    notice("post-sms-modem 1 +4911^|^d^|^t^|^http^|^]|[");
    const std::string http_line = "HTTP Server to Tolvanexis Qeld\nFAILED:No response from server , Timed out.";
    // The two checks after this one do not wait, so they rely on their lines being out before this
    // failure line.
    EXPECT_TRUE(wait_until([&] { return forwarder->stderr_text().find("faillog: " + http_line) != std::string::npos; }));
    EXPECT_THAT(forwarder->stderr_text(), HasSubstr("livelog: " + http_line));
    EXPECT_THAT(forwarder->stderr_text(), HasSubstr("faillog: FROM:+4911\nDATE:d\nTIME:t\nSMS:http"));

    // The protocol changes in the running daemon; the notices are taken in order, so the next
    // message already goes out by TCP.
    notice("set-sms 1 protocol 0^|^");
    notice("post-sms-modem 1 +4911^|^d^|^t^|^tcp^|^]|[");
    EXPECT_TRUE(wait_until([&] {
        return forwarder->stderr_text().find("faillog: FAILED:No response from server , Timed out.\n") != std::string::npos;
    }));
    EXPECT_THAT(forwarder->stderr_text(), Not(HasSubstr("s3cret")));
    ASSERT_EQ(peer.records().size(), 2u);
    // The peer must get the real password, while the check above keeps it out of the daemon's log.
    EXPECT_THAT(peer.records()[1], HasSubstr("ann\r\ns3cret\r\n"));
}

TEST(Forwarder, AServerThatNeverTakesTheConnectionFailsThePost) {
    configure("timeout=0\nprotocol=1\nstatus=enable\n", unanswered_port());
    auto forwarder = start_forwarder();
    notice("post-sms-modem 1 +4911^|^d^|^t^|^hello^|^]|[");
    EXPECT_TRUE(wait_until([&] {
        return forwarder->stderr_text().find("faillog: FAILED:  Unable to Connect to Server") != std::string::npos;
    }));
}

TEST(Forwarder, AServerThatClosesFailsThePostAndASlowOneIsWaitedFor) {
    struct row {
        const char* name;
        tcp_peer::handler server;
        int protocol;
        const char* failure;  // the failure line, or empty when the post succeeds
    };
    const std::vector<row> rows = {
        {"HTTP closes", closing_server(), 1,
         "faillog: HTTP Server to Tolvanexis Qeld\nFAILED:No response from server , Timed out."},
        {"TCP closes", closing_server(), 0, "faillog: FAILED:  TCP Server Responded with \n"},
        // Below the 30-s and 20-s waits (scaled).
        {"HTTP slow", http_server("HTTP/1.1 200 OK\r\n", 0.3), 1, ""},
        {"TCP slow", tcp_server("OK", 0.3), 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tcp_peer peer(r.server);
        configure("timeout=0\nprotocol=" + std::to_string(r.protocol) + "\nstatus=enable\n", peer.port());
        auto forwarder = start_forwarder();
        notice("post-sms-modem 1 +4911^|^d^|^t^|^hello^|^]|[");
        ASSERT_TRUE(peer.wait_records(1));
        if (*r.failure) {
            EXPECT_TRUE(wait_until([&] { return forwarder->stderr_text().find(r.failure) != std::string::npos; }));
        } else {
            // The answer is taken in: a later post goes out too, and nothing failed.
            notice("post-sms-modem 1 +4911^|^d^|^t^|^again^|^]|[");
            EXPECT_TRUE(peer.wait_records(2));
            EXPECT_THAT(forwarder->stderr_text(), Not(HasSubstr("faillog: ")));
        }
    }
}

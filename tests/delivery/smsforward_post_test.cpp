// The receive-API wire forms: bodies, escaping and encoding, the HTTP and TCP requests as a
// peer on 127.0.0.1 receives them, the answer checks and their log lines.
#include "delivery/smsforward/forwarder.h"
#include "delivery/smsforward/recv_api.h"
#include "support/delivery_peers.h"

#include "common/byte_codec.h"
#include "common/lock_file.h"
#include "tests/support/scratch_dir.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace recv_api;
using delivery_test::tcp_peer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using peer_records = std::vector<std::string>;

// Collects the log lines of the posting functions, so that a test can compare exactly what was
// logged. The sink and the fail context are shared by the whole process, which is why both are set
// anew for every test.
class Posts : public ::testing::Test {
protected:
    void SetUp() override {
        set_log_sink([this](const std::string& line) { lines_.push_back(line); });
        // A context left by an earlier test would add its FROM/DATE/TIME/SMS entry to each failure
        // and break the exact comparisons of fail_lines.
        set_fail_context(nullptr);
    }
    // The sink holds a pointer to this fixture; it must be replaced before the fixture goes away,
    // or the next logged line would write into a destroyed vector.
    void TearDown() override { set_log_sink([](const std::string&) {}); }

    std::vector<std::string> fail_lines() const {
        std::vector<std::string> out;
        for (const auto& l : lines_) {
            // A "faillog: " entry with no text is left out, so expected lists name just the
            // entries that say something.
            if (l.starts_with("faillog: ") && l != "faillog: ") out.push_back(l);
        }
        return out;
    }
    // Joins the entries, which may contain line ends themselves, so one substring check can look
    // through the whole log.
    std::string all_lines() const {
        std::string out;
        for (const auto& l : lines_) out += l + "\n";
        return out;
    }

    std::vector<std::string> lines_;
};

// The text holds <, & and %, so one message exercises the XML escaping, the form encoding and the
// raw TCP form.
const message sample{"+4912345", "21/12/26", "10:00:00", "a<b & 5%"};

// User name and password are set even for auth 0, so their absence from a body is the work of the
// switch and not of empty fields.
settings with_auth(int auth) {
    settings s;
    s.authentication = auth;
    s.username = "ann";
    s.password = "pw";
    return s;
}

}  // namespace

TEST(RecvApiBodies, HttpSingleAndBatchOrderTheirElementsDifferently) {
    // A single message has its Message element before Date and Time and no line end after the
    // closing tag.
    EXPECT_EQ(http_single_body(with_auth(0), sample),
              "XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<MessageNotification>\r\n"
              "<SenderNumber>+4912345</SenderNumber>\r\n<Message>a&lt;b &amp; 5&#37;</Message>\r\n"
              "<Date>21/12/26</Date>\r\n<Time>10:00:00</Time>\r\n</MessageNotification>");
    // The batch start holds the credentials and the one XML declaration; each append then adds a
    // complete MessageNotification. Here Message comes last and the closing tag has a line end, so
    // the two builders cannot stand in for each other.
    std::string batch = http_batch_begin(with_auth(1));
    http_batch_append(batch, sample);
    EXPECT_EQ(batch,
              "username=ann&password=pw&XMLDATA=<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
              "<MessageNotification>\r\n<SenderNumber>+4912345</SenderNumber>\r\n<Date>21/12/26</Date>\r\n"
              "<Time>10:00:00</Time>\r\n<Message>a&lt;b &amp; 5&#37;</Message>\r\n</MessageNotification>\r\n");
}

// TCP data is plain lines without any escaping. The credentials take the first two lines; without
// them a batch starts with an empty line, while a single message starts directly with the sender.
TEST(RecvApiBodies, TcpDataWithAndWithoutCredentials) {
    const std::string lines = "+4912345\r\n21/12/26\r\n10:00:00\r\na<b & 5%\r\n";
    struct row {
        int auth;
        std::string single, batch_start;
    } rows[] = {
        {0, lines, "\r\n"},
        {1, "ann\r\npw\r\n" + lines, "ann\r\npw\r\n"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(tcp_single_data(with_auth(r.auth), sample), r.single) << r.auth;
        std::string batch = tcp_batch_begin(with_auth(r.auth));
        tcp_batch_append(batch, sample);
        EXPECT_EQ(batch, r.batch_start + lines) << r.auth;
    }
}

TEST(RecvApiBodies, MarkupInTheSenderCannotOpenAnElement) {
    message m = sample;
    m.sender = "<x>&";
    // The sender is escaped just like the text, so markup in it stays character data.
    EXPECT_THAT(http_single_body(with_auth(0), m), HasSubstr("<SenderNumber>&lt;x&gt;&amp;</SenderNumber>"));
}

TEST(RecvApiBodies, RecordFieldsNeedTheirSeparatorsAndAreCut) {
    // The fourth field also needs its closing separator; a record cut off before it is refused as
    // a whole.
    EXPECT_FALSE(parse_record("+49^|^d^|^t^|^no end"));
    // The text ends at its first line end. In the TCP form, where each field is one line, a second
    // line would be taken for a further field.
    auto m = parse_record("+49^|^d^|^t^|^first\r\nsecond^|^");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "first");
    // Overlong fields are shortened and not refused: 60 characters of sender become 53, and 400 of
    // text become 299.
    auto long_one = parse_record(std::string(60, '1') + "^|^d^|^t^|^" + std::string(400, 'x') + "^|^");
    ASSERT_TRUE(long_one);
    EXPECT_EQ(long_one->sender.size(), 53u);
    EXPECT_EQ(long_one->text.size(), 299u);
}

TEST(RecvApiUrl, PartsOfTheUrl) {
    // A colon with no number after it gives port 0, not the default. With no scheme the result is
    // "HTTP" in capitals, port 80 and an empty path, so a caller has to supply the slash.
    struct row {
        std::string url, scheme, host;
        int port;
        std::string path;
    } rows[] = {
        {"http://10.0.0.5:8080/recv/in.php", "http", "10.0.0.5", 8080, "/recv/in.php"},
        {"http://api.example.net:/", "http", "api.example.net", 0, "/"},
        {"host-a", "HTTP", "host-a", 80, ""},
    };
    for (const auto& r : rows) {
        url_parts p = parse_url(r.url);
        EXPECT_EQ(p.scheme, r.scheme) << r.url;
        EXPECT_EQ(p.host, r.host) << r.url;
        EXPECT_EQ(p.port, r.port) << r.url;
        EXPECT_EQ(p.path, r.path) << r.url;
    }
}

TEST_F(Posts, HttpPostEncodesTheXmlAfterThePrefixAndCountsTheClosingLineEnd) {
    tcp_peer peer(delivery_test::http_server("HTTP/1.1 200 OK\r\n"));
    settings s = with_auth(1);
    s.host = "127.0.0.1";
    s.port = std::to_string(peer.port());
    s.default_page = "in";
    std::string body = http_single_body(s, sample);
    // The third argument is the length of the prefix, which goes out as it stands; the bytes after
    // it are percent-encoded. A wrong length would encode the form's own = and & or leave part of
    // the XML raw.
    ASSERT_EQ(recv_api_http_post(post_url(s), body, http_prefix(s).size()), 1);
    ASSERT_TRUE(peer.wait_records(1));
    const std::string request = peer.records()[0];

    auto split = request.find("\r\n\r\n");
    std::string head = request.substr(0, split + 4), sent_body = request.substr(split + 4);
    EXPECT_TRUE(head.starts_with("POST /in HTTP/1.1\r\nHOST: 127.0.0.1:" + s.port +
                                 "\r\nUser-Agent: Tolvanexis Qeld/1.30\r\nAccept: "));
    // Content-Length is compared with the body as received, including the CRLF after the encoded
    // XML.
    EXPECT_THAT(head, HasSubstr("\r\nConnection: keep-alive\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " + std::to_string(sent_body.size()) + "\r\n\r\n"));
    EXPECT_TRUE(sent_body.starts_with("username=ann&password=pw&XMLDATA=%3C%3Fxml%20version%3D%22"));
    // Traced for the text a<b & 5%: the < becomes &lt; and then %26lt%3B, a blank becomes %20, and
    // the % ends as %26%2337%3B.
    EXPECT_THAT(sent_body, HasSubstr("%3CMessage%3Ea%26lt%3Bb%20%26amp%3B%205%26%2337%3B%3C%2FMessage%3E%0D%0A"));
    // The last line end is sent raw, behind the encoded part.
    EXPECT_TRUE(sent_body.ends_with("%3C%2FMessageNotification%3E\r\n"));
    EXPECT_THAT(fail_lines(), IsEmpty());
    // The logged request carries the mask, not the password.
    lines_.clear();
    ASSERT_EQ(recv_api_http_post(post_url(s), body, http_prefix(s).size()), 1);
    EXPECT_THAT(all_lines(), HasSubstr("username=ann&password=********&XMLDATA="));
    EXPECT_THAT(all_lines(), Not(HasSubstr("password=pw")));
}

TEST_F(Posts, CredentialsHoldingFormSeparatorsStayOneField) {
    settings s = with_auth(1);
    s.password = "a&b=c";
    // The posting function does not encode the prefix, so the separators inside a credential must
    // be encoded here; a raw & would end the password field at "a".
    EXPECT_EQ(http_prefix(s), "username=ann&password=a%26b%3Dc&XMLDATA=");
}

TEST_F(Posts, HttpStatusLines) {
    // The reason phrase is required: a bare 404 counts as an invalid response, while 500 is
    // reported with its phrase. A first line that is not HTTP is quoted in the failure.
    struct row {
        std::string status_line;
        std::vector<std::string> failures;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\n", {}},
        {"HTTP/1.1 500 Internal Server Error\r\n", {"faillog: http-recv-fail: FAILED DUE TO:500 Internal Server Error"}},
        {"HTTP/1.0 404\r\n", {"faillog: http-recv-fail: FAILED DUE TO:Invalid Response"}},
        {"SMTP 200 OK\r\n", {"faillog: http-recv-fail: FAILED DUE TO:Got a non-HTTP response. The first line was:SMTP 200 OK"}},
    };
    for (const auto& r : rows) {
        lines_.clear();
        tcp_peer peer(delivery_test::http_server(r.status_line));
        // The result is 1 for the error answers as well: it says that an exchange took place, and
        // a refusal shows only in the log. The 8 is the length of "XMLDATA=".
        EXPECT_EQ(recv_api_http_post("http://127.0.0.1:" + std::to_string(peer.port()) + "/", "XMLDATA=x", 8), 1);
        EXPECT_EQ(fail_lines(), r.failures) << r.status_line;
    }
}

TEST_F(Posts, TcpRequestAndAnswers) {
    struct row {
        std::string answer;
        std::vector<std::string> failures;
    } rows[] = {
        {"OK stored", {}},
        {"ERR busy", {"faillog: FAILED:  TCP Server Responded with ERR busy\n"}},
    };
    for (const auto& r : rows) {
        lines_.clear();
        tcp_peer peer(delivery_test::tcp_server(r.answer));
        settings s = with_auth(1);
        s.host = "127.0.0.1";
        s.port = std::to_string(peer.port());
        std::string data = tcp_single_data(s, sample);
        // An ERR answer is returned like any other; judging it and logging the failure is left to
        // check_tcp_answer, which the caller has to run on the result.
        auto answer = recv_api_tcp_post(s, data);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, r.answer);
        check_tcp_answer(*answer);
        ASSERT_TRUE(peer.wait_records(1));
        EXPECT_EQ(peer.records()[0], "From: Tolvanexis Qeld/1.30\r\nAuthentication: ON\r\nData-Length: " +
                                         std::to_string(data.size() + 2) + "\r\n\r\n" + data);
        EXPECT_EQ(fail_lines(), r.failures) << r.answer;
        EXPECT_THAT(all_lines(), HasSubstr("livelog: TCP Server to Tolvanexis Qeld\n " + r.answer));
        // The logged request carries the mask in the password's line.
        EXPECT_THAT(all_lines(), HasSubstr("\r\n\r\nann\r\n********\r\n+4912345\r\n"));
        EXPECT_THAT(all_lines(), Not(HasSubstr("\r\npw\r\n")));
    }
}

TEST_F(Posts, UnresolvedHostLinesOfEachKind) {
    settings s;  // no host
    EXPECT_FALSE(recv_api_tcp_post(s, "x\r\n"));
    EXPECT_EQ(recv_api_http_post("http://:80/", "XMLDATA=x", 8), 0);
    std::vector<std::string> resolve_lines;
    for (const auto& l : lines_) {
        if (l.starts_with("livelog: ") && l.ends_with("FAILED:Unknown HOST,Couldn't able to resolve")) resolve_lines.push_back(l);
    }
    ASSERT_EQ(resolve_lines.size(), 2u);
    EXPECT_THAT(resolve_lines[0], ::testing::StartsWith("livelog: Tolvanexis Qeld to TCP Server\nFrom: "));
    EXPECT_THAT(resolve_lines[0], ::testing::EndsWith("x\r\n\nTCP Server to Tolvanexis Qeld\nFAILED:Unknown HOST,Couldn't able to resolve"));
    EXPECT_THAT(resolve_lines[1], ::testing::StartsWith("livelog: Tolvanexis Qeld to HTTP Server:\nPOST / HTTP/1.1\r\n"));
    EXPECT_THAT(resolve_lines[1], ::testing::EndsWith("\nHTTP Server to Tolvanexis Qeld \nFAILED:Unknown HOST,Couldn't able to resolve"));
}

TEST_F(Posts, FailedPostsLogTheMessageFirst) {
    // The context is passed by address, so the message must outlive the posts made under it;
    // sample lives as long as the program.
    set_fail_context(&sample);
    settings s;
    s.host = "127.0.0.1";
    s.port = "1";   // nothing listens there
    EXPECT_FALSE(recv_api_tcp_post(s, "x\r\n"));
    // The message's fields form one log entry and the reason for the failure another.
    EXPECT_THAT(lines_, ::testing::IsSupersetOf({std::string("faillog: FROM:+4912345\nDATE:21/12/26\nTIME:10:00:00\nSMS:a<b & 5%"),
                                                 std::string("faillog: FAILED:  Unable to Connect to Server")}));
}

// Builds a record as the forwarding file stores it: the body's length as an integer, then the
// body.
std::string post_record(std::string_view body) {
    std::string out;
    append_int32(out, static_cast<std::int32_t>(body.size()));
    return out + std::string(body);
}

TEST(ForwardingFile, RotationKeepsTheBytesAfterTheOffset) {
    scratch_dir dir;
    auto record = post_record;
    std::string first = record("a^|^b^|^c^|^one^|^"), later = record("a^|^b^|^c^|^two^|^");
    std::string path = dir.write("post_1", first + later);
    // The offset marks how much has been posted. Cutting there keeps a record that was added
    // behind it for the next flush, and the lock file must be gone afterwards.
    rotate_post_file(path, static_cast<long long>(first.size()));
    EXPECT_EQ(scratch_dir::read(path), later);
    EXPECT_FALSE(std::filesystem::exists(path + "_lock"));
    rotate_post_file(path, static_cast<long long>(later.size()));
    EXPECT_EQ(scratch_dir::read(path), "");
}

namespace {
// A forwarder whose files are in the directory, posting by TCP to the peer.
forwarder tcp_forwarder(const scratch_dir& dir, const tcp_peer& peer) {
    forwarder f(dir.path("post"));
    f.current().protocol = 0;
    f.current().host = "127.0.0.1";
    f.current().port = std::to_string(peer.port());
    return f;
}
}  // namespace

// The worker's side appends under the shared lock, pausing between opening the file and
// writing; the forwarder flushes and rotates meanwhile: every record is posted exactly once.
TEST_F(Posts, ConcurrentWriterAndRotatorPostEveryRecordOnce) {
    scratch_dir dir;
    tcp_peer peer(delivery_test::tcp_server("OK"));
    forwarder f = tcp_forwarder(dir, peer);
    constexpr int count = 200;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            lock_file lock(dir.path("post_1_lock"), O_WRONLY | O_CREAT | O_APPEND, 0700);
            ASSERT_TRUE(lock.held());
            int out = open(dir.path("post_1").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            ASSERT_GE(out, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::string record = post_record("+49^|^d^|^t^|^m" + std::to_string(i) + "^|^");
            ASSERT_EQ(write(out, record.data(), record.size()), static_cast<ssize_t>(record.size()));
            close(out);
            lock.remove_and_release();
        }
        done = true;
    });
    while (!done) f.flush_post_file(1);
    writer.join();
    f.flush_post_file(1);

    std::map<std::string, int> seen;
    for (const std::string& request : peer.records()) {
        for (std::size_t at = request.find("\r\nm"); at != std::string::npos; at = request.find("\r\nm", at + 1)) {
            std::size_t end = request.find("\r\n", at + 2);
            ++seen[request.substr(at + 2, end - at - 2)];
        }
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(seen["m" + std::to_string(i)], 1) << i;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
}

TEST_F(Posts, FlushPostsTwoRecordsARequestAndEmptiesTheFile) {
    scratch_dir dir;
    tcp_peer peer(delivery_test::tcp_server("OK"));
    forwarder f = tcp_forwarder(dir, peer);
    std::string file;
    for (char n : std::string("12345")) file += post_record(std::string("+49") + n + "^|^d^|^t^|^m" + n + "^|^");
    dir.write("post_1", file);
    f.flush_post_file(1);
    ASSERT_TRUE(peer.wait_records(3));
    auto data = [](const peer_records& r) {
        std::vector<std::string> out;
        for (const auto& req : r) out.push_back(req.substr(req.find("\r\n\r\n") + 4));
        return out;
    };
    EXPECT_THAT(data(peer.records()), ElementsAre("\r\n+491\r\nd\r\nt\r\nm1\r\n+492\r\nd\r\nt\r\nm2\r\n",
                                                  "\r\n+493\r\nd\r\nt\r\nm3\r\n+494\r\nd\r\nt\r\nm4\r\n",
                                                  "\r\n+495\r\nd\r\nt\r\nm5\r\n"));
    EXPECT_EQ(scratch_dir::read(dir.path("post_1")), "");
    EXPECT_THAT(fail_lines(), IsEmpty());
}

// The worker's append of m2 was cut short (a full file system), and m3 was appended after the
// cut: what follows the cut cannot be read, but the forwarding goes on with the next records.
TEST_F(Posts, ARecordCutShortDoesNotStopTheForwarding) {
    scratch_dir dir;
    tcp_peer peer(delivery_test::tcp_server("OK"));
    forwarder f = tcp_forwarder(dir, peer);
    auto message = [](const char* text) { return post_record(std::string("+49^|^d^|^t^|^") + text + "^|^"); };
    dir.write("post_1", message("m1") + message("m2").substr(0, 9) + message("m3"));
    f.flush_post_file(1);
    ASSERT_TRUE(peer.wait_records(1));
    EXPECT_THAT(peer.records()[0], HasSubstr("\r\nm1\r\n"));

    dir.write("post_1", scratch_dir::read(dir.path("post_1")) + message("m4"));
    f.flush_post_file(1);
    ASSERT_TRUE(peer.wait_records(2));
    EXPECT_THAT(peer.records().back(), HasSubstr("\r\nm4\r\n"));
    EXPECT_EQ(scratch_dir::read(dir.path("post_1")), "");
}

TEST_F(Posts, FlushWithoutAHostDropsTheRecords) {
    scratch_dir dir;
    forwarder f(dir.path("post"));
    // Three records would fill two requests, yet one failure line is expected: the missing host is
    // reported once per flush and not per request. The records are dropped and not kept for a
    // later host.
    dir.write("post_1", post_record("+49^|^d^|^t^|^m^|^") + post_record("+49^|^d^|^t^|^n^|^") +
                            post_record("+49^|^d^|^t^|^o^|^"));
    f.flush_post_file(1);
    EXPECT_EQ(scratch_dir::read(dir.path("post_1")), "");
    EXPECT_EQ(fail_lines(), std::vector<std::string>{"faillog: FAILED: HOSTNAME Not Configured for modem 1\n"});
}

TEST(ForwarderNotices, SettingNoticesChangeOnlyModemOne) {
    scratch_dir dir;
    forwarder f(dir.path("post"));
    struct row {
        std::string notice;
        std::function<bool(const settings&)> holds;
    } rows[] = {
        {"set-sms 1 hostname 10.1.1.1^|^", [](const settings& s) { return s.host == "10.1.1.1"; }},
        {"set-sms 2 hostname 10.2.2.2^|^", [](const settings& s) { return s.host == "10.1.1.1"; }},
        {"set-sms 1 port 8080^|^", [](const settings& s) { return s.port == "8080"; }},
        {"set-sms 1 default_page in.php^|^", [](const settings& s) { return s.default_page == "in.php"; }},
        {"set-sms 1 default_page ]NULL[^|^", [](const settings& s) { return s.default_page.empty(); }},
        // A value that would break the request line or add a header is ignored.
        {"set-sms 1 hostname h\r\nX-Added: 1^|^", [](const settings& s) { return s.host == "10.1.1.1"; }},
        {"set-sms 1 port 80 80^|^", [](const settings& s) { return s.port == "8080"; }},
        {"set-sms 1 default_page a\tb\rc^|^", [](const settings& s) { return s.default_page.empty(); }},
        {"set-sms 1 protocol 0^|^", [](const settings& s) { return s.protocol == 0; }},
        {"set-sms 1 authentication 1^|^", [](const settings& s) { return s.authentication == 1; }},
        {"set-sms 1 username ann^|^", [](const settings& s) { return s.username == "ann"; }},
        {"set-sms 1 password " + std::string(120, 'p') + "^|^",
         [](const settings& s) { return s.password == std::string(99, 'p'); }},
        {"set-sms 1 port 9090", [](const settings& s) { return s.port == "8080"; }},
        {"set-sms-timer  30^|^", [](const settings& s) { return s.period == 30; }},
        {"set-sms-timer", [](const settings& s) { return s.period == 30; }},
    };
    for (const auto& r : rows) {
        f.process_notice(r.notice);
        EXPECT_TRUE(r.holds(f.current())) << r.notice;
    }
    EXPECT_EQ(post_url(f.current()), "http://10.1.1.1:8080/");
}

TEST(ForwarderNotices, StatusEndsOnlyAnEnabledForwarder) {
    scratch_dir dir;
    forwarder f(dir.path("post"));
    // A new forwarder does not count as enabled, so this notice does not end it. The same text
    // gives end two lines further down, once an enable has come between; the caller has to act on
    // that result.
    EXPECT_NE(f.process_notice("set-sms 1 status disable^|^"), notice_result::end);
    EXPECT_NE(f.process_notice("set-sms 1 status enable^|^"), notice_result::end);
    EXPECT_EQ(f.current().enabled, 1);
    EXPECT_EQ(f.process_notice("set-sms 1 status disable^|^"), notice_result::end);
}

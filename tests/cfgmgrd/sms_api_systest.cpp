// The receive-API, send-API and extended-ASCII settings through the configuration channel, each
// test with /bin/cfgmgrd in a sandbox of its own.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cfgtest;

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// A receiver of the notices sent to a loopback port.
class notice_listener {
public:
    // The socket is bound here, so a listener has to exist before the request whose notice it
    // should catch; a datagram sent to a port nobody has bound is lost.
    explicit notice_listener(int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Without this limit of 200 ms, recv would block for good once the queue is empty, and
        // received() would not return.
        timeval wait{.tv_sec = 0, .tv_usec = 200000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~notice_listener() { close(fd_); }
    // The destructor closes the descriptor, so a copy would close the same one a second time.
    notice_listener(const notice_listener&) = delete;
    notice_listener& operator=(const notice_listener&) = delete;

    // Every datagram that has arrived, in order.
    std::vector<std::string> received() const {
        std::vector<std::string> texts;
        char buffer[512];
        // The loop ends when recv fails, which happens after 200 ms of silence. A datagram of
        // length zero is kept as an empty text, and one longer than the buffer is cut to 512
        // bytes.
        for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) >= 0;) texts.emplace_back(buffer, static_cast<std::size_t>(n));
        return texts;
    }

private:
    int fd_;
};

using texts = std::vector<std::string>;

TEST(ReceiveApi, SettingsAreWrittenAndAnnounced) {
    daemon_process daemon;
    notice_listener forwarder(30303);
    struct step {
        std::string request;
        std::string reply;
        texts notices;
    };
    const step steps[] = {
        {"set recv-api status enable", "SUCCESS", {"set-sms 1 status enable^|^"}},
        {"get recv-api status", "checked", {}},
        {"set recv-api hostname sms.example.net", "SUCCESS", {"set-sms 1 hostname sms.example.net^|^"}},
        {"set recv-api port 8080", "SUCCESS", {"set-sms 1 port 8080^|^"}},
        {"get recv-api port", "8080", {}},
        {"set recv-api info default-page ]NULL[", "SUCCESS", {"set-sms 1 default_page ]NULL[^|^"}},
        {"set recv-api info authentication enable NULL s3cret", "SUCCESS",
         {"set-sms 1 authentication 1^|^", "set-sms 1 password s3cret^|^"}},
        {"get recv-api info authentication", "checked", {}},
        {"get recv-api info authentication x password", "", {}},
        {"set recv-api info authentication disable", "SUCCESS", {"set-sms 1 authentication 0^|^"}},
        {"get recv-api info protocol", "TCP", {}},
        {"set recv-api hostname " + std::string(90, 'h'), "ERROR", {}},
        // A host, port or page that could break the forwarder's request is neither stored nor
        // announced.
        {"set recv-api hostname sms\rX", "ERROR", {}},
        {"set recv-api port 80\t81", "ERROR", {}},
        {"set recv-api info default-page in.php\tHTTP/1.1\rX-Added:", "ERROR", {}},
        {"get recv-api other", "ERROR", {}},
    };
    for (const step& s : steps) {
        EXPECT_EQ(request(s.request), s.reply) << s.request;
        EXPECT_EQ(forwarder.received(), s.notices) << s.request;
    }
    EXPECT_EQ(read_file("/var/config/http_server_conf_1"),
              "hostname=sms.example.net\nport=8080\ndefault-page=\nauthentication=0\nusername=\npassword=s3cret\n");
    EXPECT_EQ((fs::status("/var/config/http_server_conf_1").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    // A value that cannot be stored is answered ERROR and not announced either.
    fs::remove("/var/config/http_server_conf_1");
    fs::create_directory("/var/config/http_server_conf_1");
    for (const char* unstored : {"set recv-api info default-page in.php", "set recv-api info authentication disable",
                                 "set recv-api info authentication enable NULL s3cret"}) {
        EXPECT_EQ(request(unstored), "ERROR") << unstored;
        EXPECT_EQ(forwarder.received(), texts{}) << unstored;
    }
}

TEST(ReceiveApi, ProtocolChangeIsAnnouncedAfterWaitingForTheForwarder) {
    // The wait before the change is a fixed sleep; scaled down so the request answers promptly.
    setenv("SMSROUTER_TIME_SCALE", "0.01", 1);
    // A process gets its environment when it starts, so the scale has to be set before this line.
    // It can be removed right after, which keeps it from the tests that follow.
    daemon_process daemon;
    unsetenv("SMSROUTER_TIME_SCALE");
    notice_listener forwarder(30303);
    // The setting is written as a number and read back as a name: 1 gives HTTP, 0 gives TCP.
    // Ending with 0 is what leaves protocol=0 in the file checked below.
    const std::pair<const char*, const char*> steps[] = {{"1", "HTTP"}, {"0", "TCP"}};
    for (const auto& [value, shown] : steps) {
        EXPECT_EQ(request(std::string("set recv-api info protocol ") + value), "SUCCESS");
        EXPECT_EQ(forwarder.received(), texts{std::string("set-sms 1 protocol ") + value + "^|^"});
        EXPECT_EQ(request("get recv-api info protocol"), shown);
    }
    EXPECT_EQ(read_file("/var/config/http_server_conf"), "protocol=0\n");
}

TEST(SendApiSettings, PortChecksAndTheRefusedPortFlag) {
    daemon_process daemon;
    write_file("/var/config/admin_access_ports", "http-port=80\ntelnet-port=23\n");
    write_file("/var/config/api.conf", "");
    const std::pair<const char*, const char*> steps[] = {
        {"get send-api tcp-port x", "2040"},
        {"get send-api api-port x", "81"},
        {"get send-api tcp status", ""},
        {"set send-api tcp-port 80", "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"},
        {"set send-api api-port 23", "ERROR:Port already in use for admin access (Telnet/Dialout)"},
        {"set send-api api-port 2040", "ERROR:Port already in use by Send API"},
        {"set send-api api-port 70000", "ERROR"},  // no port a server listens on
        {"set send-api tcp-port 81x", "ERROR"},
        {"set send-api tcp status enable", "SUCCESS"},  // after a refusal: nothing written
        {"get send-api tcp status", ""},
        {"set send-api tcp status enable", "SUCCESS"},
        {"get send-api tcp status", "checked"},
        {"set send-api tcp-port 2040", "SUCCESS"},  // the setting's own port
        {"set send-api api-port 80", "SUCCESS"},   // the web port may be shared by the HTTP API
    };
    for (const auto& [sent, expected] : steps) EXPECT_EQ(request(sent), expected) << sent;
    EXPECT_EQ(read_file("/var/config/api.conf"),
              "tcp-port=2040\napi-port=80\ntcp-status=enable\nboa-status=reboot\n");
    EXPECT_TRUE(fs::exists("/var/tmp/admin_access_err"));

    fs::remove("/var/config/admin_access_ports");
    EXPECT_EQ(request("set send-api tcp-port 3000"), "ERROR:/var/config/admin_access_ports - File not present");
}

TEST(SmsSettingsAscii, SwitchesTheModemCharacterSetAndResetsTheModem) {
    daemon_process daemon;
    notice_listener modem(20202);
    struct step {
        const char* state;
        const char* initstrings;
    };
    // The two states differ in the last AT+CSMP value, 4 or 0, and in the character set named by
    // AT+CSCS. Both lines are replaced together, as the whole file is compared.
    const step steps[] = {
        {"enable", "initstringx=AT+CSMP=1,167,0,4\ninitstringy=AT+CSCS=\"GSM\"\n"},
        {"off", "initstringx=AT+CSMP=1,167,0,0\ninitstringy=AT+CSCS=\"PCCP437\"\n"},
    };
    // A state that was never set reads as an empty text and not as an error.
    EXPECT_EQ(request("get sms-settings ascii status"), "");
    for (const step& s : steps) {
        EXPECT_EQ(request(std::string("set sms-settings ascii status ") + s.state), "SUCCESS");
        EXPECT_EQ(read_file("/var/config/mdm_initstrings"), s.initstrings);
        // Exactly one reset per change; a second one would make the list longer and fail the
        // comparison.
        EXPECT_EQ(modem.received(), texts{"cmd reset_modem"}) << s.state;
    }
    // The table ends with "off", so the state is switched on again before it is read as "checked".
    EXPECT_EQ(request("set sms-settings ascii status enable"), "SUCCESS");
    EXPECT_EQ(request("get sms-settings ascii status"), "checked");
}

}  // namespace

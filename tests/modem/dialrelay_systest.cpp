// The dial-out relay as inetd runs it, in the sandbox: a TCP connection as its standard input
// and output, the fake modem on the line, a stand-in for the SMS server's command channel.
#include "modem/dialout/dialout_semaphore.h"
#include "platform/fakemodem/fake_modem.h"
#include "tests/modem/support/modem_support.h"
#include "tests/support/process_view.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <termios.h>
#include <unistd.h>

using namespace modem_test;

namespace {

// Every comparison with this is exact, so the odd spelling and the blank before the line end must
// match what the relay prints.
constexpr const char* greeting = "Initalising /dev/ttyS0 \n";

// Each test starts from the same files: service enabled, loopback clients allowed, no dial-out
// line and 9600 baud. A test that needs something else rewrites the file before it opens its
// relay_connection.
class DialrelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file("/var/config/admin_dialout_auth", "auth=enable\n");
        write_file("/var/config/allowed_networks", "127.0.0.0 255.0.0.0\n");
        // No dial-out line: the dial-out port is 5000.
        write_file("/var/config/inetd.conf", "telnet,23 stream tcp nowait root /bin/telnetd\n");
        write_file("/var/config/modem_conf", "baudrate=9600\nflow-control=none\n");
    }

    // Handing back ownership lets a test end the fake modem early by resetting the pointer, which
    // stands for the modem going away.
    static std::unique_ptr<fake_modem> modem_at(const std::string& path) {
        fake_modem_options options;
        options.link_path = path;
        return std::make_unique<fake_modem>(options);
    }

    // The line's settings as the relay left them.
    static termios line_settings(const std::string& path) {
        // Starting from zero means that a failed open or tcgetattr leaves speed B0, which no
        // caller's speed comparison accepts.
        termios t{};
        // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps the open from waiting for a carrier.
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        tcgetattr(fd, &t);
        close(fd);
        return t;
    }

    // Proves both directions at once: the command must reach the modem and its answer must come
    // back. It returns void because ASSERT_TRUE needs that, and a failed assertion leaves this
    // helper, not the test that called it.
    static void expect_relayed_at(relay_connection& c) {
        // The text read so far accumulates, so the search for the answer starts behind it. With
        // just the greeting read, this is 24.
        std::size_t before = c.read_until("").size();
        ASSERT_TRUE(c.send("AT+CSQ\r"));
        EXPECT_NE(c.read_until("+CSQ: 15,99\r\n\r\nOK\r\n").find("+CSQ: 15,99", before), std::string::npos);
    }

    static const std::vector<std::string> request_and_release;
};

// Two pairs, each a length and then the text: 14 letters, a blank and the 10 characters of the
// device name make 25. The first pair is the request, the second the release.
const std::vector<std::string> DialrelayTest::request_and_release = {
    "25", "DialoutRequest /dev/ttyS0", "25", "DialoutRelease /dev/ttyS0"};

// The speed and flow control on the line must come from modem_conf, here 9600 and none. The
// semaphore reads 1 while the relay runs and 0 once it has exited.
TEST_F(DialrelayTest, TheModemLineIsRelayedByteForByteWhileTheSemaphoreIsHeld) {
    auto modem = modem_at("/dev/ttyS0");
    sms_server_standin server;
    ASSERT_TRUE(server.ok());
    {
        relay_connection c(5000);
        EXPECT_EQ(c.read_until(greeting), greeting);
        EXPECT_EQ(dialout_semaphore_value(), 1);
        expect_relayed_at(c);
        termios t = line_settings("/dev/ttyS0");
        EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);

        c.hang_up();
        EXPECT_EQ(c.wait_exit(), 0);
    }
    EXPECT_EQ(dialout_semaphore_value(), 0);
    EXPECT_TRUE(modem->wait_for("CLOSE", std::chrono::seconds(5)));
    // Without a modem worker the SMS server is not asked.
    EXPECT_TRUE(server.datagrams().empty());
}

// The service check comes before the network check: a disabled service answers with the refusal
// even when the networks match. A client outside the networks gets no text at all. Both end with
// status 1.
TEST_F(DialrelayTest, OnlyAnEnabledServiceAndAllowedClientsAreRelayed) {
    // The clients connect from these addresses, so the addresses must exist locally before the
    // first row runs.
    add_local_address("192.168.1.77");
    add_local_address("10.0.0.5");
    auto modem = modem_at("/dev/ttyS0");
    const std::string refusal = "Authentication is Disabled or May not be configured\n";
    struct row {
        const char* auth;      // null: no file
        const char* networks;  // null: no file
        const char* client;
        std::string answer;    // what the client reads before the relay starts or the end
        int status;            // -1: relayed
    };
    const row rows[] = {
        {"auth=disable\n", "0.0.0.0 0.0.0.0\n", "127.0.0.1", refusal, 1},
        {"auth=disable\n", "192.168.1.0 255.255.255.0\n", "192.168.1.77", refusal, 1},
        {nullptr, "0.0.0.0 0.0.0.0\n", "10.0.0.5", refusal, 1},
        {"auth=enable\n", "192.168.1.0 255.255.255.0\n", "10.0.0.5", "", 1},
        {"auth=enable\n", nullptr, "127.0.0.1", "", 1},
        {"auth=enable\n", "192.168.1.0 255.255.255.0\n", "192.168.1.77", greeting, -1},
        {"auth=enable\n", "10.1.0.0 255.255.0.0\n0.0.0.0 0.0.0.0\n", "10.0.0.5", greeting, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.client) + " " + (r.auth ? r.auth : "(no auth file)"));
        // Both files go first, so that a null row really runs without its file and not with the
        // one from SetUp or the previous row.
        unlink("/var/config/admin_dialout_auth");
        unlink("/var/config/allowed_networks");
        if (r.auth) write_file("/var/config/admin_dialout_auth", r.auth);
        if (r.networks) write_file("/var/config/allowed_networks", r.networks);
        relay_connection c(5000, r.client);
        if (r.status >= 0) {
            EXPECT_EQ(c.read_to_end(), r.answer);
            EXPECT_EQ(c.wait_exit(), r.status);
            continue;
        }
        EXPECT_EQ(c.read_until(r.answer), r.answer);
        expect_relayed_at(c);
        c.hang_up();
        // The exit must be seen before the next row connects, or that row could find the modem
        // still held and read the busy text.
        EXPECT_EQ(c.wait_exit(), 0);
    }
}

// A relay that is turned away must not touch the semaphore held by the first one. The value is
// checked directly, and again through a third connection that must still be refused.
TEST_F(DialrelayTest, ASecondConnectionFindsTheModemBusy) {
    auto modem = modem_at("/dev/ttyS0");
    relay_connection first(5000);
    ASSERT_EQ(first.read_until(greeting), greeting);
    {
        relay_connection second(5000);
        EXPECT_EQ(second.read_to_end(), "Modem is busy \n");
        EXPECT_EQ(second.wait_exit(), 0);
    }
    {
        // A serial-port relay that ends meanwhile leaves the modem's semaphore alone.
        relay_connection port(8001);
        EXPECT_EQ(port.read_to_end(), "ttyM: Serial device does not exists \n Error Opening \n");
        EXPECT_EQ(port.wait_exit(), 0);
    }
    EXPECT_EQ(dialout_semaphore_value(), 1);
    {
        relay_connection third(5000);
        EXPECT_EQ(third.read_to_end(), "Modem is busy \n");
    }
    expect_relayed_at(first);
    first.hang_up();
    EXPECT_EQ(first.wait_exit(), 0);

    // With the first relay gone the modem is free again, so the refused connections left no count
    // behind.
    relay_connection again(5000);
    EXPECT_EQ(again.read_until(greeting), greeting);
    expect_relayed_at(again);
}

// A serial port takes its speed from modem_conf but gets RTS/CTS even though the file says
// flow-control=none. The modem named in the request is still /dev/ttyS0, not the port being
// relayed.
TEST_F(DialrelayTest, ASerialPortIsRelayedWithRtsCtsAndTheSmsServerGivesUpTheModem) {
    write_file("/var/config/modem_conf", "baudrate=57600\nflow-control=none\n");
    write_file("/var/config/inetd.conf", "telnet-dialout,2323 stream tcp nowait root /bin/dialrelay\n");
    // This file is what makes the relay ask the SMS server. The first test runs without it and
    // expects no datagram.
    write_file("/var/run/modemio_pid_file", "1234");
    auto port = modem_at("/dev/ttyMU1d");
    sms_server_standin server;
    ASSERT_TRUE(server.ok());

    relay_connection c(8003);
    EXPECT_EQ(c.read_until("Initalising /dev/ttyMU1d \n"), "Initalising /dev/ttyMU1d \n");
    // While the relay runs, just the request pair may have been sent; the release pair follows
    // after the hang-up.
    EXPECT_EQ(server.datagrams(), std::vector<std::string>(request_and_release.begin(), request_and_release.begin() + 2));
    termios t = line_settings("/dev/ttyMU1d");
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    expect_relayed_at(c);
    EXPECT_LE(dialout_semaphore_value(), 0) << "the modem's semaphore is not taken";

    c.hang_up();
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_EQ(server.datagrams(), request_and_release);
}

// Once the request is out, each failure path must still send the release, or the SMS server would
// go on without its modem. All of these endings exit with 0.
TEST_F(DialrelayTest, EveryEndingAfterTheRequestGivesTheModemBack) {
    write_file("/var/run/modemio_pid_file", "1234");
    const std::pair<int, std::string> rows[] = {
        {8005, "ttyM: Serial device does not exists \n Error Opening \n"},
        {6000, "ttyM: Serial device name not specified \n"},
        // The dial-out port, its line missing.
        {5000, "ttyM: Serial device does not exists \n Error Opening \n"},
    };
    for (const auto& [port, answer] : rows) {
        SCOPED_TRACE(port);
        sms_server_standin server;
        ASSERT_TRUE(server.ok());
        relay_connection c(port);
        EXPECT_EQ(c.read_to_end(), answer);
        EXPECT_EQ(c.wait_exit(), 0);
        EXPECT_EQ(server.datagrams(), request_and_release);
        EXPECT_LE(dialout_semaphore_value(), 0);
    }

    // The modem going away ends the relay too.
    sms_server_standin server;
    auto modem = modem_at("/dev/ttyS0");
    relay_connection c(5000);
    ASSERT_EQ(c.read_until(greeting), greeting);
    modem.reset();
    // Since the text accumulates, equality with the greeting shows that the relay added nothing
    // when the line vanished.
    EXPECT_EQ(c.read_to_end(), greeting);
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_EQ(server.datagrams(), request_and_release);
}

using process_view::running;

// Text that does not start with a number gives 0, so callers test for a value above 0 before they
// ask whether the process runs.
pid_t worker_pid() { return static_cast<pid_t>(std::atoi(read_file("/var/run/modemio_pid_file").c_str())); }

TEST_F(DialrelayTest, TheSmsServersWorkerMakesWayForTheRelayAndComesBackAfterIt) {
    auto modem = modem_at("/dev/ttyS0");
    test_child::child_process server(
        test_child::launch("/bin/smshubd").stderr_to(test_child::stream::file("/var/tmp/smshubd.stderr")));
    ASSERT_TRUE(wait_until([] { return worker_pid() > 0 && running(worker_pid()); }, 30));
    pid_t worker = worker_pid();
    {
        relay_connection c(5000);
        ASSERT_EQ(c.read_until(greeting), greeting);
        EXPECT_FALSE(running(worker));
        expect_relayed_at(c);
        c.hang_up();
        EXPECT_EQ(c.wait_exit(), 0);
    }
    // The old pid does not count: the server must have started a new worker and recorded it.
    EXPECT_TRUE(wait_until([&] { return worker_pid() != worker && running(worker_pid()); }));
    server.stop();
}

}  // namespace

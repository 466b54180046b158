// The dial-backup signal monitor in the sandbox: the fake modem on "/dev/ttyS0", a plain file at
// "/dev/ledman" (each LED change then shows as its failure line on standard error), syslog at
// "/dev/log", a "pppd" that counts its SIGUSR1, and the dial-out semaphore held by the test.
#include "modem/dialout/dialout_semaphore.h"
#include "platform/fakemodem/fake_modem.h"
#include "tests/modem/support/modem_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace modem_test;

namespace {

// Time scales: the modem's answer is read 3 s (scaled) after the command, which must leave the
// fake modem time to answer on a busy machine; polls are 120 s (scaled) apart.
constexpr double steady = 0.05;  // answer wait 150 ms, 6 s a cycle
constexpr double fast = 0.01;    // answer wait 30 ms, 1.2 s a cycle: only where the answer's text does not matter

class SigwatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file("/var/config/model-number", "472-N1\n");
        write_file("/var/config/modem_conf", "signal_strength_cmd=AT+CSQ\n");
        write_file("/dev/ledman", "");
    }
    void TearDown() override { sigwatch_.kill_now(); }

    void start_modem() {
        fake_modem_options options;
        options.link_path = "/dev/ttyS0";
        modem_ = std::make_unique<fake_modem>(options);
    }

    void start(double scale = steady) { start_sigwatch(sigwatch_, scale); }

    // Commands the modem received that begin with the text.
    int commands(std::string_view text) const {
        int n = 0;
        for (const modem_event& e : modem_->transcript())
            if (e.what == modem_event::kind::rx && e.bytes.starts_with(text)) ++n;
        return n;
    }
    // Polls finished: the monitor closes the line at the end of each.
    int closes() const {
        int n = 0;
        for (const modem_event& e : modem_->transcript())
            if (e.what == modem_event::kind::close) ++n;
        return n;
    }
    bool wait_for_closes(int n, double seconds = 30) {
        return wait_until([&] { return closes() >= n; }, seconds);
    }
    bool opened() const {
        for (const modem_event& e : modem_->transcript())
            if (e.what == modem_event::kind::open) return true;
        return false;
    }
    bool wait_for_commands(std::string_view text, int n, double seconds = 30) {
        return wait_until([&] { return commands(text) >= n; }, seconds);
    }

    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> led_lines() { return lines_of(read_file("/var/tmp/sigwatch.stderr")); }

    // The log lines' messages, each checked for the monitor's ident and priority.
    std::vector<std::string> log_messages() {
        std::vector<std::string> messages;
        const std::string ident = "chat[" + std::to_string(sigwatch_.pid()) + "]: ";
        for (const std::string& line : log_.lines()) {
            EXPECT_TRUE(line.starts_with("<150>")) << line;  // LOG_LOCAL2 | LOG_INFO
            std::size_t at = line.find(ident);
            EXPECT_NE(at, std::string::npos) << line;
            if (at != std::string::npos) messages.push_back(line.substr(at + ident.size()));
        }
        return messages;
    }

    std::unique_ptr<fake_modem> modem_;
    syslog_listener log_;
    test_child::child_process sigwatch_;
};

TEST_F(SigwatchTest, ItEndsAtStartOffTheDialBackupModelOrWithoutASignalCommand) {
    start_modem();
    struct row {
        const char* model;
        const char* settings;
    };
    const row rows[] = {
        {"476-N2\n", "signal_strength_cmd=AT+CSQ\n"},
        {"472-N1-GK-JZ\n", "signal_strength_cmd=AT+CSQ\n"},
        {"472-N1\n", "baudrate=9600\n"},
        {"472-N1\n", "signal_strength_cmd=\n"},
        {"472-N1\n", "signal_strength_cmd=ATI\n"},
        {"472-N1\n", "signal_strength_cmd=AT+CSQ;D0900123456\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.model) + r.settings);
        write_file("/var/config/model-number", r.model);
        write_file("/var/config/modem_conf", r.settings);
        start();
        EXPECT_EQ(sigwatch_.wait_exit(10), 0);
    }
    EXPECT_FALSE(opened());

    // A modem line that cannot be opened ends it at the first poll.
    modem_.reset();
    write_file("/var/config/model-number", "472-N1\n");
    write_file("/var/config/modem_conf", "signal_strength_cmd=AT+CSQ\n");
    start();
    EXPECT_EQ(sigwatch_.wait_exit(10), 0);
}

TEST_F(SigwatchTest, TheLedsShowTheLevelOfEachMode) {
    start_modem();
    const std::vector<std::string> seven_eight = {
        "GPIO SEVEN set to ON Failed", "GPIO EIGHT set to ON Failed", "GPIO NINE set to OFF Failed"};
    const std::vector<std::string> none = {
        "GPIO SEVEN set to OFF Failed", "GPIO EIGHT set to OFF Failed", "GPIO NINE set to OFF Failed"};
    const std::vector<std::string> all = {
        "GPIO SEVEN set to ON Failed", "GPIO EIGHT set to ON Failed", "GPIO NINE set to ON Failed"};
    struct row {
        const char* command;
        std::function<void(fake_modem&)> signal;
        std::vector<std::string> leds;  // of the first poll; empty: no change
    };
    const row rows[] = {
        {"AT+CSQ", [](fake_modem& m) { m.set_signal(20, 99); }, seven_eight},
        {"AT+CSQ", [](fake_modem& m) { m.set_signal(55, 99); }, none},
        {"AT+CSQ", [](fake_modem& m) { m.set_signal(99, 99); }, none},
        {"at+csq", [](fake_modem& m) { m.set_signal(24, 0); }, all},
        {"AT+CCED", [](fake_modem& m) { m.set_cced(-80); }, seven_eight},
        {"AT+CCED", [](fake_modem& m) { m.set_cced(-101); }, none},
        // An answer without a readable value changes nothing.
        {"AT+CSQ", [](fake_modem& m) { m.fail({"AT+CSQ", fault_kind::error, 0}); }, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        modem_->clear_faults();
        r.signal(*modem_);
        write_file("/var/config/modem_conf", std::string("signal_strength_cmd=") + r.command + "\n");
        int before = closes();
        start();
        ASSERT_TRUE(wait_for_closes(before + 1));
        std::vector<std::string> leds = led_lines();
        leds.resize(std::min<std::size_t>(leds.size(), 3));
        EXPECT_EQ(leds, r.leds);
        sigwatch_.kill_now();
    }
}

TEST_F(SigwatchTest, PppdIsToldOnceWhenTheSignalIsBack) {
    start_modem();
    modem_->set_signal(99, 99);
    pppd_standin pppd;
    start();
    ASSERT_TRUE(wait_until([&] { return catches_signal(sigwatch_.pid(), SIGUSR1); }));
    sigwatch_.signal(SIGUSR1);
    // The first poll begun after the signal, done.
    ASSERT_TRUE(wait_for_commands("AT+CSQ", 1));
    int polls = commands("AT+CSQ");
    ASSERT_TRUE(wait_for_closes(polls + 1));
    EXPECT_EQ(pppd.notices(), 0) << "no signal yet";
    // The signal asks for the next poll's lines.
    std::vector<std::string> messages = log_messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "sent (AT+CSQ)\n");
    EXPECT_TRUE(messages[1].starts_with("rcvd (") && messages[1].find("+CSQ: 99,99") != std::string::npos)
        << messages[1];

    modem_->set_signal(20, 99);
    ASSERT_TRUE(wait_until([&] { return pppd.notices() == 1; }, 30));
    messages = log_messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[messages.size() - 2], "sent (AT+CSQ)\n");
    EXPECT_NE(messages.back().find("+CSQ: 20,99"), std::string::npos) << messages.back();
    std::size_t logged = messages.size();

    ASSERT_TRUE(wait_for_closes(closes() + 1));
    EXPECT_EQ(pppd.notices(), 1);
    EXPECT_EQ(log_messages().size(), logged);
}

TEST_F(SigwatchTest, EveryFifteenthPollIsLogged) {
    start_modem();
    start(fast);
    ASSERT_TRUE(wait_for_commands("AT+CSQ", 14, 60));
    EXPECT_TRUE(log_messages().empty());
    ASSERT_TRUE(wait_for_commands("AT+CSQ", 16, 60));
    std::vector<std::string> messages = log_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "sent (AT+CSQ)\n");
    EXPECT_TRUE(messages[1].starts_with("rcvd (")) << messages[1];
}

TEST_F(SigwatchTest, TheMonitorKeepsOffTheLineWhileADialOutRelayHoldsIt) {
    start_modem();
    modem_->set_signal(20, 99);
    pppd_standin pppd;
    create_dialout_semaphore();
    ASSERT_EQ(dialout_semaphore_op(1), 1);
    // Answer wait 300 ms: time to take the line back while the monitor waits for the answer.
    start(0.1);
    ASSERT_TRUE(wait_until([&] { return catches_signal(sigwatch_.pid(), SIGUSR1); }));
    sigwatch_.signal(SIGUSR1);
    usleep(1000 * 1000);
    EXPECT_FALSE(opened()) << "the relay holds the modem";

    ASSERT_EQ(dialout_semaphore_op(0), 1);
    ASSERT_TRUE(modem_->wait_for("OPEN", std::chrono::seconds(10)));
    // A relay takes the modem during the poll: the line is given up and the poll counts as no
    // signal, so pppd is not told and the LEDs stay as they are.
    ASSERT_EQ(dialout_semaphore_op(1), 1);
    ASSERT_TRUE(modem_->wait_for("CLOSE", std::chrono::seconds(10)));
    EXPECT_EQ(commands("AT+CSQ"), 1);
    ASSERT_EQ(dialout_semaphore_op(0), 1);
    usleep(500 * 1000);
    EXPECT_TRUE(led_lines().empty());
    EXPECT_EQ(pppd.notices(), 0);
    EXPECT_EQ(sigwatch_.wait_exit(0), std::nullopt) << "still running";
}

}  // namespace

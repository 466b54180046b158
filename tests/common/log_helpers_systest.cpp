// The log and LED helpers at the appliance's own paths.
#include "common/leds.h"
#include "common/log_helpers.h"
#include "common/unix_dgram.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The stand-in's record once it has one line, waiting a bounded while for the background run.
std::string wait_for_calls(const std::string& path) {
    // 1000 tries with 10 ms pauses allow about ten seconds. The line break shows that the line is
    // complete; after the last try whatever is there is returned, so a mismatch shows it.
    for (int i = 0; i < 1000; ++i) {
        std::string calls = scratch_dir::read(path);
        if (calls.find('\n') != std::string::npos) return calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return scratch_dir::read(path);
}

TEST(LogHelpersSystem, FullLogGoesToTheMailDirectoryAndTheMailScriptRuns) {
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the move.
        std::ofstream("/var/log/smsforward.log") << "full\n";
    }
    EXPECT_TRUE(move_full_log_to_mail("/var/log/smsforward.log"));
    EXPECT_FALSE(fs::exists("/var/log/smsforward.log"));
    EXPECT_EQ(scratch_dir::read("/var/log/Mail/smsforward.log"), "full\n");
    // The script runs in the background and may still be busy when the move returns, hence the
    // polling.
    EXPECT_EQ(wait_for_calls("/var/standin/mail_script.calls"), "Log_File_Full\n");
}

TEST(LogHelpersSystem, TriggerEventTextsAreLoggedAsTheyStand) {
    // Taking the system log's socket path lets the test receive what syslog sends.
    int log = bind_unix_dgram("/dev/log");
    ASSERT_GE(log, 0);
    // A message that does not arrive fails the test after ten seconds instead of blocking it.
    timeval limit{10, 0};
    setsockopt(log, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Drops a log connection opened earlier in the process, so the next message connects to the
    // socket bound above.
    closelog();

    // The conversions must come out unchanged. Used as a format, %n would write through an
    // argument that was not passed.
    log_trigger_event("TRIGGER", "FAILED TO", "faillog", "Received Trigger from Unauthentic Number %s%n%x");
    char buffer[1024] = {};
    ssize_t got = recv(log, buffer, sizeof buffer - 1, 0);
    ASSERT_GT(got, 0);
    std::string line(buffer, static_cast<std::size_t>(got));
    // LOG_USER is 8 and LOG_INFO is 6, so the line begins with <14>. The time and program name
    // that follow are left unchecked.
    EXPECT_TRUE(line.starts_with("<" + std::to_string(LOG_USER | LOG_INFO) + ">")) << line;
    EXPECT_TRUE(line.ends_with("faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number %s%n%x"))
        << line;
    close(log);
    unlink("/dev/log");
}

TEST(LedsSystem, TheLedDeviceIsUsedWhereItIsAndMissedWhereItIsNot) {
    {
        stderr_capture errors;
        // The missing case has to run first, because the file created below stays in place.
        EXPECT_EQ(toggle_gpio_pins(15), 0);
        EXPECT_EQ(errors.text(), "Unable to open LED device\n");
    }
    // A plain file in its place takes the open; every ioctl fails and says which way it went.
    { std::ofstream("/dev/ledman") << ""; }
    choose_signal_thresholds("AT+CSQ");
    stderr_capture errors;
    EXPECT_EQ(toggle_gpio_pins(15), 1);
    EXPECT_EQ(errors.text(), "GPIO SEVEN set to ON Failed\nGPIO EIGHT set to ON Failed\nGPIO NINE set to OFF Failed\n");
}

}  // namespace

// The probe of the serial lines, against fake modems on the sandbox's "/dev/ttyS*".
#include "platform/fakemodem/fake_modem.h"
#include "smshubd/startup.h"
#include "tests/smshubd/support/hub_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The fake lasts as long as the returned pointer, so callers keep it in a variable while the line
// is in use.
std::unique_ptr<fake_modem> modem_at(const std::string& link, int rssi) {
    fake_modem_options options;
    options.link_path = link;
    options.rssi = rssi;
    return std::make_unique<fake_modem>(options);
}

TEST(Probe, AModemIsALineThatAnswersWithASignalLevelOf1To31) {
    struct row {
        const char* name;
        int rssi;
        bool silent;
        int result;
    };
    const row rows[] = {
        {"strongest signal", 31, false, 0},
        {"usual signal", 15, false, 0},
        {"weakest signal", 1, false, 0},
        {"signal unknown", 99, false, -1},
        {"no signal", 0, false, -1},
        {"no answer", 15, true, -1},
    };
    for (const row& r : rows) {
        auto modem = modem_at("/dev/ttyS0", r.rssi);
        // The signal level is 15, as in a row that passes, so the missing answer alone decides
        // this result.
        if (r.silent) modem->fail({"AT+CSQ", fault_kind::silent, 0});
        EXPECT_EQ(probe_modem("/dev/ttyS0"), r.result) << r.name;
        // The fake is waited for because it may notice the close a little after the probe returns.
        // It ends with the row, and the next row makes a new one at the same path.
        EXPECT_TRUE(modem->wait_for("CLOSE", std::chrono::seconds(5))) << r.name;  // closed in every case
    }
    // No fake was made for this path.
    EXPECT_EQ(probe_modem("/dev/ttyS7"), -1);
}

TEST(Probe, ListsOnlyTheLinesWhereAModemAnswersAndStartsTheirWorkers) {
    // A level of 99 is refused by the probe, so this line must stay out of the list although its
    // modem answers.
    auto quiet = modem_at("/dev/ttyS0", 99);
    auto answering = modem_at("/dev/ttyS1", 20);
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // Read without waiting, so the list has to be complete when start returns; the worker's call
    // below is polled for.
    EXPECT_EQ(hub::read_file("/var/run/wirelessmodems"), "/dev/ttyS1\n");
    ASSERT_TRUE(hub::wait_until([] { return !hub::standin_lines("modemio", "calls").empty(); }));
    EXPECT_EQ(hub::standin_lines("modemio", "calls"), std::vector<std::string>{"/dev/ttyS1"});
    daemon.stop();  // before the fakes end
}

}  // namespace

// Received messages through the running server: a record from the worker sets off its action,
// the job goes back to the worker, and the loop-back message sets the clock through date.
#include "common/byte_codec.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/trigger_fixtures.h"

#include <gtest/gtest.h>

namespace {

using hub::standin_lines;
using hub::worker_record;
using hub::wait_until;

TEST(ReceivedSms, ABroadcastTriggerIsSentByTheWorker) {
    hub::write_file("/var/config/trigger_broadcast", hub::store_record({"Fire", "Leave now", "staff]|[", "NO", "[null]]|["}));
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    hub::udp_listener worker(0);
    ASSERT_TRUE(worker.send_to(20206, worker_record("+4915", "FIRE")));
    EXPECT_TRUE(wait_until([] { return standin_lines("modemio", "sent") == std::vector<std::string>{"+4915 Leave now"}; }))
        << daemon.stderr_text();
}

TEST(ReceivedSms, TheLoopBackMessageSetsTheClock) {
    std::string text = "+4999^|^08/03/05^|^07:04:09+04^|^TIMESETTINGS_LOOP_BACK_MSG^|^";
    std::string inbox;
    append_int32(inbox, static_cast<std::int32_t>(text.size()));
    inbox += text;
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    hub::write_file("/var/Inbox/smsinbox.dat", inbox);
    hub::udp_listener worker(0);
    ASSERT_TRUE(worker.send_to(20206, worker_record("+4999", "TIMESETTINGS_LOOP_BACK_MSG")));
    EXPECT_TRUE(wait_until([] { return standin_lines("date", "calls") == std::vector<std::string>{"030507042008.09"}; }))
        << daemon.stderr_text();
}

}  // namespace

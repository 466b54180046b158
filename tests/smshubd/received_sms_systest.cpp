// Received messages through the running server: a record from the worker sets off its action,
// the job goes back to the worker, and the loop-back message sets the clock through date.
#include "common/byte_codec.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/smshubd/support/trigger_fixtures.h"

#include <gtest/gtest.h>

#include <csignal>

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

TEST(ReceivedSms, ABroadcastWaitingInTheQueueOutlivesAKilledServer) {
    // The worker stand-in only records, so it is busy until the test reports it ready.
    hub::write_file("/var/standin/settings/modemio_mode", "recording\n");
    hub::write_file("/var/config/trigger_broadcast", hub::store_record({"Fire", "Leave now", "[null]]|[", "NO", "[null]]|["}));
    hub::unix_listener database("/var/run/SQL_SMS");
    // The numbers of the n-th job handed to the worker, which is then sent: its file goes.
    auto sent = [](std::size_t n) {
        std::vector<std::string> numbers;
        if (!wait_until([n] { return hub::standin_datagrams("modemio").size() >= n; })) return numbers;
        std::string job = hub::standin_datagrams("modemio")[n - 1];
        job.resize(job.find('\0'));
        if (std::optional<hub::job_file> read = hub::read_job(job)) numbers = read->numbers;
        unlink(job.c_str());
        return numbers;
    };
    {
        hub::daemon_process daemon;
        ASSERT_TRUE(daemon.start());
        hub::udp_listener worker(0);
        ASSERT_TRUE(worker.send_to(20206, "P_JB"));
        ASSERT_TRUE(worker.send_to(20206, worker_record("+4915", "FIRE")));
        EXPECT_EQ(sent(1), std::vector<std::string>{"+4915"});
        ASSERT_TRUE(worker.send_to(20206, worker_record("+4916", "FIRE")));
        ASSERT_TRUE(wait_until([] { return hub::exists("/var/Jobs/Pending_Jobs_1"); }));
        kill(daemon.pid(), SIGKILL);
        ASSERT_TRUE(daemon.wait_exit(5));
    }
    hub::daemon_process again;
    ASSERT_TRUE(again.start());
    hub::udp_listener worker(0);
    ASSERT_TRUE(worker.send_to(20206, "P_JB"));
    EXPECT_EQ(sent(2), std::vector<std::string>{"+4916"}) << again.stderr_text();
    ASSERT_TRUE(worker.send_to(20206, "P_JB"));
    EXPECT_TRUE(wait_until([] { return !hub::exists("/var/Jobs/Pending_Jobs_1"); }));
    EXPECT_EQ(hub::standin_datagrams("modemio").size(), 2u);
    // Each broadcast's sent-items record reaches the database once, the first one's only after
    // the restart, at the next worker's report.
    for (int n = 0; n < 2; ++n) {
        std::optional<std::string> handed = database.receive(2);
        ASSERT_TRUE(handed && handed->starts_with("add /var/tmp/file")) << handed.value_or("nothing");
        EXPECT_EQ(hub::parse_outbox_record(hub::read_file(handed->substr(4, handed->size() - 5)))->text, "Leave now");
    }
    EXPECT_FALSE(database.receive(0));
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

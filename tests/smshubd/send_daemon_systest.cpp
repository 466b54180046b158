// smshubd as a process in the sandbox sending jobs: requests queued until the worker reports
// ready and handed on in order as it does, and their outbox records.
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"

#include <gtest/gtest.h>

namespace {

using hub::exists;
using hub::wait_until;

TEST(SendDaemon, RequestsWaitUntilTheWorkerReportsReadyAndFollowInOrder) {
    // The worker stand-in only records, so the worker is ready only when the test reports it.
    hub::write_file("/var/standin/settings/modemio_mode", "recording\n");
    hub::unix_listener database("/var/run/SQL_SMS");
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());

    // A worker that has not reported ready yet gets no job: every request waits in the queue.
    const std::vector<std::string> texts = {"first", "second", "third"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string path = "/tmp/fileDm000" + std::to_string(i + 1);
        hub::write_request(path, {.text = texts[i], .numbers = std::vector<std::string>{"123"}});
        EXPECT_EQ(hub::command("send-sms " + path), "OK");
        EXPECT_FALSE(exists(path));
    }
    EXPECT_TRUE(exists("/var/Jobs/Pending_Jobs_1"));
    EXPECT_TRUE(hub::standin_datagrams("modemio").empty());

    hub::udp_listener worker_reports(0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        ASSERT_TRUE(worker_reports.send_to(20206, "P_JB"));
        ASSERT_TRUE(wait_until([i] { return hub::standin_datagrams("modemio").size() == i + 1; }));
        std::string job = hub::standin_datagrams("modemio")[i];
        ASSERT_EQ(job.size(), 100u);
        job.resize(job.find('\0'));
        EXPECT_TRUE(job.starts_with("/tmp/file"));
        EXPECT_EQ(hub::read_job(job)->text, texts[i]);
        unlink(job.c_str());  // sent: the worker removes the job file
        std::optional<std::string> handed = database.receive(2);
        ASSERT_TRUE(handed);
        EXPECT_TRUE(handed->starts_with("add /var/tmp/file"));
    }
    ASSERT_TRUE(wait_until([] { return !exists("/var/Jobs/Pending_Jobs_1"); }));
    EXPECT_EQ(hub::standin_datagrams("modemio").size(), 3u);
}

}  // namespace

// smshubd as a process in the sandbox sending jobs: requests queued until the worker reports
// ready and handed on in order as it does, and their outbox records.
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using hub::exists;
using hub::wait_until;

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The texts the worker stand-in has sent, one per number, in order.
std::vector<std::string> sent_texts() {
    std::vector<std::string> texts;
    for (const std::string& line : hub::standin_lines("modemio", "sent")) texts.push_back(line.substr(line.find(' ') + 1));
    return texts;
}

// Sends one request with the text to 123; the command's reply.
std::optional<std::string> send_text(const std::string& text) {
    static int serial = 0;
    std::string path = "/tmp/fileDs" + std::to_string(1000 + ++serial);
    hub::write_request(path, {.text = text, .numbers = std::vector<std::string>{"123"}});
    return hub::command("send-sms " + path);
}

// A daemon whose worker has sent a first message and is idle again.
class SendDaemonWithWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(send_text("first"));
        ASSERT_TRUE(wait_until([] { return sent_texts().size() == 1; }));
        sleep_seconds(0.5);  // the worker's ready report reaches the server
    }
    hub::daemon_process daemon_;
};

TEST_F(SendDaemonWithWorker, ARequestDuringADialOutLoanWaitsAndGoesOutAfterTheRelease) {
    EXPECT_EQ(hub::command("DialoutRequest /dev/ttyS0"), "");
    EXPECT_EQ(send_text("lent"), "OK");
    sleep_seconds(0.3);
    EXPECT_EQ(sent_texts().size(), 1u);
    EXPECT_EQ(hub::command("DialoutRelease /dev/ttyS0"), "");
    ASSERT_TRUE(wait_until([] { return sent_texts().size() == 2; }));
    EXPECT_EQ(sent_texts()[1], "lent");
    EXPECT_FALSE(exists("/var/Jobs/Pending_Jobs_1"));
}

TEST_F(SendDaemonWithWorker, AJobLostWithAKilledWorkerOrServerGoesOutOnceAfterTheRestart) {
    // A stopped worker never reads the job it is handed; killing it loses the datagram.
    pid_t worker = hub::worker_pid_from_file();
    ASSERT_GT(worker, 0);
    kill(worker, SIGSTOP);
    EXPECT_EQ(send_text("to a worker killed"), "");
    EXPECT_EQ(send_text("queued"), "OK");
    kill(worker, SIGKILL);
    ASSERT_TRUE(wait_until([] { return sent_texts().size() == 3; }));

    // The same with the server killed too: the next server's worker gets the lost job.
    ASSERT_TRUE(wait_until([] { return hub::running(hub::worker_pid_from_file()); }));
    worker = hub::worker_pid_from_file();
    sleep_seconds(0.5);  // the new worker is ready
    kill(worker, SIGSTOP);
    EXPECT_EQ(send_text("to a server killed"), "");
    EXPECT_EQ(send_text("queued before the kill"), "OK");
    kill(daemon_.pid(), SIGKILL);
    ASSERT_TRUE(daemon_.wait_exit(5));
    hub::daemon_process again;
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(wait_until([] { return sent_texts().size() == 5; }));
    sleep_seconds(0.5);
    std::vector<std::string> texts = sent_texts();
    std::sort(texts.begin() + 1, texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "queued", "queued before the kill", "to a server killed",
                                               "to a worker killed"}));
}

TEST(SendDaemon, AtStartASentItemsRecordOfAJobNeverHandedOverGoesWithItsJob) {
    // A server stopped after it built a job and before it listed the job as handed over leaves
    // the job's file and its waiting record, which nothing will ever send or release.
    hub::write_file("/var/standin/settings/modemio_mode", "recording\n");
    hub::unix_listener database("/var/run/SQL_SMS");
    hub::write_status_file(17, 1, 2);
    hub::write_file("/tmp/fileOr0001-17", std::string(210, '\0'));
    hub::write_file("/var/Outbox/sending_fileOr0001-17", "a record");
    // A listed job keeps its record until the worker's report.
    hub::write_file("/tmp/fileOr0002", std::string(210, '\0'));
    hub::write_file("/var/Outbox/sending_fileOr0002", "a record");
    hub::write_file("/var/Jobs/handed_jobs", "0 /tmp/fileOr0002\n");
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(hub::command("get-sms total-entries groups^|^"));
    EXPECT_FALSE(exists("/var/Outbox/sending_fileOr0001-17"));
    EXPECT_FALSE(exists("/tmp/fileOr0001-17"));
    EXPECT_EQ(hub::recorded_status(17, 17), 608);  // the API job is not sent
    EXPECT_TRUE(exists("/var/Outbox/sending_fileOr0002"));
    EXPECT_TRUE(exists("/tmp/fileOr0002"));
    EXPECT_FALSE(database.receive(0));
}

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

    // The sent-items record of a job goes to the database at the worker's next report, once the
    // job is done.
    auto expect_record_of = [&](const std::string& text) {
        std::optional<std::string> handed = database.receive(2);
        ASSERT_TRUE(handed && handed->starts_with("add /var/tmp/file")) << handed.value_or("nothing");
        std::optional<hub::outbox_fields> record = hub::parse_outbox_record(hub::read_file(handed->substr(4, handed->size() - 5)));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->text, text);
    };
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
        if (i > 0) expect_record_of(texts[i - 1]);
        EXPECT_FALSE(database.receive(0));
        unlink(job.c_str());  // sent: the worker removes the job file
    }
    ASSERT_TRUE(wait_until([] { return !exists("/var/Jobs/Pending_Jobs_1"); }));
    ASSERT_TRUE(worker_reports.send_to(20206, "P_JB"));
    expect_record_of(texts.back());
    EXPECT_EQ(hub::standin_datagrams("modemio").size(), 3u);
}

}  // namespace

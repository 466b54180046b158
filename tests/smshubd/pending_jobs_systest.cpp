// The pending-jobs queue in-process inside the sandbox, over the real stores and action engine:
// queuing while the worker is busy, the ring of files and its position table, the full queue,
// the repair at start, and the jobs the load balancer takes.
#include "common/byte_codec.h"
#include "common/unix_dgram.h"
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/job_files.h"
#include "smshubd/job_handover.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/send_sms.h"
#include "smshubd/server_loop.h"
#include "smshubd/sockets.h"
#include "smshubd/state.h"
#include "smshubd/outbox.h"
#include "tests/smshubd/support/book_support.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/support/full_filesystem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::exists;
using hub::read_file;
using list = std::vector<std::string>;

using hub::queued_record;

// The mapped table as the file holds it.
struct table {
    int p_pos, l_pos, total;
    std::array<int, 9> l_job_ln;
};
table mapped_table() {
    std::string bytes = read_file(job_positions_path);
    table t{load_int16(bytes.data()), load_int16(bytes.data() + 2), load_int32(bytes.data() + 4), {}};
    for (int i = 0; i < 9; ++i) t.l_job_ln[i] = load_int32(bytes.data() + 8 + 4 * i);
    return t;
}

// Defers a broadcast trigger into the ring, as the action engine does for a busy worker: the
// sender char[50], the text char[160], the group list.
void queue_broadcast(const std::string& sender, const std::string& text, const std::string& groups) {
    std::string payload = sender;
    payload.resize(50, '\0');
    payload += text;
    payload.resize(210, '\0');
    payload += groups;
    hub::write_file(deferred_broadcast_path, payload);
    add_to_pending_jobs_broadcasttrigger(deferred_broadcast_path, static_cast<long long>(payload.size()));
}

class PendingJobs : public ::testing::Test {
protected:
    void SetUp() override {
        clear_address_book();
        sms_server = sms_server_state{};
        sms_server.msgstore_fd = bind_unix_dgram("/var/run/SQL_SMSTEMP");
        mkdir("/var/Jobs", 0755);
        restart();
    }
    void TearDown() override { close(sms_server.msgstore_fd); }

    // The server's start as far as the queue goes: the table mapped again from its file.
    static void restart() {
        job_pos = job_positions{};
        permodem_pending = permodem_active = 0;
        ASSERT_EQ(map_job_positions(), 0);
    }

    // Writes a request file and queues its "send-sms" line, as the loop does for a busy worker.
    static void queue(const std::string& path, const list& numbers, bool api = false) {
        hub::write_request(path, {.numbers = numbers});
        add_to_pending_jobs(std::string("send-sms ") + (api ? "api " : "") + path + "\n");
    }

    // Starts over on the small file system mounted over /var/Jobs, with one queued request to
    // each number ("<prefix>1", "<prefix>2", ...).
    static void queue_on_own_filesystem(const full_filesystem& jobs, const std::string& prefix, const list& numbers) {
        ASSERT_TRUE(jobs.mounted());
        restart();
        for (std::size_t i = 0; i < numbers.size(); ++i) queue(prefix + std::to_string(i + 1), {numbers[i]});
    }

    // The local worker takes the next job; the job name it was sent, if any.
    std::optional<std::string> take_local() {
        sms_server.worker_busy = 0;
        create_job_from_pending_jobs(0);
        std::optional<std::string> job = worker_.receive(0);
        if (!job) return std::nullopt;
        return std::string(job->c_str());
    }

    hub::udp_listener worker_{worker_port};
};

TEST_F(PendingJobs, RequestsWaitInTheRingAndAreTakenInOrder) {
    sms_server.queued_jobs = 1;
    queue("/tmp/fileQa0001", {"111"});
    EXPECT_EQ(read_file(job_stats_path), "2\n0\n0");
    queue("/tmp/fileQa0002", {"222"});
    queue("/tmp/fileQa0003", {"333"});
    EXPECT_EQ(sms_server.queued_jobs, 4);
    EXPECT_EQ(read_file(job_stats_path), "4\n0\n0");
    for (const char* path : {"/tmp/fileQa0001", "/tmp/fileQa0002", "/tmp/fileQa0003"}) EXPECT_FALSE(exists(path));

    std::vector<queued_record> records = hub::queued_records(ring_file_path(0));
    ASSERT_EQ(records.size(), 3u);
    std::int32_t record_length = 108 + records[0].job_ln;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].tag, "<JB/SRT>");
        EXPECT_EQ(records[i].line, "send-sms /tmp/fileQa000" + std::to_string(i + 1));
        EXPECT_EQ(records[i].p_job_ln, i == 0 ? 0 : record_length);
    }
    EXPECT_EQ(records[1].payload, (hub::send_request{.numbers = list{"222"}}.bytes()));
    table t = mapped_table();
    EXPECT_EQ(t.total, 3 * record_length);
    EXPECT_EQ(t.l_job_ln[0], record_length);

    // A busy worker takes nothing.
    sms_server.worker_busy = 1;
    create_job_from_pending_jobs(0);
    EXPECT_FALSE(worker_.receive(0));

    for (const char* number : {"111", "222", "333"}) {
        std::optional<std::string> job = take_local();
        ASSERT_TRUE(job) << number;
        EXPECT_EQ(hub::read_job(*job)->numbers, list{number});
    }
    EXPECT_FALSE(take_local());
    EXPECT_FALSE(exists(ring_file_path(0)));
    t = mapped_table();
    EXPECT_EQ(t.l_job_ln[0], 0);
    EXPECT_EQ(t.total, 0);
    EXPECT_EQ(sms_server.queued_jobs, 0);

    // The file starts again with no record before the first.
    queue("/tmp/fileQa0004", {"444"});
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).at(0).p_job_ln, 0);
}

TEST_F(PendingJobs, AFullQueueRefusesAndMarksItself) {
    hub::write_status_file(17, 1, 3);
    job_pos.total_size = static_cast<std::int32_t>(max_jobs_file_ln);
    queue("/tmp/fileQb0001", {"111"});
    queue("/tmp/fileQb0002-17", {"111"}, true);
    EXPECT_FALSE(exists("/tmp/fileQb0001"));
    EXPECT_FALSE(exists("/tmp/fileQb0002-17"));
    EXPECT_TRUE(exists(queue_full_marker));
    EXPECT_TRUE(hub::queued_records(ring_file_path(0)).empty());
    EXPECT_EQ(hub::recorded_status(17, 17), 608);
    // A deferred broadcast of the send API refused for the full queue is reported too.
    hub::write_status_file(18, 1, 3);
    api_trigger.id_text = "18";
    api_trigger.user = "ann";
    queue_broadcast("", "", "staff]|[");
    EXPECT_EQ(hub::recorded_status(18, 18), 608);

    // The reader that finds the ring empty takes the marker away.
    EXPECT_FALSE(take_local());
    EXPECT_FALSE(exists(queue_full_marker));
    queue("/tmp/fileQb0003", {"111"});
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 1u);
}

TEST_F(PendingJobs, AFullRingFileHandsOverToTheNext) {
    hub::send_request big{.numbers = list{"111"}};
    hub::write_file("/tmp/fileQc0001", big.bytes() + std::string(ring_file_limit, 'x'));
    add_to_pending_jobs("send-sms /tmp/fileQc0001");
    queue("/tmp/fileQc0002", {"222"});
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 1u);
    EXPECT_EQ(hub::queued_records(ring_file_path(1)).size(), 1u);
    EXPECT_EQ(mapped_table().l_pos, 1);

    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"111"});
    EXPECT_FALSE(exists(ring_file_path(0)));
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"222"});
    EXPECT_EQ(mapped_table().p_pos, 1);
}

TEST_F(PendingJobs, ARestartKeepsTheQueueAndRepairsACutHead) {
    queue("/tmp/fileQd0001", {"111"});
    queue("/tmp/fileQd0002", {"222"});
    restart();
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 2u);

    // Bytes before the first record, as an interrupted cut leaves them, are removed at start.
    std::string file = read_file(ring_file_path(0));
    hub::write_file(ring_file_path(0), "partial record" + file);
    restart();
    EXPECT_EQ(read_file(ring_file_path(0)), file);
    EXPECT_EQ(mapped_table().total, static_cast<int>(file.size()));

    // A record whose tag is damaged is noted, repaired away, and the reader goes on.
    std::string damaged = file;
    damaged.replace(0, 8, "<XX/XXX>");
    hub::write_file(ring_file_path(0), damaged);
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"222"});
    EXPECT_TRUE(read_file(damaged_record_note).starts_with("Corrupted pendingjobs = 0, count = "));
    EXPECT_FALSE(take_local());

    // A first record that claims more bytes than its file holds is cut away up to the next
    // whole record, which still goes out.
    queue("/tmp/fileQd0003", {"333"});
    queue("/tmp/fileQd0004", {"444"});
    std::string overlong = read_file(ring_file_path(0));
    store_int32(overlong.data() + 12, 1000000);
    hub::write_file(ring_file_path(0), overlong);
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"444"});
    EXPECT_EQ(read_file(damaged_record_note), "Corrupted pendingjobs = 0, count = 1000000\n\n");
    EXPECT_FALSE(take_local());
    EXPECT_EQ(mapped_table().total, 0);
}

TEST_F(PendingJobs, ACrashDuringAnAppendLosesNoQueuedRequest) {
    // Two whole records, then what a crash during the third append leaves: part of its header or
    // payload, or the whole record before the table counted it.
    struct row {
        const char* name;
        std::size_t kept_of_third;  // bytes of the third record on disk; npos: all, table not updated
        list sent;
    };
    const row rows[] = {
        {"a torn header", 50, {"111", "222"}},
        {"a torn payload", 150, {"111", "222"}},
        {"a whole record the table does not count", std::string::npos, {"111", "222", "333"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        queue("/tmp/fileQt0001", {"111"});
        queue("/tmp/fileQt0002", {"222"});
        std::string two = read_file(ring_file_path(0));
        std::string table_of_two = read_file(job_positions_path);
        queue("/tmp/fileQt0003", {"333"});
        std::string three = read_file(ring_file_path(0));
        if (r.kept_of_third == std::string::npos) {
            hub::write_file(job_positions_path, table_of_two);
        } else {
            hub::write_file(ring_file_path(0), three.substr(0, two.size() + r.kept_of_third));
            hub::write_file(job_positions_path, table_of_two);
        }
        restart();
        EXPECT_EQ(read_file(ring_file_path(0)), r.sent.size() == 3 ? three : two);
        EXPECT_EQ(mapped_table().total, static_cast<int>(r.sent.size() == 3 ? three.size() : two.size()));
        for (const std::string& number : r.sent) {
            std::optional<std::string> job = take_local();
            ASSERT_TRUE(job) << number;
            EXPECT_EQ(hub::read_job(*job)->numbers, list{number});
        }
        EXPECT_FALSE(take_local());
        // The next append follows the last whole record.
        queue("/tmp/fileQt0004", {"444"});
        EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 1u);
        EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"444"});
    }
}

TEST_F(PendingJobs, ARestartKeepsPerModemRecordsFirstAndTheFullMarker) {
    hub::udp_listener balancer(0);
    sms_server.reply_address = loopback_address(balancer.port());
    hub::write_request("/tmp/fileQp0001", {.numbers = list{"+4911"}});
    ASSERT_EQ(queue_permodem_job("send-sms /tmp/fileQp0001"), 0);
    queue("/tmp/fileQp0002", {"222"});
    hub::write_file(queue_full_marker, "");
    restart();
    EXPECT_EQ(permodem_active, 1);
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"+4911"});
    EXPECT_FALSE(exists(per_modem_queue_path));
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"222"});
    EXPECT_FALSE(take_local());
    EXPECT_FALSE(exists(queue_full_marker));
}

TEST_F(PendingJobs, EmptyRequestsAreNotQueued) {
    hub::write_file("/tmp/fileQz0001", "");
    EXPECT_EQ(add_to_pending_jobs("send-sms /tmp/fileQz0001"), -1);
    EXPECT_FALSE(exists("/tmp/fileQz0001"));
    queue("/tmp/fileQz0002", {"222"});
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"222"});
}

TEST_F(PendingJobs, AQueueFileThatCannotBeOpenedKeepsTheRequest) {
    unlink(ring_file_path(0).c_str());
    ASSERT_EQ(mkdir(ring_file_path(0).c_str(), 0755), 0);
    hub::write_request("/tmp/fileQo0001", {.numbers = list{"111"}});
    EXPECT_EQ(add_to_pending_jobs("send-sms /tmp/fileQo0001"), 0);
    EXPECT_TRUE(exists("/tmp/fileQo0001"));
    ASSERT_EQ(rmdir(ring_file_path(0).c_str()), 0);
    EXPECT_EQ(add_to_pending_jobs("send-sms /tmp/fileQo0001"), 1);
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"111"});
}

TEST_F(PendingJobs, TheLoadBalancerTakesRequestsAndBroadcasts) {
    hub::udp_listener balancer(0);
    sms_server.reply_address = loopback_address(balancer.port());
    queue("/tmp/fileQe0001", {"111"});
    create_job_from_pending_jobs(1);
    std::optional<std::string> answer = balancer.receive(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, hub::worker_datagram(sms_server.job_name.data()));
    EXPECT_EQ(hub::read_job(sms_server.job_name.data())->numbers, list{"111"});
    EXPECT_EQ(hub::parse_outbox_record(read_file("/var/Outbox/outbox_slave_tmp"))->slave, 1);
    EXPECT_EQ(read_file(job_stats_path), "1\n1\n0");  // one queued before, one taken

    // A broadcast: the sender gets the text through the local modem, the groups go to the slaves.
    queue_broadcast("\"+4911\", \"+4922\"", "news", "staff]|[");
    EXPECT_FALSE(exists(deferred_broadcast_path));
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).at(0).line, "ISBRDTRIG");
    add_member(add_group("staff"), book::added_entry("eve", "+4933"));
    create_job_from_pending_jobs(1);
    std::string broadcast = sms_server.job_name.data();
    EXPECT_EQ(balancer.receive(1), hub::worker_datagram(broadcast));
    EXPECT_EQ(hub::read_job(broadcast)->text, "news");
    EXPECT_EQ(hub::read_job(broadcast)->numbers, list{"+4933"});
    EXPECT_EQ(hub::parse_outbox_record(read_file("/var/Outbox/outbox_slave_tmp")),
              (hub::outbox_fields{",staff", 1, 0, "news", "admin"}));

    std::vector<queued_record> per_modem = hub::queued_records(per_modem_queue_path);
    ASSERT_EQ(per_modem.size(), 1u);
    EXPECT_TRUE(per_modem[0].line.starts_with("send-sms /tmp/file"));
    EXPECT_EQ(per_modem[0].payload,
              (hub::send_request{.text = "news", .numbers = list{"+4911", "+4922"}, .names = list{}, .groups = list{}}.bytes()));
    EXPECT_EQ(permodem_active, 1);

    // The local worker reads the per-modem file first.
    queue("/tmp/fileQe0002", {"333"});
    EXPECT_EQ(hub::read_job(*take_local())->numbers, (list{"+4911", "+4922"}));
    EXPECT_FALSE(exists(per_modem_queue_path));
    EXPECT_EQ(permodem_active, 0);
    EXPECT_EQ(hub::read_job(*take_local())->numbers, list{"333"});
}

TEST_F(PendingJobs, TheBalancersBroadcastCopiesOnlyToASenderThatIsANumber) {
    hub::udp_listener balancer(0);
    add_member(add_group("staff"), book::added_entry("eve", "+4933"));
    const std::pair<std::string, bool> rows[] = {{"+4911", true}, {"0", false}, {"0X17", false}, {"", false}};
    for (const auto& [sender, copied] : rows) {
        SCOPED_TRACE(sender);
        unlink(per_modem_queue_path);
        sms_server.reply_address = loopback_address(balancer.port());
        queue_broadcast(sender, "news", "staff]|[");
        create_job_from_pending_jobs(1);
        EXPECT_TRUE(balancer.receive(1));
        EXPECT_EQ(hub::queued_records(per_modem_queue_path).size(), copied ? 1u : 0u);
    }
}

TEST_F(PendingJobs, ARecordTakenFromAFullQueueFileGoesOutOnceAlsoAcrossARestart) {
    // Cutting the taken record off its file needs room for the rest of the file. Without it the
    // record is not taken again, and a server that stops before the cut (as one killed between
    // the hand-over and the cut) does not send it again at its next start either.
    full_filesystem jobs("/var/Jobs");
    queue_on_own_filesystem(jobs, "/tmp/fileQf000", {"111", "222"});
    hub::write_file(handed_jobs_path, "0 /tmp/fileQf0000\n");  // a job done long ago
    jobs.fill();
    std::vector<list> sent;
    auto take = [&](int times) {
        for (int i = 0; i < times; ++i) {
            if (std::optional<std::string> job = take_local()) sent.push_back(hub::read_job(*job)->numbers);
        }
    };
    take(3);
    ASSERT_EQ(sent, std::vector<list>{{"111"}});
    ASSERT_EQ(hub::queued_records(ring_file_path(0)).size(), 2u);
    restart();
    take(1);
    jobs.make_room();
    take(3);
    EXPECT_EQ(sent, (std::vector<list>{{"111"}, {"222"}}));
    EXPECT_FALSE(exists(ring_file_path(0)));
    EXPECT_EQ(mapped_table().total, 0);
}

TEST_F(PendingJobs, ADamagedHeadThatCannotBeRepairedForRoomKeepsTheRecordsBehindIt) {
    full_filesystem jobs("/var/Jobs");
    queue_on_own_filesystem(jobs, "/tmp/fileQd000", {"111", "222"});
    jobs.fill();
    const std::string damaged = std::string(50, 'x') + read_file(ring_file_path(0));
    hub::write_file(ring_file_path(0), damaged);
    EXPECT_FALSE(take_local());
    EXPECT_EQ(read_file(ring_file_path(0)), damaged);
    jobs.make_room();
    for (const char* number : {"111", "222"}) {
        std::optional<std::string> job = take_local();
        ASSERT_TRUE(job) << number;
        EXPECT_EQ(hub::read_job(*job)->numbers, list{number});
    }
}

TEST_F(PendingJobs, ABroadcastWhoseSenderCopyCannotBeQueuedWaitsForALaterTake) {
    full_filesystem jobs("/var/Jobs");
    ASSERT_TRUE(jobs.mounted());
    restart();
    hub::udp_listener balancer(0);
    add_member(add_group("staff"), book::added_entry("eve", "+4933"));
    queue_broadcast("+4911", "news", "staff]|[");
    jobs.fill();
    sms_server.reply_address = loopback_address(balancer.port());
    create_job_from_pending_jobs(1);
    EXPECT_FALSE(balancer.receive(0.2));
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 1u);

    jobs.make_room();
    create_job_from_pending_jobs(1);
    EXPECT_TRUE(balancer.receive(1));
    EXPECT_EQ(hub::queued_records(per_modem_queue_path).size(), 1u);
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 0u);
}

TEST_F(PendingJobs, TheLoadBalancerLearnsWhichJobsAreApiOrRefused) {
    struct row {
        const char* name;
        std::string path;
        bool api;
        hub::send_request request;
        bool marked;  // answered "<job>api" with its NUL, else the 100-byte name
    };
    const row rows[] = {
        {"form job", "/tmp/fileQf0001", false, {.numbers = list{"1"}}, false},
        {"API job", "/tmp/fileQf0002-17", true, {.numbers = list{"1"}}, true},
        {"unknown group", "/tmp/fileQf0003", false, {.groups = list{"nobody"}}, true},
    };
    hub::udp_listener balancer(0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        sms_server.reply_address = loopback_address(balancer.port());
        hub::write_request(r.path, r.request);
        add_to_pending_jobs(std::string("send-sms ") + (r.api ? "api " : "") + r.path);
        create_job_from_pending_jobs(1);
        std::string job = sms_server.job_name.data();
        EXPECT_TRUE(exists(job));  // a refused job still goes to the slaves
        EXPECT_EQ(balancer.receive(1), r.marked ? job + "api" + '\0' : hub::worker_datagram(job));
        EXPECT_EQ(sms_server.api_job, 0);
        EXPECT_EQ(sms_server.api_refused, 0);
    }
}

TEST_F(PendingJobs, ABroadcastOfTheSendApiKeepsItsIdAndUser) {
    api_trigger.id_text = "42";
    api_trigger.user = "ann";
    queue_broadcast("", "", "staff]|[");
    EXPECT_EQ(hub::queued_records(ring_file_path(0)).at(0).line, "ISBRDTRIGapi42-ann");
    EXPECT_TRUE(api_trigger.id_text.empty());

    hub::unix_listener database("/var/run/SQL_SMS");
    std::optional<std::string> job = take_local();
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->starts_with("api /tmp/file") && job->ends_with("-42")) << *job;
    // Its sent-items record waits for the worker's take.
    EXPECT_FALSE(database.receive(0));
    std::optional<hub::outbox_fields> record = hub::parse_outbox_record(read_file(job_record_path(job->substr(4))));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->api_id, 42);
    EXPECT_EQ(record->user, "ann");
    EXPECT_FALSE(exists(per_modem_queue_path));
}

TEST_F(PendingJobs, SenderListsBecomeItems) {
    const std::pair<std::string, std::string> rows[] = {
        {"+4912345", "+4912345^|^"},
        {"\"+4911\", \"+4922\"", "+4911^|^+4922^|^"},
        {" , \"", ""},
        {"", ""},
    };
    for (const auto& [list_text, items] : rows) EXPECT_EQ(quoted_list_to_items(list_text), items) << list_text;
}

}  // namespace

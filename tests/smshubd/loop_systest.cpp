// The server loop in-process, on its real ports inside the sandbox, over the real stores: the
// worker records, the load-balancer requests, the command dispatch and the periodic duties.
#include "common/byte_codec.h"
#include "tests/smshubd/support/book_support.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "sms_client.h"
#include "smshubd/contact_store.h"
#include "smshubd/action_engine.h"
#include "smshubd/address_book.h"
#include "smshubd/groups.h"
#include "smshubd/job_files.h"
#include "smshubd/job_handover.h"
#include "smshubd/outbox.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/send_sms.h"
#include "smshubd/server_loop.h"
#include "smshubd/signal_handlers.h"
#include "smshubd/sockets.h"
#include "smshubd/startup.h"
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"

#include "common/unix_dgram.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/full_filesystem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::exists;
using hub::read_file;
using hub::worker_record;

// Each test plays the parties around the server: it puts datagrams into the sockets, calls
// run_one_pass() or dispatch_command() in the same thread, and then looks at the global
// sms_server, the files and the replies. There is no server thread, so whatever a pass has to see
// must be sent before it.
class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        clear_address_book();
        // sms_server is global to the process, so a busy flag or counter left by one test would
        // steer the next one if it were not reset here.
        sms_server = sms_server_state{};
        sms_server.no_of_modems = 1;
        sms_server.readfdlist = {bind_loopback_udp(record_port)};
        sms_server.load_balancer_fd = bind_loopback_udp(load_balancer_port);
        sms_server.gui_handler_fd = bind_loopback_udp(command_port);
        sms_server.msgstore_fd = bind_unix_dgram("/var/run/SQL_SMSTEMP");
        // A failed assertion in SetUp skips the test body but still runs TearDown, so the sockets
        // that did open are closed.
        ASSERT_GE(record_socket(), 0);
        ASSERT_GE(sms_server.load_balancer_fd, 0);
        ASSERT_GE(sms_server.gui_handler_fd, 0);
        ASSERT_GE(sms_server.msgstore_fd, 0);
        set_nonblocking(record_socket());
        set_nonblocking(sms_server.gui_handler_fd);
        // Signals raised by a test stay pending until the wait inside a pass;
        // SignalsOnlySetFlagsThatThePassApplies relies on this.
        block_server_signals();
        empty_queue();
    }

    // Brings the queue on disk and its bookkeeping in memory back to empty together. Tests with a
    // table of rows call it again for each row, so that a job queued by one row is not taken by
    // the next. A mkdir that fails because the directory exists does no harm.
    static void empty_queue() {
        mkdir("/var/Jobs", 0755);
        for (int i = 0; i < ring_files; ++i) unlink(ring_file_path(i).c_str());
        // The positions refer to the ring files just removed. With old positions a new job could
        // land in a file other than ring_file_path(0), which the tests look at.
        job_pos = job_positions{};
        permodem_pending = permodem_active = 0;
    }
    // The ports and the socket path are fixed, so each test has to release them before the next
    // SetUp can bind them again.
    void TearDown() override {
        for (int fd : {record_socket(), sms_server.load_balancer_fd, sms_server.gui_handler_fd,
                       sms_server.msgstore_fd}) {
            close(fd);
        }
    }

    // Also the address that replies go to: when a load-balancer request takes a job,
    // LoadBalancerReports reads the answer from this same socket.
    hub::udp_listener peer_{0};  // worker records and load-balancer requests come from here
};

TEST_F(Loop, WorkerRecords) {
    struct row {
        std::string record;
        int busy_after;  // busy before: 1
        std::string trace = {};  // the engine's trace of a received message
        int status = 3;          // recorded for id 7, 3 before
    };
    const row rows[] = {
        {"", 0},
        {worker_record("", "").replace(0, 4, "P_JB"), 0},
        {"P_JB", 0},
        {worker_record("+4912345", "HELLO: world"), 1, "sender_number - +4912345\ntrig_name - HELLO\ncommand -  - 7\n"},
        {"SMSGapi /tmp/fileAbC123-7 0", 1, "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.record.substr(0, 20));
        clear_address_book();
        unlink(action_trace_path);
        hub::write_status_file(7, 1, 3);
        sms_server.worker_busy = 1;
        ASSERT_TRUE(peer_.send_to(record_port, r.record));
        run_one_pass();
        EXPECT_EQ(sms_server.worker_busy, r.busy_after);
        EXPECT_EQ(read_file(action_trace_path), r.trace);
        EXPECT_EQ(hub::recorded_status(7, 7), r.status);
    }
}

TEST_F(Loop, ABroadcastJobGoesToTheWorkerAndTheCommandReplyToItsClient) {
    hub::udp_listener worker(worker_port);
    ASSERT_TRUE(worker.ok());
    // The trigger is stored under the name TRIG, and the message sent below has just that text,
    // which is what makes the engine start the broadcast.
    hub::write_file(broadcast_trigger_store_path, hub::store_record({"TRIG", "hello", "g]|[", "NO", "[null]]|["}));
    sms_client client;

    ASSERT_TRUE(peer_.send_to(record_port, worker_record("+4912345", "TRIG")));
    // The length is announced ahead of the command and must match it: "get-sms", "trigger" and
    // "sms" with two spaces make 19 characters, and the separator adds 3, which gives 22.
    ASSERT_TRUE(client.send_length(22));
    ASSERT_TRUE(client.send_raw("get-sms trigger sms^|^"));
    run_one_pass();
    std::string job(sms_server.job_name.data());
    EXPECT_TRUE(job.starts_with("/tmp/file")) << job;
    // Comparing the whole drained list also proves that the worker got no second datagram.
    EXPECT_EQ(worker.drain(), std::vector<std::string>{hub::worker_datagram(job)});
    EXPECT_EQ(client.receive(1), "/var/config/trigger_broadcast");

    // The worker is busy with that job: the next broadcast waits in the queue.
    ASSERT_TRUE(peer_.send_to(record_port, worker_record("+4912345", "TRIG")));
    run_one_pass();
    EXPECT_TRUE(worker.drain().empty());
    // SetUp emptied the queue, so the first waiting job is in ring file 0.
    std::vector<hub::queued_record> queued = hub::queued_records(ring_file_path(0));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].line, "ISBRDTRIG");
    EXPECT_EQ(queued[0].job_ln, 214);
}

// The outbox record of the last load-balanced job: recipients length 4, the recipients, the
// slave word, then the rest.
std::string outbox_record(std::int32_t length, std::int32_t slave) {
    std::string record;
    // The length is written as given while the recipients stay four bytes long. With 4 the slave
    // word follows at byte 8; with 100 the recipients would run far past the end of the 16-byte
    // record, which is how the damaged file is made.
    append_int32(record, length);
    record += "abcd";
    append_int32(record, slave);
    record += "tail";
    return record;
}

// Queues a broadcast trigger of the send API (id 5) to the members of "staff".
void queue_api_broadcast() {
    // The id and the user come from the global api_trigger and not from the payload. They show up
    // later as the "-5" at the end of the job name and as "ann" in the outbox record.
    api_trigger.id_text = "5";
    api_trigger.user = "ann";
    // The payload has fixed offsets: the sender's number at 0, the text at 50 and the group name
    // at 210, closed by its separator. The zero padding keeps these places whatever the length of
    // the values; the whole is 210 + 5 + 3 = 218 bytes.
    std::string payload = "+4912345";
    payload.resize(50, '\0');
    payload += "news";
    payload.resize(210, '\0');
    payload += "staff]|[";
    hub::write_file("/var/run/pending_jobs", payload);
    add_to_pending_jobs_broadcasttrigger("/var/run/pending_jobs", static_cast<long long>(payload.size()));
    // The group gets its member only after the job is queued. The job must still go to +4933, so
    // the members are looked up when the job is taken, not when it is queued.
    add_member(add_group("staff"), book::added_entry("eve", "+4933"));
}

TEST_F(Loop, LoadBalancerReports) {
    enum class outbox { present, damaged, missing };
    struct row {
        std::string datagram;
        std::vector<std::pair<int, int>> statuses;  // (id, status) recorded; every other id keeps 3
        bool takes_job;                             // the queued job goes to the load balancer
        std::optional<std::int32_t> slave_word;     // of the record handed over or left; nothing: gone
        bool handed_over = false;                   // "add <path>" reached the database
        outbox file = outbox::present;
        bool database = true;
    };
    const row rows[] = {
        {"LB_OK", {}, true, 1},
        {"LB_OK request", {}, true, 1},
        {"LB_OK foo", {}, false, 1},
        {"LB_OK reply 0 127.0.0.2:2", {}, false, 2, true},
        {"LB_OK request 17 ERROR", {{17, 7}}, true, std::nullopt},
        {"LB_OK request 17 127.0.0.2:3", {{17, 6}}, true, 3, true},
        {"LB_OK request 17 10.0.0.1:1 10.0.0.2:2", {{17, 8}}, true, 5, true},
        {"LB_OK reply 9 a:1 b:2 c:3 d:4", {{9, 8}}, false, 5, true},
        {"LB_OK request 17", {}, true, 1},
        {"LB_OK request 17 10.0.0.1", {}, true, 1},
        {"LB_OK reply 0 127.0.0.2:2" + std::string(39, ' ') + "10.0.0.1:3 10.0.0.2:4", {}, false, 2, true},
        {"HELLO", {}, false, 1},
        {"xLB_OKx", {}, true, 1},
        {"LB_OK reply 0 127.0.0.2:2", {}, false, std::nullopt, false, outbox::missing},
        {"LB_OK reply 0 127.0.0.2:2", {}, false, std::nullopt, false, outbox::damaged},
        {"LB_OK reply 0 127.0.0.2:2", {}, false, std::nullopt, false, outbox::present, false},
    };
    const std::string path = "/var/Outbox/outbox_slave_tmp";
    // Each request runs once over an empty queue and, where it takes a job, once more over a
    // queued broadcast: the job taken writes its own record for the slave's report.
    for (const row& r : rows) {
        for (bool queued : {false, true}) {
            if (queued && !r.takes_job) continue;
            SCOPED_TRACE(r.datagram + (queued ? " (queued broadcast)" : ""));
            clear_address_book();
            empty_queue();
            sms_server.lb_unreported_job.clear();  // each row is a balancer's first request
            if (queued) queue_api_broadcast();
            hub::write_status_file(9, 9, 3);
            unlink(path.c_str());
            if (r.file == outbox::present) hub::write_file(path, outbox_record(4, 1));
            if (r.file == outbox::damaged) hub::write_file(path, outbox_record(100, 1));
            std::optional<hub::unix_listener> database;
            if (r.database) database.emplace("/var/run/SQL_SMS");

            sms_server.worker_busy = 1;  // no local job is taken in these passes
            ASSERT_TRUE(peer_.send_to(load_balancer_port, r.datagram));
            run_one_pass();
            for (int id : {9, 17}) {
                int expected = 3;
                for (const auto& [i, status] : r.statuses) {
                    if (i == id) expected = status;
                }
                EXPECT_EQ(hub::recorded_status(id, 9), expected) << "id " << id;
            }
            // A reported record reaches the database under a name of its own, with its slave,
            // also when the job taken in the same pass writes the next record at once.
            std::optional<std::string> handed = database ? database->receive(0) : std::nullopt;
            ASSERT_EQ(handed.has_value(), r.handed_over);
            if (handed) {
                ASSERT_TRUE(handed->starts_with("add /var/tmp/file") && handed->back() == '\0') << *handed;
                EXPECT_EQ(read_file(handed->substr(4, handed->size() - 5)), outbox_record(4, *r.slave_word));
            }
            if (queued) {
                EXPECT_EQ(hub::parse_outbox_record(read_file(path)),
                          (hub::outbox_fields{",staff", 1, 5, "news", "ann"}));
            } else if (r.slave_word && !r.handed_over) {
                EXPECT_EQ(read_file(path), outbox_record(4, *r.slave_word));
            } else {
                EXPECT_FALSE(exists(path));
            }
            // A job taken is answered to the request's source, as an API job; else nothing is.
            std::optional<std::string> answer = peer_.receive(0);
            ASSERT_EQ(answer.has_value(), queued);
            if (answer) {
                std::string job = sms_server.job_name.data();
                EXPECT_TRUE(job.starts_with("/tmp/file") && job.ends_with("-5")) << job;
                EXPECT_EQ(*answer, job + "api" + '\0');
                EXPECT_EQ(hub::read_job(job)->numbers, std::vector<std::string>{"+4933"});
            }
        }
    }
}

TEST_F(Loop, AJobTheLoadBalancerNeverGotGoesToTheLocalWorker) {
    // The balancer stops waiting for its answer after a while; a job answered later goes to a
    // closed port, and the balancer's next request carries no report of it.
    hub::udp_listener worker(worker_port);
    hub::unix_listener database("/var/run/SQL_SMS");
    for (const char* path : {"/tmp/fileLb0001", "/tmp/fileLb0002"}) {
        hub::write_request(path, {.text = path, .numbers = std::vector<std::string>{"+4977"}});
        ASSERT_EQ(add_to_pending_jobs(std::string("send-sms ") + path), 1);
    }
    sms_server.worker_busy = 1;
    {
        hub::udp_listener gone(0);
        ASSERT_TRUE(gone.send_to(load_balancer_port, "LB_OK"));
    }
    run_one_pass();
    std::string first = sms_server.job_name.data();
    ASSERT_TRUE(hub::read_job(first));

    ASSERT_TRUE(peer_.send_to(load_balancer_port, "LB_OK"));
    run_one_pass();
    std::optional<std::string> local = worker.receive(1);
    ASSERT_TRUE(local);
    EXPECT_EQ(std::string(local->c_str()), first);
    EXPECT_EQ(hub::read_job(first)->text, "/tmp/fileLb0001");
    // Its sent-items record waits for the worker's take as a local job's.
    EXPECT_FALSE(database.receive(0));
    std::optional<hub::outbox_fields> record = hub::parse_outbox_record(read_file(job_record_path(first)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->slave, 0);
    // The balancer gets the next job.
    std::optional<std::string> answer = peer_.receive(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(hub::read_job(answer->c_str())->text, "/tmp/fileLb0002");

    // A request that reports the job it got takes nothing back.
    ASSERT_TRUE(peer_.send_to(load_balancer_port, "LB_OK request 0 127.0.0.2:2"));
    run_one_pass();
    EXPECT_FALSE(worker.receive(0.1));
}

TEST_F(Loop, ASlaveReportKeepsTheSlaveForTheStatusRecord) {
    hub::write_file("/var/Outbox/outbox_slave_tmp", outbox_record(4, 1));
    ASSERT_TRUE(peer_.send_to(load_balancer_port, "LB_OK reply 0 10.1.2.3:4"));
    run_one_pass();
    // inet_addr() yields network byte order, so the address is kept in that form; the number is
    // the part after the colon.
    EXPECT_EQ(sms_server.lb_slave_address, inet_addr("10.1.2.3"));
    EXPECT_EQ(sms_server.lb_slave_number, 4);
}

TEST_F(Loop, ALoadBalancerRequestEndsThePassButAForeignDatagramDoesNot) {
    sms_server.worker_busy = 1;
    sms_client client;
    ASSERT_TRUE(peer_.send_to(load_balancer_port, "LB_OK"));
    ASSERT_TRUE(client.send_length(22));
    ASSERT_TRUE(client.send_raw("get-sms trigger sms^|^"));
    run_one_pass();
    // The command is not lost but still waits in its socket: the next pass answers it without a
    // second send.
    EXPECT_FALSE(client.receive(0.05));
    run_one_pass();
    EXPECT_EQ(client.receive(1), "/var/config/trigger_broadcast");

    ASSERT_TRUE(peer_.send_to(load_balancer_port, "HELLO"));
    ASSERT_TRUE(client.send_length(22));
    ASSERT_TRUE(client.send_raw("get-sms trigger sms^|^"));
    run_one_pass();
    EXPECT_EQ(client.receive(1), "/var/config/trigger_broadcast");
}

TEST_F(Loop, SendSmsCommands) {
    struct row {
        const char* name;
        std::string command;
        std::function<void()> setup;
        std::string reply;
        bool to_worker;    // a job went to the worker
        bool queued;       // the request waits in the queue
        int queued_after;  // 1 before
        bool kept;         // the request file is left where it was
    };
    const std::string request = "/tmp/fileXy12";
    const row rows[] = {
        {"idle worker", "send-sms " + request, [] {}, "", true, false, 1, false},
        {"busy worker", "send-sms " + request, [] { sms_server.worker_busy = 1; }, "OK", false, true, 2, false},
        {"API trigger", "send-sms api2 /tmp/f-3", [] {}, "OK", false, false, 1, true},
        {"any text after the verb", "send-smsX", [] {}, "", false, false, 2, true},
        // Refused by a full queue: nothing of it will go out, so it is not answered as accepted.
        {"busy worker, full queue", "send-sms " + request,
         [] {
             sms_server.worker_busy = 1;
             job_pos.total_size = static_cast<std::int32_t>(max_jobs_file_ln);
         },
         "ERROR", false, false, 1, false},
    };
    hub::udp_listener worker(worker_port);
    ASSERT_TRUE(worker.ok());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        clear_address_book();
        empty_queue();
        sms_server.worker_busy = 0;
        sms_server.queued_jobs = 1;
        hub::write_request(request, {.numbers = std::vector<std::string>{"123"}});
        r.setup();
        EXPECT_EQ(dispatch_command(r.command), r.reply);
        std::vector<std::string> jobs = worker.drain();
        ASSERT_EQ(jobs.size(), r.to_worker ? 1u : 0u);
        if (r.to_worker) {
            std::string job = sms_server.job_name.data();
            EXPECT_EQ(jobs[0], hub::worker_datagram(job));
            EXPECT_EQ(hub::read_job(job)->numbers, std::vector<std::string>{"123"});
            EXPECT_EQ(sms_server.worker_busy, 1);
        }
        EXPECT_EQ(exists(ring_file_path(0)), r.queued);
        EXPECT_EQ(exists(request), r.kept);
        EXPECT_EQ(sms_server.queued_jobs, r.queued_after);
    }
}

TEST_F(Loop, AJobHandedToTheWorkerMakesItBusyUntilItReportsReady) {
    hub::udp_listener worker(worker_port);
    const std::string request = "/tmp/fileXy12";
    hub::write_request(request, {.numbers = std::vector<std::string>{"123"}});
    EXPECT_EQ(dispatch_command("send-sms " + request), "");
    hub::write_request(request, {.numbers = std::vector<std::string>{"456"}});
    EXPECT_EQ(dispatch_command("send-sms " + request), "OK");
    EXPECT_TRUE(exists(ring_file_path(0)));
    EXPECT_FALSE(exists(request));
    unlink(sms_server.job_name.data());  // the worker sent the job and removed it
    ASSERT_TRUE(peer_.send_to(record_port, "P_JB"));
    run_one_pass();
    EXPECT_EQ(sms_server.worker_busy, 0);
    hub::write_request(request, {.numbers = std::vector<std::string>{"789"}});
    EXPECT_EQ(dispatch_command("send-sms " + request), "");
    EXPECT_EQ(worker.drain().size(), 2u);
}

TEST_F(Loop, AJobTheWorkerLostIsHandedAgainWhenItReportsReady) {
    hub::udp_listener worker(worker_port);
    hub::write_status_file(17, 1, 2);
    hub::write_file("/tmp/fileGv0001-17", "lost");
    hub::write_file("/tmp/fileGv0002", "held by the worker");
    hub::write_file("/var/run/unfinished_jobs", "/tmp/fileGv0002\n");
    hub::write_file(handed_jobs_path, "0 api /tmp/fileGv0001-17\n0 /tmp/fileGv0002\n0 /tmp/fileGone\n");
    for (int report = 1; report <= max_handover_retries + 1; ++report) {
        SCOPED_TRACE(report);
        sms_server.worker_busy = 1;
        ASSERT_TRUE(peer_.send_to(record_port, "P_JB"));
        run_one_pass();
        bool given_up = report > max_handover_retries;
        EXPECT_EQ(worker.drain(), given_up ? std::vector<std::string>{}
                                           : std::vector<std::string>{std::string("api /tmp/fileGv0001-17") + '\0'});
        EXPECT_EQ(sms_server.worker_busy, given_up ? 0 : 1);
    }
    EXPECT_FALSE(exists("/tmp/fileGv0001-17"));
    EXPECT_EQ(hub::recorded_status(17, 17), 608);
    EXPECT_EQ(read_file(handed_jobs_path), "0 /tmp/fileGv0002\n");
}

TEST_F(Loop, ASentItemsRecordWaitsForTheWorkersTakeAndLeavesWithAJobGivenUp) {
    hub::udp_listener worker(worker_port);
    hub::unix_listener database("/var/run/SQL_SMS");
    unlink(handed_jobs_path);
    auto dispatch = [&](const std::string& request, const std::string& text) {
        hub::write_request(request, {.text = text, .numbers = std::vector<std::string>{"123"}});
        sms_server.worker_busy = 0;
        EXPECT_EQ(dispatch_command("send-sms " + request), "");
        EXPECT_EQ(worker.drain().size(), 1u);
        return std::string(sms_server.job_name.data());
    };
    auto report_ready = [&] {
        ASSERT_TRUE(peer_.send_to(record_port, "P_JB"));
        run_one_pass();
    };

    // Never taken: handed again at each report, then given up, and never shown as sent.
    std::string lost = dispatch("/tmp/fileSi0002", "never taken");
    for (int report = 0; report <= max_handover_retries; ++report) {
        sms_server.worker_busy = 1;
        report_ready();
    }
    worker.drain();
    EXPECT_FALSE(exists(lost));
    EXPECT_FALSE(exists(job_record_path(lost)));
    EXPECT_FALSE(database.receive(0));

    // Taken: the worker's list names the job at its report, and the record goes to the database.
    std::string taken = dispatch("/tmp/fileSi0001", "taken");
    EXPECT_FALSE(database.receive(0));
    hub::write_file(worker_jobs_path, taken + "\n");
    report_ready();
    std::optional<std::string> handed = database.receive(1);
    ASSERT_TRUE(handed && handed->starts_with("add /var/tmp/file")) << handed.value_or("nothing");
    EXPECT_EQ(hub::parse_outbox_record(read_file(handed->substr(4, handed->size() - 5)))->text, "taken");
    unlink(taken.c_str());
    unlink(worker_jobs_path);

    // Done while no server heard the worker's report: the next start hands the record over.
    std::string done = dispatch("/tmp/fileSi0003", "done unheard");
    unlink(done.c_str());
    release_done_job_records();
    handed = database.receive(1);
    ASSERT_TRUE(handed && handed->starts_with("add /var/tmp/file")) << handed.value_or("nothing");
    EXPECT_EQ(hub::parse_outbox_record(read_file(handed->substr(4, handed->size() - 5)))->text, "done unheard");
    EXPECT_FALSE(exists(job_record_path(done)));
    EXPECT_FALSE(exists(handed_jobs_path));
}

TEST_F(Loop, AHandOverListedWithoutRoomLeavesTheListOfHandOversWhole) {
    hub::udp_listener worker(worker_port);
    full_filesystem jobs("/var/Jobs");
    ASSERT_TRUE(jobs.mounted());
    // The list ends five bytes before its page does: only the start of the next line would fit.
    std::string listed;
    while (listed.size() + 32 < 4091) listed += "0 /tmp/fileGone\n";
    listed += "0 /tmp/" + std::string(4091 - listed.size() - 8, 'G') + "\n";
    ASSERT_EQ(listed.size(), 4091u);
    hub::write_file(handed_jobs_path, listed);
    jobs.fill();
    hand_job_to_worker("/tmp/fileLw0001", 0);
    jobs.make_room();
    // A torn line would run into the next one and hide that job from the resend.
    hand_job_to_worker("/tmp/fileLw0002", 0);
    std::string list = read_file(handed_jobs_path);
    ASSERT_TRUE(list.starts_with(listed));
    EXPECT_EQ(list.substr(listed.size()), "0 /tmp/fileLw0002\n");
    EXPECT_EQ(worker.drain().size(), 2u);
}

TEST_F(Loop, CsvImportAndExport) {
    hub::write_file("/var/run/AddressBook.csv", "Ann,Smith,,123\n");
    hub::write_file("/var/run/csv_frmt.dat", "1\n2\n4\n3\n");
    EXPECT_EQ(dispatch_command("CSVFILEjunk"), "");
    EXPECT_EQ(address_book_entry_count(), 1);
    EXPECT_NE(find_contact_number(find_contact("Ann Smith"), "123"), nullptr);
    EXPECT_EQ(read_file("/var/run/AddressBook.csv"), "");
    EXPECT_FALSE(exists("/var/run/csv_frmt.dat"));

    clear_address_book();
    EXPECT_EQ(dispatch_command("CSVEXPORT"), "/var/run/KD_Address_Book.csv");
    EXPECT_EQ(read_file("/var/run/csv_export_file_location_file"), "/var/run/KD_Address_Book.csv\n");
    EXPECT_EQ(read_file("/var/run/KD_Address_Book.csv"), "Firstname,Lastname,Description,Phone-Number\r\n");
    EXPECT_TRUE(exists("/var/run/ab_csv.tar.gz"));
    EXPECT_EQ(hub::standin_lines("create_address_book_tar", "calls").size(), 1u);

    // The export always answers: without its location file it answers "ERROR" and exports nothing.
    clear_address_book();
    unlink("/var/run/KD_Address_Book.csv");
    unlink("/var/run/csv_export_file_location_file");
    ASSERT_EQ(mkdir("/var/run/csv_export_file_location_file", 0755), 0);
    EXPECT_EQ(dispatch_command("CSVEXPORT now"), "ERROR");
    EXPECT_FALSE(exists("/var/run/KD_Address_Book.csv"));

    // An export file that cannot be written answers "ERROR" too, and packs nothing.
    ASSERT_EQ(rmdir("/var/run/csv_export_file_location_file"), 0);
    ASSERT_EQ(mkdir("/var/run/KD_Address_Book.csv", 0755), 0);
    EXPECT_EQ(dispatch_command("CSVEXPORT"), "ERROR");
    EXPECT_EQ(hub::standin_lines("create_address_book_tar", "calls").size(), 1u);
    rmdir("/var/run/KD_Address_Book.csv");
}

TEST_F(Loop, ASavePassSavesRemovesTheFlagAndServesNothing) {
    // The address-book file cannot be opened, so the save answers "ERROR".
    unlink("/var/AddressBook/Address_Book");
    ASSERT_EQ(mkdir("/var/AddressBook/Address_Book", 0755), 0);
    hub::write_file("/var/run/save_flag_file", "123");
    test_net::datagram_socket log(std::string("/dev/log"));
    sms_client client;
    ASSERT_TRUE(client.send_length(22));
    ASSERT_TRUE(client.send_raw("get-sms trigger sms^|^"));
    sms_server.save_requested = 1;
    run_one_pass();
    EXPECT_FALSE(exists("/var/run/save_flag_file"));
    EXPECT_EQ(read_file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
    EXPECT_EQ(sms_server.save_requested, 0);
    std::vector<std::string> logged = log.drain();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("could not be saved"), std::string::npos) << logged[0];
    EXPECT_FALSE(client.receive(0.05));
    run_one_pass();
    EXPECT_EQ(client.receive(1), "/var/config/trigger_broadcast");
}

TEST_F(Loop, SignalsOnlySetFlagsThatThePassApplies) {
    // The handlers must be installed before the signals are delivered, as the default action of
    // SIGUSR1 and SIGUSR2 ends the process.
    signal(SIGUSR1, save_flag_handler);
    signal(SIGUSR2, job_counter_reset_handler);
    sms_server.queued_jobs = 6;
    sms_server.worker_busy = 1;
    raise(SIGUSR2);
    raise(SIGUSR1);  // blocked until the wait, which it then ends at once
    EXPECT_EQ(sms_server.queued_jobs, 6);
    EXPECT_EQ(sms_server.save_requested, 0);
    // One pass applies both flags: the counter is reset and the save leaves its trace.
    run_one_pass();
    EXPECT_EQ(sms_server.queued_jobs, 0);
    EXPECT_EQ(read_file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
}

}  // namespace

namespace {

TEST_F(Loop, OutboxRecordsAreHandedToTheDatabaseWithoutBlocking) {
    hub::unix_listener database("/var/run/SQL_SMS");
    const std::string path = "/var/tmp/fileQw12";
    // The 5 extra bytes are "add " and the closing zero byte, so a path of 17 characters is sent
    // as 22 bytes.
    EXPECT_EQ(add_to_outbox(path), static_cast<ssize_t>(path.size() + 5));
    EXPECT_EQ(database.receive(0), "add " + path + '\0');

    // The directory has 9 characters, so the path is 9 + 92 = 101 long, one more than allowed, and
    // nothing may be sent.
    EXPECT_EQ(add_to_outbox("/var/tmp/" + std::string(92, 'x')), -1);  // over 100 characters
    EXPECT_FALSE(database.receive(0));

    // A database that reads nothing: once its queue is full the hand-over gives up.
    while (add_to_outbox(path) > 0) {
    }
    EXPECT_EQ(add_to_outbox(path), -1);
}

}  // namespace

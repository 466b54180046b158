// The server loop in-process, on its real ports inside the sandbox, over recording fakes: the
// worker records, the load-balancer requests, the command dispatch and the periodic duties.
#include "common/byte_codec.h"
#include "tests/smshubd/support/fake_stores.h"
#include "tests/smshubd/support/hub_support.h"
#include "sms_client.h"
#include "smshubd/outbox.h"
#include "smshubd/server_loop.h"
#include "smshubd/sockets.h"
#include "smshubd/startup.h"
#include "smshubd/state.h"

#include "common/unix_dgram.h"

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

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        sms_server = sms_server_state{};
        sms_server.no_of_modems = 1;
        sms_server.readfdlist = {bind_loopback_udp(record_port)};
        sms_server.load_balancer_fd = bind_loopback_udp(load_balancer_port);
        sms_server.gui_handler_fd = bind_loopback_udp(command_port);
        sms_server.msgstore_fd = bind_unix_dgram("/var/run/SQL_SMSTEMP");
        ASSERT_GE(record_socket(), 0);
        ASSERT_GE(sms_server.load_balancer_fd, 0);
        ASSERT_GE(sms_server.gui_handler_fd, 0);
        ASSERT_GE(sms_server.msgstore_fd, 0);
        set_nonblocking(record_socket());
        set_nonblocking(sms_server.gui_handler_fd);
        block_server_signals();
    }
    void TearDown() override {
        for (int fd : {record_socket(), sms_server.load_balancer_fd, sms_server.gui_handler_fd,
                       sms_server.msgstore_fd}) {
            close(fd);
        }
    }

    hub::udp_listener peer_{0};  // worker records and load-balancer requests come from here
};

std::string worker_record(std::string_view sender, std::string_view text) {
    std::string record = "SMSG";
    record += sender;
    record.resize(54, '\0');
    record += text;
    record.resize(210, '\0');
    return record;
}

TEST_F(Loop, WorkerRecords) {
    struct row {
        std::string record;
        int busy_after;  // busy before: 1
        bool handed_on;  // given to the action engine
    };
    const row rows[] = {
        {"", 0, false},
        {worker_record("", "").replace(0, 4, "P_JB"), 0, false},
        {"P_JB", 0, false},
        {worker_record("+4912345", "HELLO: world"), 1, true},
        {"SMSGapi /tmp/job-7 0", 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.record.substr(0, 20));
        fake::reset();
        sms_server.worker_busy = 1;
        ASSERT_TRUE(peer_.send_to(record_port, r.record));
        run_one_pass();
        EXPECT_EQ(sms_server.worker_busy, r.busy_after);
        EXPECT_EQ(fake::calls_of("process_received_sms").size(), r.handed_on ? 1u : 0u);
        if (r.handed_on) {
            std::string expected = r.record.substr(4);
            expected.resize(207, '\0');
            EXPECT_EQ(fake::last_record, expected);
        }
    }
}

TEST_F(Loop, ABroadcastJobGoesToTheWorkerAndTheCommandReplyToItsClient) {
    hub::udp_listener worker(worker_port);
    ASSERT_TRUE(worker.ok());
    std::strcpy(sms_server.job_name.data(), "/tmp/fileAbC12");
    sms_client client;

    fake::received_sms_action = 0;
    ASSERT_TRUE(peer_.send_to(record_port, worker_record("+4912345", "TRIG")));
    ASSERT_TRUE(client.send_length(22));
    ASSERT_TRUE(client.send_raw("get-sms trigger sms^|^"));
    run_one_pass();
    EXPECT_EQ(worker.drain(), std::vector<std::string>{hub::worker_datagram("/tmp/fileAbC12")});
    EXPECT_EQ(client.receive(1), "/var/config/trigger_broadcast");

    fake::received_sms_defers = true;
    ASSERT_TRUE(peer_.send_to(record_port, worker_record("+4912345", "TRIG")));
    run_one_pass();
    EXPECT_TRUE(worker.drain().empty());
}

// The outbox record of the last load-balanced job: recipients length 4, the recipients, the
// slave word, then the rest.
std::string outbox_record(std::int32_t length, std::int32_t slave) {
    std::string record;
    append_int32(record, length);
    record += "abcd";
    append_int32(record, slave);
    record += "tail";
    return record;
}

TEST_F(Loop, LoadBalancerReports) {
    enum class outbox { present, damaged, missing };
    struct row {
        std::string datagram;
        std::vector<std::string> calls;
        std::optional<std::int32_t> slave_word;  // nothing: the record is gone afterwards
        bool handed_over = false;                 // "add <path>" reached the database
        outbox file = outbox::present;
        bool database = true;
    };
    const std::string add = "add /var/Outbox/outbox_slave_tmp";
    const row rows[] = {
        {"LB_OK", {"create_job_from_pending_jobs(1)"}, 1},
        {"LB_OK request", {"create_job_from_pending_jobs(1)"}, 1},
        {"LB_OK foo", {}, 1},
        {"LB_OK reply 0 127.0.0.2:2", {}, 2, true},
        {"LB_OK request 17 ERROR", {"record_api_status(17, 7)", "create_job_from_pending_jobs(1)"}, std::nullopt},
        {"LB_OK request 17 127.0.0.2:3",
         {"record_api_status(17, 6)", "create_job_from_pending_jobs(1)"}, 3, true},
        {"LB_OK request 17 10.0.0.1:1 10.0.0.2:2",
         {"record_api_status(17, 8)", "create_job_from_pending_jobs(1)"}, 5, true},
        {"LB_OK reply 9 a:1 b:2 c:3 d:4", {"record_api_status(9, 8)"}, 5, true},
        {"LB_OK request 17", {"create_job_from_pending_jobs(1)"}, 1},
        {"LB_OK request 17 10.0.0.1", {"create_job_from_pending_jobs(1)"}, 1},
        {"LB_OK reply 0 127.0.0.2:2" + std::string(39, ' ') + "10.0.0.1:3 10.0.0.2:4", {}, 2, true},
        {"HELLO", {}, 1},
        {"xLB_OKx", {"create_job_from_pending_jobs(1)"}, 1},
        {"LB_OK reply 0 127.0.0.2:2", {}, std::nullopt, false, outbox::missing},
        {"LB_OK reply 0 127.0.0.2:2", {}, std::nullopt, false, outbox::damaged},
        {"LB_OK reply 0 127.0.0.2:2", {}, std::nullopt, false, outbox::present, false},
    };
    const std::string path = "/var/Outbox/outbox_slave_tmp";
    for (const row& r : rows) {
        SCOPED_TRACE(r.datagram);
        fake::reset();
        unlink(path.c_str());
        if (r.file == outbox::present) hub::write_file(path, outbox_record(4, 1));
        if (r.file == outbox::damaged) hub::write_file(path, outbox_record(100, 1));
        std::optional<hub::unix_listener> database;
        if (r.database) database.emplace("/var/run/SQL_SMS");

        sms_server.worker_busy = 1;  // no local job is taken in these passes
        ASSERT_TRUE(peer_.send_to(load_balancer_port, r.datagram));
        run_one_pass();
        EXPECT_EQ(fake::calls, r.calls);
        if (r.slave_word) {
            ASSERT_TRUE(exists(path));
            EXPECT_EQ(read_file(path), outbox_record(4, *r.slave_word));
        } else {
            EXPECT_FALSE(exists(path));
        }
        std::optional<std::string> handed = database ? database->receive(0) : std::nullopt;
        EXPECT_EQ(handed, r.handed_over ? std::optional<std::string>(add + '\0') : std::nullopt);
        EXPECT_FALSE(peer_.receive(0));  // with an empty queue nothing is answered
    }
}

TEST_F(Loop, ASlaveReportKeepsTheSlaveForTheStatusRecord) {
    hub::write_file("/var/Outbox/outbox_slave_tmp", outbox_record(4, 1));
    ASSERT_TRUE(peer_.send_to(load_balancer_port, "LB_OK reply 0 10.1.2.3:4"));
    run_one_pass();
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
        std::vector<std::string> calls;
        int queued_after;  // 1 before
    };
    const std::string request = "send-sms /tmp/fileXy12";
    const row rows[] = {
        {"idle worker", request, [] {}, "", {"api_ProcessTrigs(" + request + ")", "dispatch_send_job(" + request + ")"}, 2},
        {"busy worker", request, [] { sms_server.worker_busy = 1; }, "OK",
         {"api_ProcessTrigs(" + request + ")", "add_to_pending_jobs(" + request + ")"}, 1},
        {"API trigger", "send-sms api2 /tmp/f-3", [] { fake::api_trigger_taken = 1; }, "OK",
         {"api_ProcessTrigs(send-sms api2 /tmp/f-3)"}, 1},
        {"any text after the verb", "send-smsX", [] {}, "", {"api_ProcessTrigs(send-smsX)", "dispatch_send_job(send-smsX)"}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake::reset();
        sms_server.worker_busy = 0;
        sms_server.queued_jobs = 1;
        r.setup();
        EXPECT_EQ(dispatch_command(r.command), r.reply);
        EXPECT_EQ(fake::calls, r.calls);
        EXPECT_EQ(sms_server.queued_jobs, r.queued_after);
    }
}

TEST_F(Loop, AJobHandedToTheWorkerMakesItBusyUntilItReportsReady) {
    fake::dispatch_sets_busy = true;
    const std::string request = "send-sms /tmp/fileXy12";
    EXPECT_EQ(dispatch_command(request), "");
    EXPECT_EQ(dispatch_command(request), "OK");
    EXPECT_EQ(fake::calls_of("add_to_pending_jobs"), std::vector<std::string>{"add_to_pending_jobs(" + request + ")"});
    ASSERT_TRUE(peer_.send_to(record_port, "P_JB"));
    run_one_pass();
    EXPECT_EQ(sms_server.worker_busy, 0);
    EXPECT_EQ(dispatch_command(request), "");
}

TEST_F(Loop, CsvImportAndExport) {
    hub::write_file("/var/run/AddressBook.csv", "Ann,Smith,,123\n");
    hub::write_file("/var/run/csv_frmt.dat", "1 2 3 4");
    EXPECT_EQ(dispatch_command("CSVFILEjunk"), "");
    EXPECT_EQ(fake::calls, std::vector<std::string>{"import_address_book_csv(/var/run/AddressBook.csv)"});
    EXPECT_EQ(read_file("/var/run/AddressBook.csv"), "");
    EXPECT_FALSE(exists("/var/run/csv_frmt.dat"));

    fake::reset();
    EXPECT_EQ(dispatch_command("CSVEXPORT"), "/var/run/KD_Address_Book.csv");
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(read_file("/var/run/csv_export_file_location_file"), "/var/run/KD_Address_Book.csv\n");
    EXPECT_EQ(read_file("/var/run/KD_Address_Book.csv"), "Firstname,Lastname,Description,Phone-Number\r\n");
    EXPECT_TRUE(exists("/var/run/ab_csv.tar.gz"));
    EXPECT_EQ(hub::standin_lines("create_address_book_tar", "calls").size(), 1u);

    // The export always answers: without its location file it answers "ERROR" and exports nothing.
    fake::reset();
    unlink("/var/run/csv_export_file_location_file");
    ASSERT_EQ(mkdir("/var/run/csv_export_file_location_file", 0755), 0);
    EXPECT_EQ(dispatch_command("CSVEXPORT now"), "ERROR");
    EXPECT_TRUE(fake::calls.empty());
}

TEST_F(Loop, ASavePassSavesRemovesTheFlagAndServesNothing) {
    // The address-book file cannot be opened, so the save answers "ERROR".
    unlink("/var/AddressBook/Address_Book");
    ASSERT_EQ(mkdir("/var/AddressBook/Address_Book", 0755), 0);
    hub::write_file("/var/run/save_flag_file", "123");
    sms_client client;
    ASSERT_TRUE(client.send_length(22));
    ASSERT_TRUE(client.send_raw("get-sms trigger sms^|^"));
    sms_server.save_requested = 1;
    run_one_pass();
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"create_job_from_pending_jobs(0)"}));
    EXPECT_FALSE(exists("/var/run/save_flag_file"));
    EXPECT_EQ(read_file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
    EXPECT_EQ(sms_server.save_requested, 0);
    EXPECT_FALSE(client.receive(0.05));
    run_one_pass();
    EXPECT_EQ(client.receive(1), "/var/config/trigger_broadcast");
}

TEST_F(Loop, SignalsOnlySetFlagsThatThePassApplies) {
    signal(SIGUSR1, save_flag_handler);
    signal(SIGUSR2, job_counter_reset_handler);
    sms_server.queued_jobs = 6;
    sms_server.worker_busy = 1;
    raise(SIGUSR2);
    raise(SIGUSR1);  // blocked until the wait, which it then ends at once
    EXPECT_EQ(sms_server.queued_jobs, 6);
    EXPECT_EQ(sms_server.save_requested, 0);
    run_one_pass();
    EXPECT_EQ(sms_server.queued_jobs, 0);
    EXPECT_EQ(read_file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
}

}  // namespace

namespace {

TEST_F(Loop, OutboxRecordsAreHandedToTheDatabaseWithoutBlocking) {
    hub::unix_listener database("/var/run/SQL_SMS");
    const std::string path = "/var/tmp/fileQw12";
    EXPECT_EQ(add_to_outbox(path), static_cast<ssize_t>(path.size() + 5));
    EXPECT_EQ(database.receive(0), "add " + path + '\0');

    EXPECT_EQ(add_to_outbox("/var/tmp/" + std::string(92, 'x')), -1);  // over 100 characters
    EXPECT_FALSE(database.receive(0));

    // A database that reads nothing: once its queue is full the hand-over gives up.
    while (add_to_outbox(path) > 0) {
    }
    EXPECT_EQ(add_to_outbox(path), -1);
}

}  // namespace

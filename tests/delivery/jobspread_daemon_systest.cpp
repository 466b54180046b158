// jobspread as a process in the sandbox: the SMS server's channel played by the test or served
// by smshubd, slave units played by the test on 127.0.0.1, its status files and signals.
#include "common/byte_codec.h"
#include "tests/delivery/support/jobspread_support.h"
#include "tests/smshubd/support/hub_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using lbtest::exists;
using lbtest::read_file;
using lbtest::slave_peer;
using lbtest::wait_until;
using lbtest::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string backlog_file = "/var/Jobs/Pending_Jobs_1";
const std::string job_stats = "/var/tmp/ld_n_job_stats";
const std::string load_table = "/var/run/load_table_file";

// The balancer counts jobs by file size in units of 3328 bytes, so filler is enough: 2 jobs make a
// file of 6656 bytes.
void set_backlog(int jobs, const std::string& file = backlog_file) { write_file(file, std::string(3328 * jobs, 'j')); }

void write_settings(const std::string& content) {
    // The lines carry the slaves' passwords, so the mode set below leaves the file to its owner
    // alone.
    write_file("/var/config/lb_conf", content);
    chmod("/var/config/lb_conf", 0600);
}

std::string slave_line(int n, int port, const std::string& status = "enable") {
    return "slave" + std::to_string(n) + " " + status + " user" + std::to_string(n) + " Secret" + std::to_string(n) +
           "Pw 127.0.0.1 " + std::to_string(port) + "\n";
}

std::string job_file(const std::string& name, const std::vector<std::string>& numbers) {
    std::string path = "/tmp/" + name;
    write_file(path, lbtest::job_bytes("Hello", numbers));
    return path;
}

struct Balancer : ::testing::Test {
    Balancer() { std::filesystem::create_directories("/var/Jobs"); }
};

// The test plays the SMS server by hand: it receives a job request, answers it with the path of a
// job file, and finds the report on that job in the next message from the balancer.
TEST_F(Balancer, SpreadsJobsOverTheSlavesAndReportsWhereEachWent) {
    slave_peer one("OK 1 3");
    slave_peer two("OK 1 4");
    write_settings("master enable\n" + slave_line(1, one.port()) + slave_line(2, two.port()));
    set_backlog(1);
    // Bound before the balancer starts, so that its first request finds a listener.
    lbtest::udp_server server(20207);
    ASSERT_TRUE(server.ok());
    lbtest::program lb;
    lb.start();

    // Nobody has answered yet: slave 1, then slave 2, by the age rule.
    EXPECT_EQ(server.receive(10), "LB_OK");
    std::string api_job = job_file("fileAb12Cd-17", {"111", "222"});
    // The answer ends in api and a NUL. What stands before api is the path, and the digits after
    // its dash are the message id, so the next request reports 17 and slave 1.
    server.answer(api_job + "api" + '\0');
    ASSERT_TRUE(wait_until([&] { return one.requests().size() == 1; }));
    EXPECT_EQ(one.requests()[0], "/sendmsg?user=user1&passwd=Secret1Pw&cat=4&to=\"111\",\"222\"&text=Hello\r\n");

    EXPECT_EQ(server.receive(10), "LB_OK request 17 127.0.0.1:1");
    std::string plain_job = job_file("fileEf34Gh", {"333"});
    std::string buffer = plain_job;
    // This answer is the path padded with NULs to 100 bytes. It has no api ending, so its message
    // id is 0, as the report further down shows.
    buffer.resize(100, '\0');
    server.answer(buffer);
    ASSERT_TRUE(wait_until([&] { return two.requests().size() == 1; }));
    EXPECT_THAT(two.requests()[0], HasSubstr("&to=\"333\"&text=Hello"));

    // The backlog is gone: the last job is reported without asking for another.
    unlink(backlog_file.c_str());
    EXPECT_EQ(server.receive(10), "LB_OK reply 0 127.0.0.1:2");
    EXPECT_FALSE(server.receive(0.5));
    EXPECT_FALSE(exists(api_job));
    EXPECT_FALSE(exists(plain_job));

    // Each line gives the load and the number of jobs. The load is the third word of the slave's
    // answer, so OK 1 3 and one job make Slave1 3 1.
    ASSERT_TRUE(wait_until([&] { return read_file(job_stats) == "Slave1 3 1\nSlave2 4 1\nSlave3 Disabled 0\nSlave4 Disabled 0\n"; }))
        << read_file(job_stats);
    std::string table = read_file(load_table);
    EXPECT_THAT(table, HasSubstr("IP Address: 127.0.0.1\nPort: " + std::to_string(one.port())));
    std::string log = lb.stderr_text();
    EXPECT_THAT(log, HasSubstr("lblog: Tolvanexis Qeld to Slave(127.0.0.1): \n/sendmsg?user=user1&passwd=********&"));
    EXPECT_THAT(log, HasSubstr("lblog: Slave(127.0.0.1) to Tolvanexis Qeld: \nOK 1 3"));
    // The slaves got the real passwords in their request lines, but neither the table nor the log
    // may repeat them.
    for (const std::string& text : {table, log}) {
        EXPECT_THAT(text, Not(HasSubstr("Secret1Pw")));
        EXPECT_THAT(text, Not(HasSubstr("Secret2Pw")));
    }

    lb.signal(SIGTERM);
    EXPECT_EQ(lb.wait_exit(10), 0);
    EXPECT_FALSE(exists(load_table));
}

TEST_F(Balancer, BacklogBelowTheCapacityAsksForNoJob) {
    slave_peer one("OK 1 3");
    write_settings("master enable\n" + slave_line(1, one.port()));
    write_file("/var/run/model-no", "KD340-P\n");
    // KD340-P has a capacity of 4. Files 1 and 9 hold 2 + 1 = 3 jobs, one too few, until the job
    // added to file 5 makes it 4 and the request goes out.
    set_backlog(2);
    set_backlog(1, "/var/Jobs/Pending_Jobs_9");
    lbtest::udp_server server(20207);
    lbtest::program lb;
    lb.start();
    EXPECT_FALSE(server.receive(1));  // many passes at this time scale
    set_backlog(1, "/var/Jobs/Pending_Jobs_5");
    EXPECT_EQ(server.receive(10), "LB_OK");
}

TEST_F(Balancer, UnusableSettingsEndTheProgramAtOnce) {
    struct row {
        const char* settings;  // nullptr: no file
        const char* model;     // nullptr: no file
        int status;
    };
    // Missing settings, a disabled master and no enabled slave are ordinary reasons not to run and
    // give status 0. Usable settings on an unknown model give 1.
    const std::vector<row> rows = {
        {nullptr, nullptr, 0},
        {"master disable\n", nullptr, 0},
        {"master enable\nslave1 disable u p 127.0.0.1 2040\n", nullptr, 0},
        {"master enable\nslave1 enable u p 127.0.0.1 2040\n", "XY100\n", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.settings ? r.settings : "(no settings)");
        // Each row starts without these three files, so nothing left by the row before can decide
        // its outcome.
        unlink("/var/config/lb_conf");
        unlink("/var/run/model-no");
        unlink(load_table.c_str());
        if (r.settings) write_settings(r.settings);
        if (r.model) write_file("/var/run/model-no", r.model);
        lbtest::program lb;
        lb.start();
        EXPECT_EQ(lb.wait_exit(10), r.status);
        if (r.status == 0) {
            EXPECT_FALSE(exists(load_table));
        }
    }
}

TEST_F(Balancer, ChangedLinesAreAppliedOnSigusr1) {
    slave_peer one("OK 1 3");
    write_settings("master enable\n" + slave_line(1, one.port()));
    lbtest::program lb;
    lb.start();
    // The stats file shows that the program is past its start-up. SIGUSR1 ends a process that has
    // not installed a handler, so it must not be sent too early.
    ASSERT_TRUE(wait_until([] { return exists(job_stats); }));
    EXPECT_EQ(read_file(job_stats), "Slave1 0 0\nSlave2 Disabled 0\nSlave3 Disabled 0\nSlave4 Disabled 0\n");

    // The change file is written before the signal that makes the balancer read it. Slot 3 was
    // absent from the settings, so this also shows a change line filling an empty slot.
    write_file("/var/tmp/lb_mod_conf", slave_line(3, 4000));
    lb.signal(SIGUSR1);
    ASSERT_TRUE(wait_until([] { return read_file(job_stats) == "Slave1 0 0\nSlave2 Disabled 0\nSlave3 0 0\nSlave4 Disabled 0\n"; }));
    EXPECT_THAT(read_file(load_table), HasSubstr("*********Slave 3**************\nStatus: 1\nIP Address: 127.0.0.1\nPort: 4000\n"));

    write_file("/var/tmp/lb_mod_conf", "master disable\n");
    lb.signal(SIGUSR1);
    EXPECT_EQ(lb.wait_exit(10), 0);
}

// Only the slave number differs between two such records, so comparing a whole record shows that
// this field was rewritten and the bytes around it were kept.
std::string outbox_record(std::int32_t slave) {
    std::string record;
    append_int32(record, 4);
    record += "abcd";
    append_int32(record, slave);
    record += "tail";
    return record;
}

TEST_F(Balancer, TheSmsServerLearnsWhichSlaveTookTheJob) {
    hub::daemon_process server;
    ASSERT_TRUE(server.start());
    hub::unix_listener database("/var/run/SQL_SMS");
    slave_peer one("Err: 601 login");
    slave_peer two("OK 1 4");
    write_settings("master enable\n" + slave_line(1, one.port()) + slave_line(2, two.port()));
    set_backlog(1);
    lbtest::program lb;
    lb.start();

    // The server has no job queued and leaves the request unanswered; the job is handed in
    // from the side, to the port the request came from.
    write_file("/var/Outbox/outbox_slave_tmp", outbox_record(0));
    std::string job = job_file("fileIj56Kl", {"444"});
    std::string buffer = job;
    buffer.resize(100, '\0');
    hub::udp_listener side(0);
    ASSERT_TRUE(wait_until([&] {
        if (!two.requests().empty()) return true;
        int port = lbtest::udp_port_of(lb.pid());
        if (port != 0) side.send_to(port, buffer);
        return false;
    }));

    // Slave 1 refuses the login; slave 2 takes the job, and the report names it.
    EXPECT_EQ(one.requests().size(), 1u);
    unlink(backlog_file.c_str());
    // The record goes to the database under a name of its own, with the slave that took the job.
    std::optional<std::string> handed = database.receive(10);
    ASSERT_TRUE(handed && handed->starts_with("add /var/tmp/file") && handed->back() == '\0');
    EXPECT_EQ(read_file(handed->substr(4, handed->size() - 5)), outbox_record(2));
    EXPECT_FALSE(exists("/var/Outbox/outbox_slave_tmp"));

    // An unanswered request does not hold the balancer: it still takes changes.
    set_backlog(1);
    write_file("/var/tmp/lb_mod_conf", "master disable\n");
    lb.signal(SIGUSR1);
    EXPECT_EQ(lb.wait_exit(10), 0);
}

}  // namespace

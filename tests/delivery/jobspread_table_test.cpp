// The load balancer's slave table: settings lines, model capacity, backlog, the choice of the
// next participant, back-off, and the status files.
#include "delivery/jobspread/balancer_loop.h"
#include "delivery/jobspread/slave_send.h"
#include "delivery/jobspread/slave_table.h"
#include "tests/delivery/support/jobspread_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace jobspread;
using lbtest::read_file;
using lbtest::write_file;

struct SlaveTable : ::testing::Test {
    lbtest::balancer_dir dir;
    balancer lb;
    SlaveTable() { lb.paths = dir.paths(); }

    // Two enabled slaves that answered recently with the given loads.
    void two_live_slaves(std::time_t now, int load1, int load2) {
        for (int i = 0; i < 2; ++i) {
            lb.table[i].enabled = 1;
            // An answer 60 seconds old is well inside the five minutes after which a silent slave
            // is probed, so the loads decide between the two.
            lb.table[i].last_change = now - 60;
            lb.table[i].load = static_cast<std::int16_t>(i == 0 ? load1 : load2);
        }
        lb.table[master_slot].enabled = 1;
    }
};

const char* good_conf =
    "master enable\n"
    "slave1 enable u1 p1 10.0.0.1 2040\n"
    "slave2 disable u2 p2 10.0.0.2 2041\n"
    "slave3 enable u3 p3 10.0.0.3\n"          // five words: skipped
    "slave9 enable u9 p9 10.0.0.9 2049\n"     // no such slot: skipped
    "slave4 enabled u4 p4 10.0.0.4 2044\n";

TEST_F(SlaveTable, SettingsFileFillsTheTableOrRefusesToRun) {
    struct row {
        const char* content;  // nullptr: no file
        int result;
    };
    const std::vector<row> rows = {
        {nullptr, -1},
        {"", -1},
        {"master disable\nslave1 enable u p 10.0.0.1 2040\n", -1},
        {"slave1 enable u p 10.0.0.1 2040\n", -1},
        {"master enable\nslave1 disable u p 10.0.0.1 2040\n", -1},
        {good_conf, 3},
    };
    for (const row& r : rows) {
        balancer fresh;
        fresh.paths = dir.paths();
        // Removed for each row, so that the row without content really finds no file and no row
        // reads the settings of the one before.
        std::remove(fresh.paths.lb_conf.c_str());
        if (r.content) write_file(fresh.paths.lb_conf, r.content);
        EXPECT_EQ(read_lb_conf(fresh), r.result) << (r.content ? r.content : "(missing)");
    }

    ASSERT_EQ(read_lb_conf(lb), 3);
    EXPECT_EQ(lb.table[master_slot].enabled, 1);
    const lb_slave_record& one = lb.table[0];
    EXPECT_EQ(one.name, "slave1");
    EXPECT_EQ(one.user, "u1");
    EXPECT_EQ(one.password, "p1");
    EXPECT_EQ(one.ip, "10.0.0.1");
    EXPECT_EQ(one.port, 2040);
    EXPECT_EQ(one.enabled, 1);
    EXPECT_EQ(one.load, 0);
    EXPECT_EQ(lb.table[1].enabled, 0);
    // A disabled slave gets unusable_load and not 0, which would be the lowest load of all.
    EXPECT_EQ(lb.table[1].load, unusable_load);
    EXPECT_EQ(lb.table[2].name, "");
    EXPECT_EQ(lb.table[3].enabled, 1);  // "enabled" begins with "enable"
}

TEST_F(SlaveTable, ChangeLineResetsTheSlotOrEndsTheProgram) {
    write_file(lb.paths.lb_conf, good_conf);
    ASSERT_EQ(read_lb_conf(lb), 3);
    // These values belong to the unit that held the slot so far. The change line may name another
    // unit, so it has to clear all of them along with the address and login.
    lb.table[1].jobs = 7;
    lb.table[1].retries = 3;
    lb.table[1].error = -1;
    lb.table[1].last_change = 12345;

    write_file(lb.paths.lb_mod_conf, "slave2 enable nu np 10.0.0.22 3000\n");
    EXPECT_EQ(read_lb_mod_conf(lb), 1);
    const lb_slave_record& two = lb.table[1];
    EXPECT_EQ(two.ip, "10.0.0.22");
    EXPECT_EQ(two.password, "np");
    EXPECT_EQ(two.port, 3000);
    EXPECT_EQ(two.enabled, 1);
    EXPECT_EQ(two.load, 0);
    EXPECT_EQ(two.jobs, 0);
    EXPECT_EQ(two.retries, 0);
    EXPECT_EQ(two.error, 0);
    EXPECT_EQ(two.last_change, 0);

    write_file(lb.paths.lb_mod_conf, "master enable\n");
    EXPECT_EQ(read_lb_mod_conf(lb), 1);
    write_file(lb.paths.lb_mod_conf, "master disable\n");
    EXPECT_EQ(read_lb_mod_conf(lb), -1);

    // Disabling every slave leaves nothing to balance over.
    for (const char* line : {"slave1 disable u p 10.0.0.1 1\n", "slave2 disable u p 10.0.0.2 1\n"}) {
        write_file(lb.paths.lb_mod_conf, line);
        EXPECT_EQ(read_lb_mod_conf(lb), 1);
    }
    // Slots 1 and 2 were disabled in the loop and slot 3 was never filled, so this line takes away
    // the last enabled slave and the result turns from 1 to -1.
    write_file(lb.paths.lb_mod_conf, "slave4 disable u p 10.0.0.4 1\n");
    EXPECT_EQ(read_lb_mod_conf(lb), -1);
    EXPECT_EQ(lb.table[3].load, unusable_load);

    write_file(lb.paths.lb_mod_conf, "");
    EXPECT_EQ(read_lb_mod_conf(lb), -1);
    std::remove(lb.paths.lb_mod_conf.c_str());
    EXPECT_EQ(read_lb_mod_conf(lb), -1);
}

TEST_F(SlaveTable, ModelGivesTheCapacity) {
    // Without a model file the capacity is 1. What follows -P does not matter, so KD380-PX-77
    // still gives 8, but KD340 without it is refused with -1 just like an unknown name.
    const std::vector<std::pair<const char*, int>> rows = {
        {nullptr, 1}, {"KD380-P\n", 8}, {"KD380-PX-77\n", 8}, {"KD340-P\n", 4}, {"KD340\n", -1}, {"XY100\n", -1},
    };
    for (const auto& [content, capacity] : rows) {
        std::remove(lb.paths.model_no.c_str());
        if (content) write_file(lb.paths.model_no, content);
        EXPECT_EQ(model_capacity(lb), capacity) << (content ? content : "(missing)");
    }
}

TEST_F(SlaveTable, BacklogCountsWholeRecordsOfAllNineFiles) {
    EXPECT_EQ(pending_job_count(lb), 0);
    write_file(lb.paths.jobs_dir + "/Pending_Jobs_1", std::string(3328 * 2, 'x'));
    write_file(lb.paths.jobs_dir + "/Pending_Jobs_9", std::string(3328 + 100, 'x'));
    // Two records in one file and one record with 100 bytes more in the other make 10084 bytes.
    // The 100 bytes count towards the size but do not make a fourth job.
    EXPECT_EQ(pending_jobs_size(lb), 3328 * 3 + 100);
    EXPECT_EQ(pending_job_count(lb), 3);
}

TEST_F(SlaveTable, UnheardSlavesAreChosenInSlotOrderFirst) {
    std::time_t now = 1'000'000;
    // Slots 0 and 2 are enabled with last_change still 0, and such slots are chosen before loads
    // are compared. The result is an index from 0, so 2 means slave 3; slot 1 is not enabled and
    // is passed over.
    lb.table[0].enabled = 1;
    lb.table[2].enabled = 1;
    lb.table[master_slot].enabled = 1;
    lb.table[master_slot].load = 3;
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, now), 0);
    // Setting last_change to now takes slot 0 out of the unheard ones, so the next call goes on to
    // slot 2.
    mark_slave_alive(lb, 0, now);
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, now), 2);
    mark_slave_alive(lb, 2, now);
    // Both heard from with load 0: loads decide now.
    int next = lb_get_next_slave(lb, table_size, 1, now);
    EXPECT_TRUE(next == 0 || next == 2) << next;
}

TEST_F(SlaveTable, EqualLoadsAlternateRoundRobin) {
    std::time_t now = 1'000'000;
    two_live_slaves(now, 0, 0);
    // A load of 5 keeps the master out and leaves a tie at 0 between the two slaves. The arguments
    // are the same in each of the five calls, so the alternation rests on state kept between
    // calls.
    lb.table[master_slot].load = 5;
    std::vector<int> choices;
    for (int i = 0; i < 5; ++i) choices.push_back(lb_get_next_slave(lb, table_size, 1, now));
    EXPECT_THAT(choices, ::testing::ElementsAre(0, 1, 0, 1, 0));
}

TEST_F(SlaveTable, LeastLoadWinsAndTheMasterTakesPart) {
    std::time_t now = 1'000'000;
    // The loads are 7, 3 and 9, so slot 1 wins. With 7, 8 and 2 further down the master is the
    // lowest.
    two_live_slaves(now, 7, 3);
    lb.table[master_slot].load = 9;
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, now), 1);
    two_live_slaves(now, 7, 8);
    lb.table[master_slot].load = 2;
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, now), master_choice);
    // Over slaves only, the master never comes up.
    EXPECT_EQ(lb_get_next_slave(lb, slave_count, 0, now), 0);
}

TEST_F(SlaveTable, SilentSlaveIsProbedEvenWithAHigherLoad) {
    std::time_t now = 1'000'000;
    two_live_slaves(now, 0, 50);
    lb.table[master_slot].load = 5;
    // Five minutes of silence are enough to be probed, even with a load of 50 against 0. At four
    // minutes the loads decide again and slot 0 wins.
    lb.table[1].last_change = now - 5 * 60;
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, now), 1);
    lb.table[1].last_change = now - 4 * 60;
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, now), 0);
}

TEST_F(SlaveTable, SlaveInErrorIsRetriedWhenItsBackOffHasRunOut) {
    std::time_t failed = 1'000'000;
    two_live_slaves(failed, 0, 0);
    // With slot 0 disabled, slot 1 is the only slave that could be chosen, so its back-off alone
    // decides the results below.
    lb.table[0].enabled = 0;
    lb.table[1].retries = 2;
    start_slave_backoff(lb, 1, failed);  // the third failure in a row: 4 minutes
    lb.table[1].error = -1;
    lb.table[1].load = unusable_load;
    ASSERT_EQ(lb.table[1].retries, 3);
    ASSERT_EQ(lb.table[1].age, 4);
    EXPECT_EQ(check_slave_ages(lb, 3, failed + 3 * 60 + 59), 4);  // nobody usable yet
    // One second before the four minutes are over a choice among slaves finds nobody, and the
    // master takes the job when it takes part. At four minutes exactly slot 1 is chosen again,
    // although its error and its unusable load are still set.
    EXPECT_EQ(lb_get_next_slave(lb, slave_count, 0, failed + 3 * 60 + 59), no_slave);
    EXPECT_EQ(lb_get_next_slave(lb, table_size, 1, failed + 3 * 60 + 59), master_choice);
    EXPECT_EQ(lb_get_next_slave(lb, slave_count, 0, failed + 4 * 60), 1);
}

TEST_F(SlaveTable, BackOffDoublesUpToThirtyMinutes) {
    lb.table[0].enabled = 1;
    std::vector<int> ages;
    for (int i = 0; i < 8; ++i) {
        start_slave_backoff(lb, 0, 500);
        ages.push_back(lb.table[0].age);
    }
    // The wait in minutes doubles from 1 to 16. The sixth step would be 32 and is held at 30,
    // while retries goes on counting up to 8.
    EXPECT_THAT(ages, ::testing::ElementsAre(1, 2, 4, 8, 16, 30, 30, 30));
    EXPECT_EQ(lb.table[0].retries, 8);
    EXPECT_EQ(lb.table[0].last_change, 500);
    // One sign of life clears both the count and the wait, so a later failure starts again at 1
    // minute.
    mark_slave_alive(lb, 0, 900);
    EXPECT_EQ(lb.table[0].retries, 0);
    EXPECT_EQ(lb.table[0].age, 0);
    EXPECT_EQ(lb.table[0].last_change, 900);
}

TEST_F(SlaveTable, StatusFilesShowEachSlotAndNeverThePassword) {
    write_file(lb.paths.lb_conf,
               "master enable\n"
               "slave1 enable alice S3cretPw 10.0.0.1 2040\n"
               "slave2 enable bob An0therPw 10.0.0.2 2041\n"
               "slave3 disable carol Th1rdPw 10.0.0.3 2042\n");
    ASSERT_EQ(read_lb_conf(lb), 3);
    lb.table[0].load = 12;
    lb.table[0].jobs = 4;
    // A slave in error is shown as NA in place of its load, while its job count stays visible.
    // Slot 4, which the settings do not mention, reads Disabled just like the disabled slot 3.
    lb.table[1].error = -1;
    lb.table[1].jobs = 2;
    write_ld_job_stats(lb);
    write_load_table(lb);
    EXPECT_EQ(read_file(lb.paths.job_stats), "Slave1 12 4\nSlave2 NA 2\nSlave3 Disabled 0\nSlave4 Disabled 0\n");

    std::string table = read_file(lb.paths.load_table);
    EXPECT_THAT(table, ::testing::StartsWith("*********Slave 1**************\n"
                                             "Status: 1\nIP Address: 10.0.0.1\nPort: 2040\n"
                                             "Username: alice\n"
                                             "Password: ********\n"
                                             "Load: 12\nAge: 0\nRetries: 0\nJob Statstics: 4\n"
                                             "Error Status:0\n"
                                             "*****************************************\n"));
    EXPECT_THAT(table, ::testing::HasSubstr("Error Status:-1\n"));
    // The password of the disabled slave is searched for too, since its slot is also written to
    // the table.
    for (const char* secret : {"S3cretPw", "An0therPw", "Th1rdPw"}) {
        EXPECT_THAT(table, ::testing::Not(::testing::HasSubstr(secret)));
    }
}

TEST_F(SlaveTable, SlaveAnswerSetsTheLoadOnlyWhenItHasThreeWords) {
    struct row {
        const char* answer;
        int load;
        bool alive;
    };
    // An answer counts only with three words, the third being the load; a trailing CR LF does not
    // add a word. With two or four words the load, the error and the retries all stay as they
    // were.
    const std::vector<row> rows = {
        {"OK 5 12", 12, true},
        {"OK 5 12\r\n", 12, true},
        {"OK 12", 700, false},
        {"OK 5 12 extra", 700, false},
        {"Err: 600 x", 700, false},
        {"", 700, false},
    };
    for (const row& r : rows) {
        lb.table[0] = {};
        lb.table[0].enabled = 1;
        // No answer contains 700, so an unchanged load cannot be mistaken for one that was read.
        // The error and the retries set below make the slave a failing one, so that its recovery
        // shows.
        lb.table[0].load = 700;
        lb.table[0].retries = 3;
        lb.table[0].error = -1;
        Update_slave_load(lb, r.answer, 0);
        EXPECT_EQ(lb.table[0].load, r.load) << r.answer;
        EXPECT_EQ(lb.table[0].error, r.alive ? 0 : -1) << r.answer;
        EXPECT_EQ(lb.table[0].retries, r.alive ? 0 : 3) << r.answer;
    }
}

TEST_F(SlaveTable, ReportsNameTheSlavesThatTookPartOfTheJob) {
    lb.table[0].ip = "10.0.0.1";
    lb.table[1].ip = "10.0.0.2";
    lb.table[3].ip = "10.0.0.4";
    EXPECT_EQ(job_request(lb), "LB_OK");

    lb.report_pending = true;
    lb.report_id = "0";
    lb.marks[1] = 1;
    EXPECT_EQ(job_request(lb), "LB_OK request 0 10.0.0.2:2");
    EXPECT_FALSE(lb.report_pending);
    EXPECT_EQ(lb.report_id, "");

    lb.report_pending = true;
    lb.report_id = "17";
    lb.marks[0] = 0;
    lb.marks[3] = 3;
    EXPECT_EQ(reply_report(lb), "LB_OK reply 17 10.0.0.1:1 10.0.0.4:4");

    // The reply has cleared the marks again, so this pending report has no slave to name and says
    // ERROR.
    lb.report_pending = true;
    lb.report_id = "0";
    EXPECT_EQ(job_request(lb), "LB_OK request 0 ERROR");
}

TEST(JobAnswer, PathAndMessageId) {
    struct row {
        const char* reply;
        const char* path;
        const char* id;
    };
    // An api at the very end is taken off the path. The part after the dash becomes the id if it
    // is all digits and is 0 otherwise, as for an empty part or 1 7. The id is cut to 19
    // characters, so 24 digits keep their first 19, while the path keeps them all.
    const std::vector<row> rows = {
        {"/tmp/fileAb12Cd", "/tmp/fileAb12Cd", "0"},
        {"/tmp/fileAb12Cd-17api", "/tmp/fileAb12Cd-17", "17"},
        {"/tmp/fileAb12Cd-api", "/tmp/fileAb12Cd-", "0"},
        {"/tmp/fileAb12Cdapi", "/tmp/fileAb12Cd", "0"},
        {"/tmp/fileapiXYZ", "/tmp/fileapiXYZ", "0"},
        {"/tmp/fileAb12Cd-1 7api", "/tmp/fileAb12Cd-1 7", "0"},  // "api" inside the name is part of it
        {"/tmp/f-123456789012345678901234api", "/tmp/f-123456789012345678901234", "1234567890123456789"},
    };
    for (const row& r : rows) {
        job_answer answer = parse_job_answer(r.reply);
        EXPECT_EQ(answer.path, r.path) << r.reply;
        EXPECT_EQ(answer.message_id, r.id) << r.reply;
    }
}

TEST(SendRequest, ValuesGoAsStoredWithControlCharactersBlankedAndNoTrailingComma) {
    lb_slave_record slave;
    slave.user = "admin";
    slave.password = "p&w=d@%";
    EXPECT_EQ(sendmsg_line(slave, "\"+4911\",\"222\",", "Hello <world> 100% & +1"),
              "/sendmsg?user=admin&passwd=p&w=d@%&cat=4&to=\"+4911\",\"222\"&text=Hello <world> 100% & +1\r\n");
    // A CR or LF in a value cannot end the request line early.
    slave.user = "ad\rmin";
    EXPECT_EQ(sendmsg_line(slave, "\"1\",", "a b\r\nGET /\x1a\x7f\xC3\xA9", true),
              "/sendmsg?user=ad min&passwd=********&cat=4&to=\"1\"&text=a b  GET /  \xC3\xA9\r\n");
}

TEST_F(SlaveTable, OnlyRegularFilesInTheJobDirectoryAreAccepted) {
    std::string job = dir / "jobs/fileAb12Cd";
    write_file(job, lbtest::job_bytes("hi", {"1"}));
    std::string outside = dir / "outside";
    write_file(outside, lbtest::job_bytes("hi", {"1"}));
    // The target of the link is a regular file with valid job content, so the link itself must be
    // the ground for refusing it.
    ASSERT_EQ(symlink(outside.c_str(), (dir / "jobs/link").c_str()), 0);
    std::filesystem::create_directory(dir / "jobs/sub");

    int fd = open_job_file(lb, job);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    // These paths fail for different reasons: a link, a directory, a place outside the job
    // directory, a climb out of it through .., a name starting with a dot, an empty name and a
    // missing file.
    for (std::string path : {dir / "jobs/link", dir / "jobs/sub", dir / "outside", dir / "jobs/../outside",
                             dir / "jobs/.hidden", dir / "jobs/", dir / "jobs/missing"}) {
        EXPECT_EQ(open_job_file(lb, path), -1) << path;
    }
    // A refused path is left alone.
    EXPECT_EQ(lb_send_api(lb, 0, dir / "jobs/link"), 0);
    EXPECT_TRUE(lbtest::exists(dir / "jobs/link"));
    EXPECT_TRUE(lbtest::exists(outside));
}

}  // namespace

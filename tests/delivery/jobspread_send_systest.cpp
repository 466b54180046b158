// Forwarding one job to slave units played by the test on 127.0.0.1: the request lines, the
// batching, the slave's answers and the retry over the other slaves.
#include "delivery/jobspread/slave_send.h"
#include "delivery/jobspread/slave_table.h"
#include "tests/delivery/support/delivery_peers.h"
#include "tests/delivery/support/jobspread_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace jobspread;
using lbtest::job_bytes;
using lbtest::slave_peer;

// Makes distinct numbers of equal length: numbers(3, "555") gives 5551000, 5551001 and 5551002.
// Equal lengths keep the size sums in the splitting test simple.
std::vector<std::string> numbers(int count, const std::string& prefix) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(1000 + i));
    return out;
}

// The numbers of a request line's list, without their quotes.
std::vector<std::string> listed(const std::string& request) {
    // The 4 skips the marker &to= itself. The request must hold both markers, as the positions are
    // used without a check.
    std::size_t from = request.find("&to=") + 4;
    std::string list = request.substr(from, request.find("&text=") - from);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        // Skips the opening quote and leaves out both quotes from the length, so an entry of 5
        // characters yields a number of 3.
        out.push_back(list.substr(at + 1, end - at - 2));
        at = end + 1;
    }
    return out;
}

struct SlaveSend : ::testing::Test {
    lbtest::balancer_dir dir;
    balancer lb;
    // Kept in the order of the add_slave calls. The tests add slot 0 first and slot 1 second, so
    // peers[i] matches lb.table[i].
    std::vector<std::unique_ptr<slave_peer>> peers;

    SlaveSend() {
        lb.paths = dir.paths();
        lb.table[master_slot].enabled = 1;
        lb.report_pending = true;
    }

    // Slot i is a slave at a peer that answers as given; port_override 0 uses the peer.
    void add_slave(int slot, const std::string& answer, int port_override = 0) {
        // A peer is made even when port_override points elsewhere, which keeps the indexes of
        // peers in step with the slots.
        peers.push_back(std::make_unique<slave_peer>(answer));
        lb_slave_record& s = lb.table[static_cast<std::size_t>(slot)];
        s.enabled = 1;
        s.ip = "127.0.0.1";
        s.port = port_override ? port_override : peers.back()->port();
        s.user = "user" + std::to_string(slot + 1);
        s.password = "pw" + std::to_string(slot + 1);
    }

    std::string job(const std::string& text, const std::vector<std::string>& list) {
        std::string path = dir / "jobs/fileAb12Cd";
        lbtest::write_file(path, job_bytes(text, list));
        return path;
    }
};

TEST_F(SlaveSend, TenNumbersGoOutAsOneRequestAndTheAnswerSetsTheLoad) {
    add_slave(0, "OK 1 12");
    std::vector<std::string> sent_numbers = numbers(9, "+49");
    sent_numbers.push_back("+49\r\n77");  // a line end in a number goes out as blanks
    std::string path = job("Hello world", sent_numbers);
    EXPECT_EQ(lb_send_api(lb, 0, path), 1);

    std::vector<std::string> sent = peers[0]->requests();
    ASSERT_EQ(sent.size(), 1u);
    std::string list;
    sent_numbers.back() = "+49  77";
    for (const std::string& n : sent_numbers) list += "\"" + n + "\",";
    list.pop_back();
    EXPECT_EQ(sent[0], "/sendmsg?user=user1&passwd=pw1&cat=4&to=" + list + "&text=Hello world\r\n");

    EXPECT_FALSE(lbtest::exists(path));
    EXPECT_EQ(lb.table[0].load, 12);
    EXPECT_EQ(lb.table[0].jobs, 1);
    EXPECT_NE(lb.table[0].last_change, 0);
    EXPECT_NE(lb.marks[0], -1);
    EXPECT_EQ(lbtest::read_file(lb.paths.job_stats), "Slave1 12 1\nSlave2 Disabled 0\nSlave3 Disabled 0\nSlave4 Disabled 0\n");
}

TEST_F(SlaveSend, LongJobIsSplitWhereFewerThanSixtyBytesRemain) {
    add_slave(0, "OK 1 3");
    add_slave(1, "OK 1 4");
    std::vector<std::string> all = numbers(200, "+447700");  // 11 characters, 14 bytes an entry
    EXPECT_EQ(lb_send_api(lb, 0, job("Split me", all)), 1);

    std::vector<std::string> first = peers[0]->requests();
    std::vector<std::string> second = peers[1]->requests();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    for (const std::string& request : {first[0], second[0]}) EXPECT_LT(request.size(), 2048u);

    // The first batch stopped at the number after which fewer than 60 bytes were left.
    long long remaining = 2048 - static_cast<long long>(std::string("/sendmsg?user=user1&passwd=pw1&cat=4&to=").size()) -
                          static_cast<long long>(std::string("Split me").size());
    std::vector<std::string> took = listed(first[0]);
    long long after = remaining - static_cast<long long>(took.size()) * 14;
    EXPECT_LT(after, 60);
    EXPECT_GE(after + 14, 60);

    std::vector<std::string> joined = took;
    for (const std::string& n : listed(second[0])) joined.push_back(n);
    EXPECT_EQ(joined, all);
    EXPECT_NE(lb.marks[0], -1);
    EXPECT_NE(lb.marks[1], -1);
    EXPECT_EQ(lb.table[0].jobs, 1);
    EXPECT_EQ(lb.table[1].jobs, 1);
}

TEST_F(SlaveSend, FailedSlaveHandsTheBatchToTheNext) {
    struct row {
        const char* name;
        const char* answer;  // slave 1's answer
        int (*port)();       // slave 1's port in place of its peer's, or none
        int load, error, retries, age;
    };
    const std::vector<row> rows = {
        {"refused login", "Err: 601 bad login", nullptr, 1000, 0, 0, 0},
        {"error answer", "Err: 602 busy", nullptr, 1000, -1, 1, 1},
        {"no connection", "", lbtest::closed_port, 1000, -1, 1, 1},
        {"connection never answered", "", delivery_test::unanswered_port, 1000, -1, 1, 1},
        {"closed without an answer", "", nullptr, 1000, -1, 1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        peers.clear();
        lb = balancer{};
        lb.paths = dir.paths();
        lb.table[master_slot].enabled = 1;
        lb.report_pending = true;
        add_slave(0, r.answer, r.port ? r.port() : 0);
        add_slave(1, "OK 1 2");
        EXPECT_EQ(lb_send_api(lb, 0, job("Hi", numbers(3, "555"))), 1);
        const lb_slave_record& one = lb.table[0];
        EXPECT_EQ(one.load, r.load);
        EXPECT_EQ(one.error, r.error);
        EXPECT_EQ(one.retries, r.retries);
        if (r.error == -1) {
            EXPECT_EQ(one.age, r.age);
        }
        EXPECT_EQ(one.jobs, 0);
        EXPECT_EQ(lb.marks[0], -1);
        ASSERT_EQ(peers[1]->requests().size(), 1u);
        EXPECT_EQ(listed(peers[1]->requests()[0]), numbers(3, "555"));
        EXPECT_THAT(peers[1]->requests()[0], ::testing::StartsWith("/sendmsg?user=user2&passwd=pw2&"));
        EXPECT_NE(lb.marks[1], -1);
        EXPECT_EQ(lbtest::read_file(lb.paths.job_stats).substr(0, 9), r.error == -1 ? "Slave1 NA" : "Slave1 10");
    }
}

TEST_F(SlaveSend, AnswerWithoutALoadOrTooLateStillCountsAsDelivered) {
    struct row {
        const char* answer;
        double delay;      // real seconds before the slave answers
        int load;          // afterwards
        bool heard;        // last_change set
    };
    lb.slave_answer_wait = 20;  // scaled: well below the late slave's delay
    // A two-word answer leaves the load; a slave silent for the whole wait is set aside until the
    // age rule probes it again.
    for (const row& r : std::vector<row>{{"OK 12", 0, 7, false}, {"OK 1 5", 2.5, unusable_load, true}}) {
        SCOPED_TRACE(r.answer);
        peers.clear();
        lb.table[0] = {};
        add_slave(0, r.answer);
        peers.back()->set_delay(r.delay);
        lb.table[0].load = 7;
        EXPECT_EQ(lb_send_api(lb, 0, job("Hi", numbers(2, "555"))), 1);
        EXPECT_EQ(lb.table[0].load, r.load);
        EXPECT_EQ(lb.table[0].jobs, 1);
        EXPECT_EQ(lb.table[0].error, 0);
        EXPECT_EQ(lb.table[0].last_change != 0, r.heard);
    }
}

// A run of jobs chosen as the loop chooses them, with slave 1 failing in the given way beside a
// healthy slave 2: after slave 1's first job every job goes to slave 2, and only what slave 2
// answered counts as delivered by it.
TEST_F(SlaveSend, ASlaveThatClosesOrStaysSilentDoesNotTakeEveryJob) {
    struct row {
        const char* name;
        double delay;     // slave 1 closes after this many real seconds, without an answer
        int credited;     // jobs counted for slave 1
    };
    for (const row& r : std::vector<row>{{"closes at once", 0, 0}, {"silent", 2.5, 1}}) {
        SCOPED_TRACE(r.name);
        peers.clear();
        lb = balancer{};
        lb.paths = dir.paths();
        lb.table[master_slot].enabled = 1;
        lb.slave_answer_wait = 20;  // scaled: well below the silent slave's delay
        add_slave(0, "");
        peers.back()->set_delay(r.delay);
        add_slave(1, "OK 1 3");
        const int jobs = 5;
        int delivered = 0;
        for (int i = 0; i < jobs; ++i) {
            int slot = lb_get_next_slave(lb, slave_count, 0);
            ASSERT_NE(slot, no_slave);
            delivered += lb_send_api(lb, slot, job("Hi", numbers(1, "555")));
        }
        EXPECT_EQ(delivered, jobs);
        EXPECT_EQ(peers[0]->requests().size(), 1u);
        EXPECT_EQ(peers[1]->requests().size(), static_cast<std::size_t>(jobs - r.credited));
        EXPECT_EQ(lb.table[0].jobs, r.credited);
        EXPECT_EQ(lb.table[1].jobs, jobs - r.credited);
        EXPECT_EQ(lb.table[0].load, unusable_load);
        EXPECT_NE(lb.table[0].last_change, 0);
    }
}

TEST_F(SlaveSend, NoUsableSlaveLeftEndsTheJobUnsent) {
    add_slave(0, "Err: 601");
    add_slave(1, "", lbtest::closed_port());
    std::string path = job("Hi", numbers(2, "555"));
    EXPECT_EQ(lb_send_api(lb, 0, path), 0);
    EXPECT_FALSE(lbtest::exists(path));
    EXPECT_EQ(lb.marks[0], -1);
    EXPECT_EQ(lb.marks[1], -1);
    EXPECT_EQ(lb.table[0].jobs + lb.table[1].jobs, 0);
    // The status page follows the failed job too.
    EXPECT_EQ(lbtest::read_file(lb.paths.job_stats), "Slave1 1000 0\nSlave2 NA 0\nSlave3 Disabled 0\nSlave4 Disabled 0\n");
}

TEST_F(SlaveSend, JobWithoutNumbersSendsNothingAndIsRemoved) {
    add_slave(0, "OK 1 2");
    std::string path = job("Only text", {});
    EXPECT_EQ(lb_send_api(lb, 0, path), 0);
    EXPECT_FALSE(lbtest::exists(path));
    EXPECT_TRUE(peers[0]->requests().empty());
    EXPECT_EQ(lb.marks[0], -1);
}

}  // namespace

// The send API's status file in-process inside the sandbox: which record a status rewrites, and
// what a record holds.
#include "common/byte_codec.h"
#include "common/api_report.h"
#include "smshubd/action_engine.h"
#include "smshubd/api_status.h"
#include "smshubd/state.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>
#include <unistd.h>

namespace {

// Checks how a status lands in a file of 4 leading bytes followed by 60-byte records, one for each
// id in sequence. The id's distance from the first id picks the record, so each test writes a file
// starting at id 100, records a status and reads the bytes back. The slave's address and number
// come from the global sms_server, which must be set before the call.
TEST(ApiStatus, AStatusRewritesTheRecordOfItsId) {
    struct row {
        int id;
        int status;
        int written;
        std::vector<int> statuses;  // of ids 100, 101, 102 afterwards
    };
    // Id 102 lies 102 - 100 = 2 records in, so the third changes. Ids below the first, including 0
    // and negative ones, write nothing and return 0.
    const row rows[] = {
        {100, 2, 1, {2, 3, 3}},
        {102, 606, 1, {3, 3, 606}},
        {99, 2, 0, {3, 3, 3}},
        {0, 2, 0, {3, 3, 3}},
        {-5, 2, 0, {3, 3, 3}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        hub::write_status_file(100, 3, 3);
        EXPECT_EQ(record_api_status(r.id, r.status), r.written);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hub::recorded_status(100 + i, 100), r.statuses[i]);
        EXPECT_EQ(hub::read_file(api_status_path).size(), 4u + 3 * 60);
    }
}

TEST(ApiStatus, ARecordHoldsTheTimeAndForStatus6TheSlave) {
    hub::write_status_file(100, 3, 3);
    sms_server.lb_slave_address = inet_addr("10.1.2.3");
    sms_server.lb_slave_number = 3;
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(record_api_status(102, 6), 1);
    std::string record = hub::recorded_record(102, 100);
    std::tm local{};
    localtime_r(&before, &local);
    // The broken-down time starts at byte 8 as 4-byte integers, so the year, at index 5, is at
    // byte 28.
    EXPECT_EQ(load_int32(record.data() + 8 + 4 * 5), local.tm_year);
    EXPECT_EQ(load_int32(record.data() + 8 + 4 * 4), local.tm_mon);
    EXPECT_EQ(load_int32(record.data() + 8 + 4 * 10), 0);  // the zone-name slot
    EXPECT_EQ(load_int16(record.data() + 6), 0);
    EXPECT_EQ(static_cast<in_addr_t>(load_int32(record.data() + 52)), inet_addr("10.1.2.3"));
    EXPECT_EQ(load_int32(record.data() + 56), 3);

    // Other statuses leave the slave fields empty.
    ASSERT_EQ(record_api_status(102, 8), 1);
    record = hub::recorded_record(102, 100);
    // sms_server still holds the slave, so the zeros show that this status cleared what status 6
    // had written.
    EXPECT_EQ(load_int32(record.data() + 52), 0);
    EXPECT_EQ(load_int32(record.data() + 56), 0);
}

TEST(ApiStatus, AnIdNearTheEndExtendsTheFileAndAFarOneWritesNothing) {
    hub::write_status_file(100, 1, 3);
    ASSERT_EQ(record_api_status(103, 2), 1);
    EXPECT_EQ(hub::read_file(api_status_path).size(), 4u + 4 * 60);
    EXPECT_EQ(hub::recorded_status(103, 100), 2);

    // Ids 100-103: the file ends where id 104 would start, and the bound counts from there.
    const std::pair<int, int> rows[] = {{104 + 10000, 1}, {104 + 10001, 0}, {2147483647, 0}};
    for (const auto& [id, written] : rows) {
        SCOPED_TRACE(id);
        hub::write_status_file(100, 4, 3);
        EXPECT_EQ(record_api_status(id, 0), written);
        EXPECT_EQ(hub::read_file(api_status_path).size(), written ? 4u + static_cast<std::size_t>(id - 99) * 60 : 4u + 4 * 60);
    }
    // A first id far below the reported one (the offset would wrap in 32 bits).
    hub::write_status_file(1, 3, 3);
    EXPECT_EQ(record_api_status(40000000, 2), 0);
    EXPECT_EQ(hub::read_file(api_status_path).size(), 4u + 3 * 60);
}

TEST(ApiStatus, WithoutAFileOrRecordsNothingIsWritten) {
    unlink(api_status_path);
    EXPECT_EQ(record_api_status(100, 2), 0);
    EXPECT_FALSE(hub::exists(api_status_path));
    // The leading bytes alone, without a record, give nothing to update, and the file must not
    // grow.
    hub::write_file(api_status_path, std::string(4, '\0'));
    EXPECT_EQ(record_api_status(100, 2), 0);
    EXPECT_EQ(hub::read_file(api_status_path).size(), 4u);
}

// A worker's report sent while the server was down is kept in its file: the server applies it
// once and removes it; anything else in the file sets no status.
TEST(ApiStatus, AReportKeptByTheWorkerIsAppliedOnce) {
    const struct {
        const char* report;
        int status;
    } rows[] = {
        {"api /tmp/fileAb12Cd-101 0", 0},
        {"api /tmp/fileAb12Cd-101 4", 4},
        {"api /tmp/elsewhere-101 0", 2},
        {"hello /tmp/fileAb12Cd-101 0", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.report);
        hub::write_status_file(100, 3, 2);
        hub::write_file(last_api_report_path, r.report);
        apply_saved_api_report();
        EXPECT_EQ(hub::recorded_status(101, 100), r.status);
        EXPECT_NE(access(last_api_report_path, F_OK), 0);
        hub::write_status_file(100, 3, 2);
        apply_saved_api_report();
        EXPECT_EQ(hub::recorded_status(101, 100), 2);
    }
}

}  // namespace

// The action engine in-process inside the sandbox, over the real trigger stores, queue and API
// status file and recording fakes of the address book, groups and recipient set: what a received
// message sets off, who may set it off, the broadcast jobs it builds, the clock and the API reports.
#include "common/byte_codec.h"
#include "common/unix_dgram.h"
#include "tests/smshubd/support/fake_stores.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "smshubd/action_engine.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/send_sms.h"
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::read_file;
using hub::store_record;

const std::string stats_path = "/var/config/sms_stats_file";

// A received record: the sender NUL-padded to 50 bytes, then the text and its NUL.
std::string received(std::string_view sender, std::string_view text) {
    std::string record(sender);
    record.resize(50, '\0');
    record += text;
    record.push_back('\0');
    return record;
}

std::string padded(std::string_view text, std::size_t size) {
    std::string field(text);
    field.resize(size, '\0');
    return field;
}

// The action-trigger store with keywords equal to their codes and these authentication flags.
std::string action_store(std::string_view flag) {
    std::string store;
    for (std::string_view code : {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"}) {
        store += store_record({code, code, flag});
    }
    return store;
}

// The counters [4] (action triggers) and [5] (named triggers) of the statistics file.
std::pair<int, int> counters() {
    std::string stats = read_file(stats_path);
    if (stats.size() < 24) return {-1, -1};
    return {load_int32(stats.data() + 16), load_int32(stats.data() + 20)};
}

class ActionEngine : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        sms_server = sms_server_state{};
        api_trigger = {};
        hub::write_file(action_trigger_store_path, action_store("NO"));
        hub::write_file(stats_path, std::string(24, '\0'));
    }
};

struct action_case {
    std::string text;
    std::vector<std::string> calls;
    int index;
    std::string sender = "+4915";
    std::function<void()> setup = {};
    std::vector<std::pair<std::string, std::string>> files = {};  // path, whole content
};

void check(const std::vector<action_case>& cases) {
    for (const action_case& c : cases) {
        SCOPED_TRACE(c.text);
        fake::reset();
        hub::write_file(stats_path, std::string(24, '\0'));
        if (c.setup) c.setup();
        EXPECT_EQ(process_received_sms(received(c.sender, c.text)), c.index);
        EXPECT_EQ(fake::calls, c.calls);
        // Every action trigger counts as a named trigger and an action trigger; the rest not.
        std::pair<int, int> expected = c.index == action_none ? std::pair{0, 0} : std::pair{1, 1};
        EXPECT_EQ(counters(), expected);
        for (const auto& [path, content] : c.files) EXPECT_EQ(read_file(path), content) << path;
    }
}

TEST_F(ActionEngine, AddressBookActions) {
    auto known = [] { fake::entries = {{"ann", "1"}, {"bob", "123"}, {"me", "+4915"}}; };
    auto ann_everywhere = [=] {
        known();
        hub::write_file(auth_list_store_path, store_record({"ann", "1"}) + store_record({"zed", "9"}));
        hub::write_file(broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", "ann]|[1]|["}));
    };
    check({
        {"DELENTRY:ann", {"delete_contact(ann)"}, 1},
        {"DELENTRY:ann:1",
         {"delete_contact_number(ann, 1)"}, 1, "+4915", ann_everywhere,
         {{auth_list_store_path, store_record({"zed", "9"})},
          {broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", ""})}}},
        {"DELENTRY::123", {"write_entries_with_number(123)", "delete_contact_number(bob, 123)"}, 9, "+4915", known},
        {"DELENTRY;123", {"delete_contact(123)"}, 1},
        {"DELENTRY:", {"write_entries_with_number(+4915)", "delete_contact_number(me, +4915)"}, 9, "+4915", known},
        {"DELENTRY", {"write_entries_with_number(+4915)"}, 9},
        {"delentry:ann", {"delete_contact(ann)"}, 1},
        {"ADDENTRY", {"add_contact(+4915, +4915, )"}, 3},
        {"ADDENTRY:bob", {"add_contact(bob, +4915, )"}, 3},
        {"ADDENTRY:bob:123\r\n", {"add_contact(bob, 123, )"}, 3},
        {"ADDENTRY:bob^|^x:1", {}, action_none},  // a separator would shift the book's fields
        {"ADDGROUP:grp:bob:123", {"add_group(grp)", "add_contact(bob, 123, )", "add_contact_to_group_by_name(grp, bob)"}, 4},
        {"ADDGROUP:averyverylonggroup", {"add_group(averyveryl)"}, 4},
        {"ADDGROUP", {}, action_none},
        {"DELGROUP:grp", {"delete_group(grp, 0)"}, 2},
        {"DELGROUP", {}, action_none},
        {"ADDPRECONFSMS:Call me\r\n", {}, 5, "+4915", [] { hub::write_file(preconf_store_path, ""); },
         {{preconf_store_path, store_record({"Call me", "[null]]|["})}}},
        {"HELLO: world", {}, action_none},
        {"", {}, action_none},
    });
    EXPECT_EQ(read_file(action_trace_path), "sender_number - +4915\ntrig_name - \ncommand -  - 7\n");
}

TEST_F(ActionEngine, OnlyAuthenticatedSendersSetOffTriggersThatAskForIt) {
    hub::write_file(action_trigger_store_path, action_store("YES"));
    auto listed = [] { hub::write_file(auth_list_store_path, store_record({"ann", "+49 (151) 1"})); };
    struct row {
        std::string sender;
        sms_origin origin;
        std::function<void()> setup;
        bool allowed;
    };
    const row rows[] = {
        {"+491511", sms_origin::modem, listed, true},
        {"+491512", sms_origin::modem, listed, false},
        {"+491511", sms_origin::modem, [] { unlink(auth_list_store_path); }, false},
        {"Bank", sms_origin::modem, [] { hub::write_file(auth_list_store_path, store_record({"x", "Bank"})); }, false},
        {"3", sms_origin::modem, listed, false},    // a network sender "3" is no send-API trigger
        {"3", sms_origin::send_api, listed, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sender);
        fake::reset();
        r.setup();
        EXPECT_EQ(process_received_sms(received(r.sender, "DELGROUP:g"), r.origin), r.allowed ? 2 : action_none);
        EXPECT_EQ(fake::calls, r.allowed ? std::vector<std::string>{"delete_group(g, 0)"} : std::vector<std::string>{});
    }
}

class Broadcast : public ActionEngine {
protected:
    void SetUp() override {
        ActionEngine::SetUp();
        sms_server.msgstore_fd = bind_unix_dgram("/var/run/SQL_SMSTEMP");
        ASSERT_GE(sms_server.msgstore_fd, 0);
        fake::group_members = {{"staff", {"+4911", "+4912"}}, {"all", {"+4912", "+4913"}}};
        mkdir("/var/Jobs", 0755);
        hub::write_file(broadcast_trigger_store_path,
                        store_record({"Fire", "Leave\r\nnow", "staff]|[all]|[", "NO", "[null]]|["}) +
                            store_record({"Guarded", "hi", "staff]|[", "YES", "ann]|[+49 1511]|[bob]|[7]|["}));
    }
    void TearDown() override { close(sms_server.msgstore_fd); }

    // The outbox record handed to the outbox database, read from the file it names.
    std::string handed_record() {
        std::optional<std::string> request = msgstore_.receive(1);
        if (!request || !request->starts_with("add ")) return "";
        return read_file(request->substr(4, request->size() - 5));
    }

    hub::unix_listener msgstore_{"/var/run/SQL_SMS"};
};

std::string outbox_record(std::string_view recipients, int slave, int api_id, std::string_view text,
                          std::string_view user) {
    std::string record;
    append_int32(record, static_cast<std::int32_t>(recipients.size()));
    record += recipients;
    append_int32(record, slave);
    append_int32(record, api_id);
    append_int32(record, static_cast<std::int32_t>(text.size()));
    record += text;
    append_int32(record, static_cast<std::int32_t>(user.size()));
    record += user;
    return record;
}

TEST_F(Broadcast, GoesToTheSenderAndTheMembersOfItsGroups) {
    EXPECT_EQ(process_received_sms(received("+4915", "fire")), 0);
    std::string job(sms_server.job_name.data());
    EXPECT_TRUE(job.starts_with("/tmp/file")) << job;
    EXPECT_EQ(read_file(job), padded("Leave\nnow", 160) + padded("+4915", 50) + padded("+4911", 50) +
                                  padded("+4912", 50) + padded("+4913", 50));
    EXPECT_EQ(handed_record(), outbox_record(",+4915,staff,all", 0, 0, "Leave\nnow", "admin"));
    EXPECT_EQ(sms_server.worker_busy, 1);
    EXPECT_FALSE(sms_server.broadcast_deferred);
    EXPECT_EQ(counters(), (std::pair{0, 1}));
}

TEST_F(Broadcast, AuthenticationComparesTheDigitsOfTheLocalNumbers) {
    struct row {
        std::string sender;
        sms_origin origin;
        int index;
    };
    const row rows[] = {
        {"+491511", sms_origin::modem, 0},
        {"7", sms_origin::modem, 0},
        {"+491512", sms_origin::modem, action_none},
        {"ann", sms_origin::modem, action_none},
        {"2", sms_origin::modem, action_none},     // only the send path hands in API triggers
        {"2", sms_origin::send_api, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sender);
        sms_server.worker_busy = 0;
        std::strcpy(sms_server.job_name.data(), "none");
        EXPECT_EQ(process_received_sms(received(r.sender, "GUARDED"), r.origin), r.index);
        EXPECT_EQ(std::string(sms_server.job_name.data()) != "none", r.index == 0);
    }
}

TEST_F(Broadcast, AnApiBroadcastIsAnApiJobOfItsUser) {
    sms_server.api_job = 1;
    api_trigger = {"17", "bob", 17};
    hub::write_status_file(17, 1, 3);
    EXPECT_EQ(process_received_sms(received("2", "Fire"), sms_origin::send_api), 0);
    std::string job(sms_server.job_name.data());
    EXPECT_TRUE(job.starts_with("/tmp/file") && job.ends_with("-17")) << job;
    EXPECT_EQ(job.find('-'), job.size() - 3);
    // The pseudo-sender gets nothing.
    EXPECT_EQ(read_file(job), padded("Leave\nnow", 160) + padded("+4911", 50) + padded("+4912", 50) +
                                  padded("+4913", 50));
    EXPECT_EQ(hub::recorded_status(17, 17), 2);
    EXPECT_EQ(handed_record(), outbox_record(",staff,all", 0, 17, "Leave\nnow", "bob"));
}

TEST_F(Broadcast, WaitsInTheQueueWhileTheWorkerIsBusy) {
    sms_server.worker_busy = 1;
    EXPECT_EQ(process_received_sms(received("+4915", "Fire")), 0);
    EXPECT_TRUE(sms_server.broadcast_deferred);
    std::vector<hub::queued_record> queued = hub::queued_records(ring_file_path(0));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].line, "ISBRDTRIG");
    EXPECT_EQ(queued[0].job_ln, 224);
    EXPECT_EQ(queued[0].payload, padded("+4915", 50) + padded("Leave\r\nnow", 160) + "staff]|[all]|[");
    EXPECT_FALSE(msgstore_.receive(0.1));
}

TEST_F(Broadcast, ForTheLoadBalancerTheRecordWaitsForTheSlave) {
    set_broadcast_action("+4915", "Hi", "staff]|[");
    send_broadcast_trigger(1);
    std::string job(sms_server.job_name.data());
    EXPECT_EQ(read_file(job), padded("Hi", 160) + padded("+4911", 50) + padded("+4912", 50));
    EXPECT_EQ(read_file("/var/Outbox/outbox_slave_tmp"), outbox_record(",staff", 1, 0, "Hi", "admin"));
    EXPECT_FALSE(msgstore_.receive(0.1));
    // The broadcast was used up.
    std::strcpy(sms_server.job_name.data(), "none");
    send_broadcast_trigger(1);
    EXPECT_STREQ(sms_server.job_name.data(), "none");
}

TEST_F(ActionEngine, TheLoopBackMessageSetsTheClockFromItsOwnTimeStamp) {
    auto inbox_record = [](std::string_view text) {
        std::string record;
        append_int32(record, static_cast<std::int32_t>(text.size()));
        record += text;
        return record;
    };
    struct row {
        std::string inbox;
        std::vector<std::string> date_calls;
    };
    const row rows[] = {
        {inbox_record("+4915^|^08/03/06^|^10:00:00+04^|^hello^|^") +
             inbox_record("+4999^|^08/03/05^|^07:04:09+04^|^TIMESETTINGS_LOOP_BACK_MSG^|^") +
             inbox_record("+4999^|^07/01/01^|^01:01:01+04^|^TIMESETTINGS_LOOP_BACK_MSG^|^"),
         {"030507042008.09"}},
        {inbox_record("+4999^|^08/13/05^|^07:04:09^|^TIMESETTINGS_LOOP_BACK_MSG^|^"), {}},
        {inbox_record("+4999^|^08/03/05^|^07:04:09;reboot^|^TIMESETTINGS_LOOP_BACK_MSG^|^"), {}},
        {inbox_record("+4999^|^08/03/05^|^07:04:09^|^hello^|^"), {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.inbox.substr(4, 40));
        unlink("/var/standin/date.calls");
        hub::write_file(inbox_path, r.inbox);
        EXPECT_EQ(process_received_sms(received("+4999", "TIMESETTINGS_LOOP_BACK_MSG")), 6);
        EXPECT_EQ(hub::standin_lines("date", "calls"), r.date_calls);
    }
    EXPECT_EQ(counters(), (std::pair{0, 0}));
}

TEST_F(ActionEngine, WorkerReportsOfApiJobs) {
    struct row {
        std::string report;
        int status;  // of id 17, 3 before
        std::string api_conf;
    };
    const row rows[] = {
        {"api /tmp/fileAbC123-17 0", 0, "last-done=17\n"},
        {"api /tmp/fileAbC123-17 5", 5, ""},
        {"api /tmp/fileAbC123-17", 3, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.report);
        fake::reset();
        unlink(api_conf_path);
        hub::write_status_file(17, 1, 3);
        std::string record = r.report;
        record.resize(206, '\0');
        EXPECT_EQ(process_received_sms(record), 8);
        EXPECT_EQ(hub::recorded_status(17, 17), r.status);
        EXPECT_EQ(read_file(api_conf_path), r.api_conf);
    }
    EXPECT_EQ(counters(), (std::pair{0, 0}));
}

}  // namespace

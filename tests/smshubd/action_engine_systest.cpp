// The action engine in-process inside the sandbox, over the real stores: what a received message
// sets off, who may set it off, the broadcast jobs it builds, the clock and the API reports.
#include "common/byte_codec.h"
#include "common/unix_dgram.h"
#include "tests/smshubd/support/book_support.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/action_engine.h"
#include "smshubd/job_files.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/send_sms.h"
#include "smshubd/server_loop.h"
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"
#include "smshubd/outbox.h"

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
    // resize pads a short sender and cuts a long one, so the text starts at offset 50 in either
    // case.
    std::string record(sender);
    record.resize(50, '\0');
    record += text;
    record.push_back('\0');
    return record;
}

std::string padded(std::string_view text, std::size_t size) {
    // A text longer than the field is cut without a terminator, as befits fields of fixed width.
    std::string field(text);
    field.resize(size, '\0');
    return field;
}

// The action-trigger store with keywords equal to their codes and these authentication flags.
std::string action_store(std::string_view flag) {
    std::string store;
    for (std::string_view code : {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"}) {
        // The code is stored twice, as the code itself and as its keyword, so a message can name
        // the action directly. The flag decides whether the sender must be authenticated.
        store += store_record({code, code, flag});
    }
    return store;
}

// The counters [4] (action triggers) and [5] (named triggers) of the statistics file.
std::pair<int, int> counters() {
    std::string stats = read_file(stats_path);
    // A missing or short file gives -1 for both, which no expected pair in these tests equals. The
    // counters are four bytes each, so number 4 lies at offset 16 and a complete file has 24
    // bytes.
    if (stats.size() < 24) return {-1, -1};
    return {load_int32(stats.data() + 16), load_int32(stats.data() + 20)};
}

// The engine runs inside the test process, so its global state and its files outlive each test.
// SetUp puts back an empty book, fresh server state, actions open to all senders and six zero
// counters.
class ActionEngine : public ::testing::Test {
protected:
    void SetUp() override {
        clear_address_book();
        sms_server = sms_server_state{};
        api_trigger = {};
        hub::write_file(action_trigger_store_path, action_store("NO"));
        hub::write_file(stats_path, std::string(24, '\0'));
    }
};

// The book as "name/number" per entry in listing order, then "group: name/number ..." per group.
std::vector<std::string> book_state() {
    std::vector<std::string> state;
    for_each_contact_entry([&state](contact_entry* entry) {
        state.push_back(entry->name + "/" + entry->number);
        // Returning true keeps the listing going to the next entry.
        return true;
    });
    for_each_group([&state](group_record* group) {
        std::string line = group->name + ":";
        // The cells are owned by the chain, so the walk borrows raw pointers and must not change
        // the group. A group without members gives just "name:".
        for (member_cell* cell = group->head.get(); cell != nullptr; cell = cell->next.get()) {
            line += " " + cell->entry->name + "/" + cell->entry->number;
        }
        state.push_back(line);
    });
    return state;
}

// One message and its expected effect. The index is what process_received_sms must return, and the
// trailing fields have defaults so that simple rows can leave them out.
struct action_case {
    std::string text;
    std::vector<std::string> book;  // afterwards
    int index;
    std::string sender = "+4915";
    std::function<void()> setup = {};
    std::vector<std::pair<std::string, std::string>> files = {};  // path, whole content
};

void check(const std::vector<action_case>& cases) {
    for (const action_case& c : cases) {
        SCOPED_TRACE(c.text);
        // The book and counters start afresh for each row, before its setup fills them. Store
        // files written by a setup are not reset here, so a row that depends on one should write
        // it itself.
        clear_address_book();
        hub::write_file(stats_path, std::string(24, '\0'));
        if (c.setup) c.setup();
        EXPECT_EQ(process_received_sms(received(c.sender, c.text)), c.index);
        EXPECT_EQ(book_state(), c.book);
        // Every action trigger counts as a named trigger and an action trigger; the rest not.
        std::pair<int, int> expected = c.index == action_none ? std::pair{0, 0} : std::pair{1, 1};
        EXPECT_EQ(counters(), expected);
        for (const auto& [path, content] : c.files) EXPECT_EQ(read_file(path), content) << path;
    }
}

TEST_F(ActionEngine, AddressBookActions) {
    auto known = [] {
        add_contact("ann", "1", "");
        add_contact("bob", "123", "");
        add_contact("me", "+4915", "");
    };
    auto ann_everywhere = [=] {
        known();
        hub::write_file(auth_list_store_path, store_record({"ann", "1"}) + store_record({"zed", "9"}));
        hub::write_file(broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", "ann]|[1]|["}));
    };
    // Ann has two numbers, both authenticated senders and in a trigger's local list, stored as "Ann".
    auto ann_twice_everywhere = [] {
        add_contact("Ann", "1", "");
        add_contact("Ann", "2", "");
        add_contact("bob", "123", "");
        hub::write_file(auth_list_store_path, store_record({"Ann", "1"}) + store_record({"Ann", "2"}));
        hub::write_file(broadcast_trigger_store_path,
                        store_record({"k", "m", "g]|[", "YES", "Ann]|[1]|[bob]|[123]|[Ann]|[2]|["}));
    };
    auto grp_everywhere = [] {
        add_group("Grp");
        hub::write_file(broadcast_trigger_store_path, store_record({"k", "m", "Grp]|[x]|[", "NO", ""}));
        hub::write_file(preconf_store_path, store_record({"hi", "Grp]|["}));
    };
    const std::string long_name(51, 'n'), long_number(50, '1');
    const std::vector<std::string> all = {"ann/1", "bob/123", "me/+4915"};
    check({
        {"DELENTRY:ann", {"bob/123", "me/+4915"}, 1, "+4915", known},
        {"DELENTRY:ann:1", {"bob/123", "me/+4915"}, 1, "+4915", ann_everywhere,
         {{auth_list_store_path, store_record({"zed", "9"})},
          {broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", ""})}}},
        // Typed in another case, by name or by name and number: the stored spelling leaves the lists.
        {"DELENTRY:ann", {"bob/123"}, 1, "+4915", ann_twice_everywhere,
         {{auth_list_store_path, ""},
          {broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", "bob]|[123]|["})}}},
        {"DELENTRY:ANN:2", {"Ann/1", "bob/123"}, 1, "+4915", ann_twice_everywhere,
         {{auth_list_store_path, store_record({"Ann", "1"})},
          {broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", "Ann]|[1]|[bob]|[123]|["})}}},
        {"DELENTRY::123", {"ann/1", "me/+4915"}, 9, "+4915", known},
        {"DELENTRY;123", all, 1, "+4915", known},  // a name "123", which nobody has
        {"DELENTRY:", {"ann/1", "bob/123"}, 9, "+4915", known},
        {"DELENTRY", {}, 9},
        {"delentry:ann", {"bob/123", "me/+4915"}, 1, "+4915", known},
        {"ADDENTRY", {"+4915/+4915"}, 3},
        {"ADDENTRY:bob", {"bob/+4915"}, 3},
        {"ADDENTRY:bob:123\r\n", {"bob/123"}, 3},
        {"ADDENTRY:bob^|^x:1", {}, action_none},  // a separator would shift the book's fields
        {"ADDGROUP:grp:bob:123", {"bob/123", "grp: bob/123"}, 4},
        // A piece longer than its field is refused, never cut into another group, name or number.
        {"ADDGROUP:averyverylonggroup", {}, action_none},
        {"ADDGROUP:grp:" + long_name + ":1", {}, action_none},
        {"ADDENTRY:bob:" + long_number, {}, action_none},
        {"DELENTRY:" + long_name, all, action_none, "+4915", known},
        {"ADDGROUP", {}, action_none},
        {"DELGROUP:grp", {}, 2, "+4915", [] { add_group("grp"); }},
        {"DELGROUP:grp", {}, 2, "+4915", grp_everywhere,
         {{broadcast_trigger_store_path, store_record({"k", "m", "x]|[", "NO", ""})},
          {preconf_store_path, store_record({"hi", "[null]]|["})}}},
        {"DELGROUP", {"grp:"}, action_none, "+4915", [] { add_group("grp"); }},
        {"ADDPRECONFSMS:Call me\r\n", {}, 5, "+4915", [] { hub::write_file(preconf_store_path, ""); },
         {{preconf_store_path, store_record({"Call me", "[null]]|["})}}},
        // A received text can hold the store's separators; the store refuses them (still counted).
        {"ADDPRECONFSMS:a^|^b", {}, 5, "+4915", [] { hub::write_file(preconf_store_path, ""); },
         {{preconf_store_path, ""}}},
        {"ADDPRECONFSMS:ends^|", {}, 5, "+4915", [] { hub::write_file(preconf_store_path, ""); },
         {{preconf_store_path, ""}}},
        {"HELLO: world", {}, action_none},
        {"", {}, action_none},
        // A keyword cleared in the GUI is stored empty; an empty keyword names nothing.
        {"", {}, action_none, "+4915", [] { hub::write_file(action_trigger_store_path, store_record({"", "ADDENTRY", "NO"})); }},
        {":bob:1", {}, action_none, "+4915", [] { hub::write_file(action_trigger_store_path, store_record({"", "ADDENTRY", "NO"})); }},
    });
    hub::write_file(action_trigger_store_path, action_store("NO"));
    EXPECT_EQ(process_received_sms(received("+4915", "")), action_none);
    EXPECT_EQ(read_file(action_trace_path), "sender_number - +4915\ntrig_name - \ncommand -  - 7\n");
}

TEST_F(ActionEngine, OnlyAuthenticatedSendersSetOffTriggersThatAskForIt) {
    hub::write_file(action_trigger_store_path, action_store("YES"));
    auto listed = [] {
        hub::write_file(auth_list_store_path, store_record({"ann", "+49 (151) 1"}) + store_record({"bob", "0171 2345"}));
    };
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
        {"01712345", sms_origin::modem, listed, true},
        // An alphanumeric originator is free text: the '0' rule makes this one "01712345".
        {"X1712345", sms_origin::modem, listed, false},
        // Its digits are listed, but letters make it no phone number.
        {"01712345X", sms_origin::modem, listed, false},
        {"+49151 1", sms_origin::modem, listed, false},
        {"", sms_origin::modem, [] { hub::write_file(auth_list_store_path, store_record({"x", "0"})); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sender);
        clear_address_book();
        add_group("g");
        r.setup();
        EXPECT_EQ(process_received_sms(received(r.sender, "DELGROUP:g"), r.origin), r.allowed ? 2 : action_none);
        EXPECT_EQ(book_state(), r.allowed ? std::vector<std::string>{} : std::vector<std::string>{"g:"});
    }
}

class Broadcast : public ActionEngine {
protected:
    void SetUp() override {
        // The base class resets the server state, so it has to run before the socket is stored in
        // it.
        ActionEngine::SetUp();
        sms_server.msgstore_fd = bind_unix_dgram("/var/run/SQL_SMSTEMP");
        ASSERT_GE(sms_server.msgstore_fd, 0);
        using book::added_entry;
        contact_entry* a = added_entry("a", "+4911");
        // b is put in both groups, so the tests can see whether a number shared by two groups is
        // written to the job twice.
        contact_entry* b = added_entry("b", "+4912");
        contact_entry* c = added_entry("c", "+4913");
        group_record* staff = add_group("staff");
        add_member(staff, a);
        add_member(staff, b);
        group_record* all = add_group("all");
        add_member(all, b);
        add_member(all, c);
        mkdir("/var/Jobs", 0755);
        // "Fire" is open to everyone and its text holds a carriage return. "Guarded" asks for
        // authentication and carries its own list of names and numbers, separate from the
        // authentication store.
        hub::write_file(broadcast_trigger_store_path,
                        store_record({"Fire", "Leave\r\nnow", "staff]|[all]|[", "NO", "[null]]|["}) +
                            store_record({"Guarded", "hi", "staff]|[", "YES", "ann]|[+49 1511]|[bob]|[7]|["}));
    }
    void TearDown() override { close(sms_server.msgstore_fd); }

    // The outbox record of the job in hand, which waits for the worker's take: the database
    // has none yet.
    std::string waiting_record() {
        if (msgstore_.receive(0)) return "handed to the database before the worker took the job";
        return read_file(job_record_path(sms_server.job_name.data()));
    }

    // A member, so the listener exists before SetUp runs and is there when the engine sends its
    // first request.
    hub::unix_listener msgstore_{"/var/run/SQL_SMS"};
};

std::string outbox_record(std::string_view recipients, int slave, int api_id, std::string_view text,
                          std::string_view user) {
    // Each text is preceded by its length as a 32-bit integer, so ",staff" is written as 6 and
    // then the six characters. The slave flag and the API id stand between the recipients and the
    // message.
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
    // The sender is a member of both groups: its copy comes first and it gets no second one.
    EXPECT_EQ(process_received_sms(received("+4912", "fire")), 0);
    std::string job(sms_server.job_name.data());
    EXPECT_TRUE(job.starts_with("/tmp/file")) << job;
    EXPECT_EQ(read_file(job), padded("Leave\nnow", 160) + padded("+4912", 50) + padded("+4911", 50) +
                                  padded("+4913", 50));
    EXPECT_EQ(waiting_record(), outbox_record(",+4912,staff,all", 0, 0, "Leave\nnow", "admin"));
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
        {"X7", sms_origin::modem, action_none},    // the '0' rule makes it "07", no phone number
        {"7X", sms_origin::modem, action_none},    // a text that holds the listed digit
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
    EXPECT_EQ(waiting_record(), outbox_record(",staff,all", 0, 17, "Leave\nnow", "bob"));
    // Any other keyword through the send API's broadcast path is counted as named, and refused.
    EXPECT_EQ(process_received_sms(received("2", "no such"), sms_origin::send_api), action_none);
    EXPECT_EQ(counters(), (std::pair{0, 2}));
}

TEST_F(Broadcast, WaitsInTheQueueWhileTheWorkerIsBusy) {
    sms_server.worker_busy = 1;
    EXPECT_EQ(process_received_sms(received("+4915", "Fire")), 0);
    EXPECT_TRUE(sms_server.broadcast_deferred);
    // The engine hands the deferred broadcast back; its caller queues it.
    queue_deferred_broadcast();
    std::vector<hub::queued_record> queued = hub::queued_records(ring_file_path(0));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].line, "ISBRDTRIG");
    EXPECT_EQ(queued[0].job_ln, 224);
    EXPECT_EQ(queued[0].payload, padded("+4915", 50) + padded("Leave\r\nnow", 160) + "staff]|[all]|[");
    EXPECT_FALSE(msgstore_.receive(0.1));

    // The worker reports ready and the load balancer takes the broadcast in the same pass: the
    // local worker stays idle, and the next take hands it the copy for the sender.
    hub::udp_listener worker(20202);
    sms_server.worker_busy = 0;
    create_job_from_pending_jobs(1);
    EXPECT_EQ(sms_server.worker_busy, 0);
    create_job_from_pending_jobs(0);
    std::optional<std::string> datagram = worker.receive(2);
    ASSERT_TRUE(datagram);
    std::string job = datagram->substr(0, datagram->find('\0'));
    EXPECT_EQ(read_file(job).substr(160), padded("+4915", 50)) << job;
    EXPECT_EQ(sms_server.worker_busy, 1);
}

TEST_F(Broadcast, AnEmptyGroupListSendsToTheSenderAlone) {
    set_broadcast_action("+4915", "Hi", "[null]]|[");
    send_broadcast_trigger(0);
    EXPECT_EQ(read_file(sms_server.job_name.data()), padded("Hi", 160) + padded("+4915", 50));
    EXPECT_EQ(waiting_record(), outbox_record(",+4915", 0, 0, "Hi", "admin"));
}

TEST_F(Broadcast, ForTheLoadBalancerTheRecordWaitsForTheSlave) {
    // The sender, a member of the group, gets its copy through the local modem, not the slaves.
    set_broadcast_action("+4912", "Hi", "staff]|[");
    send_broadcast_trigger(1);
    std::string job(sms_server.job_name.data());
    EXPECT_EQ(read_file(job), padded("Hi", 160) + padded("+4911", 50));
    EXPECT_EQ(read_file("/var/Outbox/outbox_slave_tmp"), outbox_record(",staff", 1, 0, "Hi", "admin"));
    EXPECT_FALSE(msgstore_.receive(0.1));
    // No "P_JB" comes from the local worker for this job: its state stays idle.
    EXPECT_EQ(sms_server.worker_busy, 0);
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
        {inbox_record("+4999^|^08/03/05^|^07:04:60^|^TIMESETTINGS_LOOP_BACK_MSG^|^"), {}},
        {inbox_record("+4999^|^08/03/05 ;x^|^07:04:09^|^TIMESETTINGS_LOOP_BACK_MSG^|^"), {}},
        {inbox_record("+4999^|^99/12/31^|^23:59:59-02^|^TIMESETTINGS_LOOP_BACK_MSG^|^"), {"123123592099.59"}},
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
        int index = 8;
        sms_origin origin = sms_origin::modem;
    };
    const row rows[] = {
        {"api /tmp/fileAbC123-17 0", 0, "last-done=17\n"},
        {"api /tmp/fileAbC123-17 5", 5, ""},
        {"api /tmp/fileAbC123-17", 3, ""},
        // A received message whose sender begins "api " sets no status.
        {"api x-17 0", 3, ""},
        {"api /tmp/fileAbC123-17 0" + std::string(26, '\0') + "hello", 3, ""},
        {"api /tmp/fileAbC123-17 0", 3, "", action_none, sms_origin::send_api},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.report);
        clear_address_book();
        unlink(api_conf_path);
        hub::write_status_file(17, 1, 3);
        std::string record = r.report;
        record.resize(206, '\0');
        EXPECT_EQ(process_received_sms(record, r.origin), r.index);
        EXPECT_EQ(hub::recorded_status(17, 17), r.status);
        EXPECT_EQ(read_file(api_conf_path), r.api_conf);
    }
    EXPECT_EQ(counters(), (std::pair{0, 0}));
}

}  // namespace

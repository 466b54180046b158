// The send path in-process inside the sandbox, over the address book, the recipient set and the
// action engine: request files into job files, outbox records, the hand-over to the worker, the
// refusals, and the send API's trigger messages.
#include "common/byte_codec.h"
#include "common/unix_dgram.h"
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
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"
#include "tests/smshubd/support/book_support.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/send_requests.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "tests/support/full_filesystem.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::exists;
using hub::items;
using hub::read_file;

// The handler removes a request file once it has turned it into a job, so the rows of a table can
// write to this same path again and again.
const std::string request_path = "/tmp/fileRq0001";

// The files of a directory whose names begin with the prefix.
std::vector<std::string> files_named(const std::string& directory, std::string_view prefix) {
    std::vector<std::string> found;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.starts_with(prefix)) found.push_back(directory + "/" + name);
        }
        closedir(dir);
    }
    return found;
}

// The outbox record files left under /var/tmp, and those waiting for their job's take.
std::vector<std::string> outbox_files() {
    std::vector<std::string> found = files_named("/var/tmp", "file");
    for (std::string& waiting : files_named("/var/Outbox", "sending_")) found.push_back(std::move(waiting));
    return found;
}

// A tagged list written by hand: the tag, the length (that of the items unless given), the items.
std::string tagged_list(std::string_view tag, std::string_view items, std::optional<std::int32_t> length = std::nullopt) {
    std::string bytes(tag);
    append_int32(bytes, length.value_or(static_cast<std::int32_t>(items.size())));
    bytes += items;
    return bytes;
}

class SendPath : public ::testing::Test {
protected:
    void SetUp() override {
        clear_address_book();
        // Replacing the whole state keeps a busy flag or job name of an earlier test out of this
        // one. It has to come before the bind, as it would otherwise overwrite the new descriptor.
        sms_server = sms_server_state{};
        sms_server.msgstore_fd = bind_unix_dgram("/var/run/SQL_SMSTEMP");
        ASSERT_GE(sms_server.msgstore_fd, 0);
        // Some tests expect no record files at all, so leftovers must go first.
        for (const std::string& file : outbox_files()) unlink(file.c_str());
        using book::added_entry;
        // The pointer is to the entry for 111 alone. Only that entry joins staff, so the group
        // stands for 111 and 444 and leaves out Bob's 222.
        contact_entry* bob = added_entry("Bob", "111");
        added_entry("Bob", "222");
        added_entry("Ann", "333");
        group_record* staff = add_group("staff");
        add_member(staff, added_entry("Cy", "444"));
        add_member(staff, bob);
    }
    void TearDown() override { close(sms_server.msgstore_fd); }

    // The record waiting for the take of the job in hand, removed once read.
    std::optional<hub::outbox_fields> waiting_record() {
        std::string path = job_record_path(job_name());
        if (!exists(path)) return std::nullopt;
        std::optional<hub::outbox_fields> record = hub::parse_outbox_record(read_file(path));
        unlink(path.c_str());
        return record;
    }

    // The record the database was handed, read before anything else touches it.
    std::optional<hub::outbox_fields> handed_record() {
        std::optional<std::string> request = database_.receive(1);
        // The datagram is "add ", the path and a NUL. The four bytes in front and the one behind
        // are why the path is five bytes shorter than the request. An empty datagram fails the
        // prefix test, so back() is not reached on it.
        if (!request || !request->starts_with("add ") || request->back() != '\0') return std::nullopt;
        std::string path = request->substr(4, request->size() - 5);
        if (!path.starts_with("/var/tmp/file")) return std::nullopt;
        return hub::parse_outbox_record(read_file(path));
    }

    // Reads up to the first NUL, so a buffer filled with NULs gives the empty string that the
    // refusal test expects.
    std::string job_name() const { return sms_server.job_name.data(); }

    hub::unix_listener database_{"/var/run/SQL_SMS"};
};

TEST_F(SendPath, RequestsBecomeJobsAndOutboxRecords) {
    using list = std::vector<std::string>;
    struct row {
        const char* name;
        hub::send_request request;
        list numbers;            // the job's numbers, in order
        std::string recipients;  // the outbox record's recipients
        std::string tail = "";   // bytes after the request's lists
    };
    const row rows[] = {
        {"typed numbers without duplicates", {.numbers = list{"123", "456", "123"}}, {"123", "456"}, ",123,456,123"},
        {"all contacts end the reading",
         {.numbers = list{"__ALL__"}, .names = list{"9", "Zed"}, .groups = list{"staff"}},
         {"111", "222", "333", "444"},
         ",__ALL__"},
        {"all groups", {.numbers = list{}, .names = list{}, .groups = list{"__GALL__"}}, {"111", "444"}, ",__GALL__"},
        {"a contact's numbers, and a number listed by its name",
         {.numbers = list{}, .names = list{"0", "Bob", "555", "Ann"}, .groups = list{}},
         {"111", "222", "555"},
         ",Bob,Ann"},
        {"a group's members merged with typed numbers",
         {.numbers = list{"444", "+1"}, .names = list{}, .groups = list{"staff"}},
         {"+1", "111", "444"},
         ",444,+1,staff"},
        {"lists without the tags before them", {.groups = list{"staff"}}, {"111", "444"}, ",staff"},
        {"an item without its end is not read", {}, {"123"}, ",123", tagged_list("NUMBER:", "123^|^45")},
        {"a length beyond the file takes what is there", {}, {"123"}, ",123", tagged_list("NUMBER:", "123^|^", 900)},
        {"typed items that are no whole number are dropped, a line end ends a number",
         {.numbers = list{"12\"3", "12;D", std::string(50, '5'), "777\r", "8\r\n9", "", "12,+CFUN=0"},
          .names = list{"5;D", "Ann"}},
         {"777", "8", "9"},
         ",777,8,9,Ann"},
        {"no lists", {}, {}, ""},
        {"a negative length ends the reading", {}, {}, "",
         tagged_list("NUMBER:", "", -5) + tagged_list("NAME:", items({"9", "Zed"}))},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        hub::write_file(request_path, r.request.bytes() + r.tail);
        ASSERT_EQ(send_sms_handler("send-sms " + request_path + "\r\n", 0), job_build::built);
        EXPECT_FALSE(exists(request_path));
        std::optional<hub::job_file> job = hub::read_job(job_name());
        ASSERT_TRUE(job);
        EXPECT_TRUE(job_name().starts_with("/tmp/file"));
        EXPECT_EQ(job->text, "hi");
        EXPECT_EQ(job->numbers, r.numbers);
        EXPECT_EQ(waiting_record(), (hub::outbox_fields{r.recipients, 0, 0, "hi", "admin"}));
        EXPECT_FALSE(database_.receive(0));  // not before the worker took the job
        unlink(job_name().c_str());
    }
}

TEST_F(SendPath, AJobForTheLoadBalancerKeepsItsRecordForTheReport) {
    hub::write_request(request_path, {.user = "ann", .text = "news", .numbers = std::vector<std::string>{"7"}});
    ASSERT_EQ(send_sms_handler("send-sms " + request_path, 1), job_build::built);
    EXPECT_EQ(hub::parse_outbox_record(read_file("/var/Outbox/outbox_slave_tmp")),
              (hub::outbox_fields{",7", 1, 0, "news", "ann"}));
    EXPECT_FALSE(database_.receive(0));
    EXPECT_TRUE(outbox_files().empty());
}

TEST_F(SendPath, AHandedLoadBalancerRecordIsNotReplacedByTheNextJob) {
    hub::write_request(request_path, {.user = "ann", .text = "first", .numbers = std::vector<std::string>{"7"}});
    ASSERT_EQ(send_sms_handler("send-sms " + request_path, 1), job_build::built);
    ASSERT_TRUE(hand_over_outbox_record("/var/Outbox/outbox_slave_tmp"));
    EXPECT_FALSE(exists("/var/Outbox/outbox_slave_tmp"));
    // The next balancer job is built before the database reads the handed record.
    hub::write_request(request_path, {.user = "bob", .text = "second", .numbers = std::vector<std::string>{"8"}});
    ASSERT_EQ(send_sms_handler("send-sms " + request_path, 1), job_build::built);
    EXPECT_EQ(handed_record(), (hub::outbox_fields{",7", 1, 0, "first", "ann"}));
    EXPECT_EQ(hub::parse_outbox_record(read_file("/var/Outbox/outbox_slave_tmp")),
              (hub::outbox_fields{",8", 1, 0, "second", "bob"}));
}

TEST_F(SendPath, DispatchHandsTheJobToTheWorkerAndCountsIt) {
    // The socket must exist before the dispatch, since a UDP datagram to a port without a listener
    // is lost.
    hub::udp_listener worker(worker_port);
    sms_server.queued_jobs = 2;
    hub::write_request(request_path, {.numbers = std::vector<std::string>{"123"}});
    dispatch_send_job("send-sms " + request_path);
    EXPECT_EQ(worker.receive(1), hub::worker_datagram(job_name()));
    EXPECT_EQ(sms_server.worker_busy, 1);
    // The first line follows queued_jobs, which starts at 2 and loses one per hand-over: 1 here
    // and 0 after the API job. The last line counts up from 1 to 2.
    EXPECT_EQ(read_file(job_stats_path), "1\n0\n1");

    // An API job goes as "api <job>" with its NUL, under a name that carries the message id.
    hub::write_status_file(17, 1, 3);
    hub::write_request("/tmp/fileAp0001-17", {.numbers = std::vector<std::string>{"123"}});
    // worker_busy is still 1 from the first job, and the job goes out all the same: dispatching
    // does not wait for the flag, so holding jobs back is up to the caller.
    dispatch_send_job("send-sms api /tmp/fileAp0001-17");
    EXPECT_TRUE(job_name().ends_with("-17"));
    EXPECT_EQ(worker.receive(1), "api " + job_name() + '\0');
    EXPECT_EQ(sms_server.api_job, 0);
    // The status file was written with 3 for this id, so 2 shows that the hand-over was recorded.
    EXPECT_EQ(hub::recorded_status(17, 17), 2);
    EXPECT_EQ(read_file(job_stats_path), "0\n0\n2");
}

TEST_F(SendPath, UnknownNamesAndGroupsDropTheJob) {
    using list = std::vector<std::string>;
    struct row {
        const char* name;
        std::string path;
        bool api;
        hub::send_request request;
        bool dropped;
    };
    const row rows[] = {
        {"unknown contact of an API job", "/tmp/fileAp0002-17", true,
         {.numbers = list{}, .names = list{"0", "Zed"}, .groups = list{}}, true},
        {"unknown group of an API job", "/tmp/fileAp0003-17", true,
         {.numbers = list{}, .names = list{}, .groups = list{"nobody"}}, true},
        {"unknown group of a form job", request_path, false,
         {.numbers = list{}, .names = list{}, .groups = list{"nobody"}}, true},
        {"unknown contact of a form job", request_path, false,
         {.numbers = list{"1"}, .names = list{"0", "Zed"}, .groups = list{}}, false},
    };
    hub::udp_listener worker(worker_port);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        hub::write_status_file(17, 1, 3);
        sms_server.worker_busy = 0;
        hub::write_request(r.path, r.request);
        dispatch_send_job(std::string("send-sms ") + (r.api ? "api " : "") + r.path);
        EXPECT_EQ(exists(job_name()), !r.dropped);
        EXPECT_EQ(worker.receive(0).has_value(), !r.dropped);
        // A dropped job must not show among the sent items.
        EXPECT_FALSE(database_.receive(0));
        EXPECT_EQ(outbox_files().size(), r.dropped ? 0u : 1u);
        for (const std::string& file : outbox_files()) unlink(file.c_str());
        EXPECT_EQ(sms_server.worker_busy, r.dropped ? 0 : 1);
        EXPECT_EQ(sms_server.api_refused, 0);
        EXPECT_EQ(hub::recorded_status(17, 17), r.api ? 606 : 3);
        unlink(job_name().c_str());
    }
}

TEST_F(SendPath, OnlyRegularRequestFilesInTheirDirectoryAreRead) {
    hub::write_request("/var/tmp/request", {.numbers = std::vector<std::string>{"1"}});
    hub::write_request("/tmp/.hidden", {.numbers = std::vector<std::string>{"1"}});
    ASSERT_EQ(symlink("/var/tmp/request", "/tmp/fileLnk001"), 0);
    ASSERT_EQ(mkfifo("/tmp/fileFifo01", 0600), 0);
    ASSERT_EQ(mkdir("/tmp/fileDir001", 0700), 0);
    hub::write_request("/tmp/file\x01ctl", {.numbers = std::vector<std::string>{"1"}});
    for (const std::string& path : std::vector<std::string>{"/var/tmp/request", "/tmp/../var/tmp/request", "/tmp/.hidden",
                                   "/tmp/fileLnk001", "/tmp/fileFifo01", "/tmp/fileDir001", "/tmp/missing", "/tmp/file\x01ctl",
                                   "/tmp/" + std::string(70, 'x')}) {
        SCOPED_TRACE(path);
        sms_server.job_name.fill('\0');
        EXPECT_EQ(send_sms_handler("send-sms " + path, 0), job_build::nothing);
        EXPECT_EQ(job_name(), "");
    }
    EXPECT_TRUE(exists("/var/tmp/request"));
    EXPECT_TRUE(exists("/tmp/.hidden"));
    EXPECT_TRUE(exists("/tmp/fileLnk001"));
    EXPECT_EQ(send_sms_handler("send-sms", 0), job_build::nothing);
}

TEST_F(SendPath, WithoutTheDatabaseTheRecordIsKeptAndTheJobStillBuilt) {
    // The database takes records left in /var/tmp when it starts.
    unlink("/var/run/SQL_SMS");
    hub::write_request(request_path, {.numbers = std::vector<std::string>{"123"}});
    ASSERT_EQ(send_sms_handler("send-sms " + request_path, 0), job_build::built);
    EXPECT_TRUE(exists(job_name()));
    release_job_record(job_name());
    std::vector<std::string> kept = outbox_files();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("/var/tmp/file")) << kept[0];
    EXPECT_EQ(hub::parse_outbox_record(read_file(kept[0])), (hub::outbox_fields{",123", 0, 0, "hi", "admin"}));
}

TEST_F(SendPath, AJobThatCannotBeWrittenWaitsForRoomOrIsRefusedAndNothingEmptyGoesOut) {
    // A request is answered as accepted only where it survives a restart: its job file or the
    // queue. One that neither can take is refused ("ERROR"), its file removed, 608 for the API.
    enum class waits { no, in_the_queue, refused };
    // The job's sent-items record: none made, waiting for the worker's take, or handed over at
    // once when the job could not be listed for a later give-up.
    enum class record { none, waiting, handed };
    struct row {
        const char* name;
        std::vector<std::string> full;  // the directories whose file systems are full
        bool busy;                      // the worker is busy, so the request is queued
        waits where;                    // where the request waits until there is room
        record made;
    };
    const row rows[] = {
        {"job files", {"/tmp"}, false, waits::in_the_queue, record::waiting},
        {"queue files", {"/var/Jobs"}, true, waits::refused, record::none},
        {"job and queue files, idle worker", {"/tmp", "/var/Jobs"}, false, waits::refused, record::none},
        {"queue files, idle worker", {"/var/Jobs"}, false, waits::no, record::handed},
        {"outbox records: the job goes out without one", {"/var/tmp"}, false, waits::no, record::none},
    };
    hub::udp_listener worker(worker_port);
    const std::string request = "/tmp/fileFu0001-17";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        job_pos = job_positions{};
        std::vector<std::unique_ptr<full_filesystem>> full;
        for (const std::string& directory : r.full) {
            full.push_back(std::make_unique<full_filesystem>(directory));
            ASSERT_TRUE(full.back()->mounted());
        }
        hub::write_status_file(17, 1, 3);
        hub::write_request(request, {.numbers = std::vector<std::string>{"123"}});
        for (auto& f : full) f->fill();
        sms_server.worker_busy = r.busy ? 1 : 0;
        std::string accepted = r.busy ? "OK" : "";
        EXPECT_EQ(dispatch_command("send-sms api " + request), r.where == waits::refused ? "ERROR" : accepted);
        EXPECT_FALSE(exists(request));
        EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), r.where == waits::in_the_queue ? 1u : 0u);
        if (r.where == waits::in_the_queue) {
            for (auto& f : full) f->fill();  // what the request's own bytes left free is taken too
            sms_server.worker_busy = 0;
            create_job_from_pending_jobs(0);
            EXPECT_FALSE(worker.receive(0));  // nothing goes out without room
            EXPECT_EQ(hub::queued_records(ring_file_path(0)).size(), 1u);
        }
        for (auto& f : full) f->make_room();
        sms_server.worker_busy = 0;
        create_job_from_pending_jobs(0);
        std::optional<std::string> sent = worker.receive(r.where == waits::refused ? 0 : 1);
        if (r.where == waits::refused) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(hub::recorded_status(17, 17), 608);
            continue;
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(*sent, "api " + job_name() + '\0');
        EXPECT_EQ(hub::read_job(job_name())->numbers, std::vector<std::string>{"123"});
        EXPECT_EQ(hub::recorded_status(17, 17), 2);
        EXPECT_EQ(waiting_record().has_value(), r.made == record::waiting);
        EXPECT_EQ(handed_record().has_value(), r.made == record::handed);
        unlink(job_name().c_str());
        unlink(handed_jobs_path);
    }
}

TEST_F(SendPath, ApiIdsComeFromTheLastPartOfTheName) {
    // The number follows the last dash, so "a-b-42" gives 42. Without a dash or without digits
    // after it the id is 0, reading stops at the first other character, as in "12abc", and a
    // number too large for an int becomes 2147483647.
    const std::pair<const char*, int> rows[] = {
        {"/tmp/fileAb-17", 17}, {"/tmp/a-b-42", 42}, {"/tmp/fileAb", 0}, {"/tmp/fileAb-", 0},
        {"/tmp/x-99999999999", 2147483647}, {"/tmp/x-12abc", 12},
    };
    for (const auto& [name, id] : rows) EXPECT_EQ(api_id_from_name(name), id) << name;
}

TEST_F(SendPath, ApiTriggerMessages) {
    // Both triggers ask for an authenticated sender, which only the send API's pseudo-senders
    // pass without the list.
    enum class trigger { none, action, broadcast };
    struct row {
        std::string command;
        trigger stored;
        int status;  // recorded for id 17
        std::string trace;
        bool job_to_worker;
    };
    const std::string nothing = "sender_number - 0\ntrig_name - TRIG\ncommand -  - 7\n";
    const row rows[] = {
        {"send-sms api3 /tmp/fileTr0001-17", trigger::none, 610, nothing, false},
        {"send-sms api3 /tmp/fileTr0001-17", trigger::action, 0,
         "sender_number - 0\ntrig_name - TRIG\ncommand - DELENTRY - 1\n", false},
        {"send-sms api2 /tmp/fileTr0001-17", trigger::none, 611, nothing, false},
        {"send-sms api2 /tmp/fileTr0001-17", trigger::broadcast, 2,
         "sender_number - 0\ntrig_name - TRIG\ncommand - TRIGGERSMS - 0\n", true},
    };
    hub::udp_listener worker(worker_port);
    for (const row& r : rows) {
        SCOPED_TRACE(r.command + " " + std::to_string(static_cast<int>(r.stored)));
        add_contact("Ann", "333", "");  // back after the row that deletes her
        hub::write_file(action_trigger_store_path,
                        r.stored == trigger::action ? hub::store_record({"TRIG", "DELENTRY", "YES"}) : "");
        hub::write_file(broadcast_trigger_store_path,
                        r.stored == trigger::broadcast
                            ? hub::store_record({"TRIG", "hello", "staff]|[", "YES", "[null]]|["})
                            : "");
        hub::write_status_file(17, 1, 3);
        hub::write_request("/tmp/fileTr0001-17", {.user = "ann", .text = "TRIG:Ann"});
        EXPECT_EQ(api_ProcessTrigs(r.command), 1);
        EXPECT_EQ(read_file(action_trace_path), r.trace);
        // The action trigger deletes the contact its message names.
        EXPECT_EQ(find_contact("Ann") == nullptr, r.stored == trigger::action);
        EXPECT_EQ(hub::recorded_status(17, 17), r.status);
        std::optional<std::string> sent = worker.receive(0);
        EXPECT_EQ(sent.has_value(), r.job_to_worker);
        if (sent) {
            EXPECT_TRUE(job_name().starts_with("/tmp/file") && job_name().ends_with("-17")) << job_name();
            EXPECT_EQ(*sent, "api " + job_name() + '\0');
            std::optional<hub::outbox_fields> record = waiting_record();
            ASSERT_TRUE(record);
            EXPECT_EQ(record->api_id, 17);
            EXPECT_EQ(record->user, "ann");
        }
        EXPECT_FALSE(exists("/tmp/fileTr0001-17"));
        EXPECT_EQ(sms_server.api_job, 0);
    }
    EXPECT_EQ(api_ProcessTrigs("send-sms api4 /tmp/fileTr0001-17"), 0);
    EXPECT_EQ(api_ProcessTrigs("send-sms /tmp/fileTr0001-17"), 0);
    EXPECT_EQ(api_ProcessTrigs("send-sms api2 /tmp/missing"), 1);
}

TEST_F(SendPath, AnApiBroadcastForABusyWorkerIsQueuedWithItsIdAndUser) {
    hub::write_file(broadcast_trigger_store_path, hub::store_record({"TRIG", "hello", "staff]|[", "YES", "[null]]|["}));
    hub::write_status_file(17, 1, 3);
    hub::write_request("/tmp/fileTr0001-17", {.user = "ann", .text = "TRIG:Ann"});
    sms_server.worker_busy = 1;
    hub::udp_listener worker(worker_port);
    EXPECT_EQ(api_ProcessTrigs("send-sms api2 /tmp/fileTr0001-17"), 1);
    std::vector<hub::queued_record> queued = hub::queued_records(ring_file_path(0));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].line, "ISBRDTRIGapi17-ann");
    EXPECT_FALSE(worker.receive(0));
    EXPECT_TRUE(api_trigger.id_text.empty());
    EXPECT_FALSE(exists("/tmp/fileTr0001-17"));
    EXPECT_FALSE(exists(deferred_broadcast_path));
}

TEST_F(SendPath, SmsUsersTable) {
    struct row {
        const char* name;
        std::optional<std::string> file;
        std::vector<std::string> users;
    };
    std::string many;
    for (int i = 1; i <= 25; ++i) many += "u" + std::to_string(i) + "^|^pw^|^\n";
    // admin comes first and is not one of the twenty, so 25 rows in the file give a table of 21
    // names.
    std::vector<std::string> first20{"admin"};
    for (int i = 1; i <= 20; ++i) first20.push_back("u" + std::to_string(i));
    // A row without "^|^" is passed over and reading goes on, but an empty line stops it, so the
    // bob after that line is not loaded.
    const row rows[] = {
        {"no file", std::nullopt, {"admin"}},
        {"three rows", "ann^|^x^|^\nbob^|^y^|^\ncid^|^z^|^\n", {"admin", "ann", "bob", "cid"}},
        {"an empty line ends the table", "ann^|^x^|^\n\nbob^|^y^|^\n", {"admin", "ann"}},
        {"a row without a field is skipped", "ann\nbob^|^y^|^\n", {"admin", "bob"}},
        {"at most twenty users", many, first20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Removed first, so that the row without a file does not load the table of an earlier run.
        unlink(sms_users_path);
        if (r.file) hub::write_file(sms_users_path, *r.file);
        load_sms_users();
        EXPECT_EQ(sms_user_table(), r.users);
        // The count leaves out admin, so it is one less than the size of the table.
        EXPECT_EQ(sms_user_count(), static_cast<int>(r.users.size()) - 1);
    }
    EXPECT_EQ(user_outbox_tmp_path("ann"), "/var/Outbox/ann_outbox_tmp.dat");
    // A name with a slash could lead out of /var/Outbox, so it gets an empty path.
    EXPECT_EQ(user_outbox_tmp_path("../x"), "");
}

}  // namespace

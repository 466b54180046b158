// The outbox database program inside the sandbox, through its sockets as the SMS server, the
// page renderer and the configuration manager use them, and through the files it keeps.
#include "tests/smshubd/msgstore/support/msgstore_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using store_test::exists;
using store_test::int32_fields;
using store_test::read_file;
using store_test::view;
using store_test::wait_gone;
using store_test::without_date;
using store_test::write_record;

// Runs the database as a child process and talks to it through three sockets, one for each of its
// partners. A test hands over record files, then checks the answers to view requests and the files
// under /var/Outbox. The program works on its own time, so each step needs something to wait for:
// a record file that disappears, or the answer to a view request.
class Msgstore : public ::testing::Test {
protected:
    void SetUp() override {
        // The table must exist before the program starts. A user's place in it is the number the
        // index uses: ann is 1, bob is 2, and the administrator, who is not listed, is 0.
        store_test::write_file("/var/config/sms-users", "ann^|^\nbob^|^\n");
        ASSERT_TRUE(store_.start());
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(renderer_.ok());
        ASSERT_TRUE(manager_.ok());
    }

    // Hands a record file over as the SMS server does and waits until the database removed it.
    void add(const outbox_record& record, const std::string& path = "/var/tmp/fileAb12Cd") {
        write_record(path, record);
        hand_over(path);
        // The removal is the sign that the record was dealt with. Without this wait the next
        // add(), which uses the same default path, could overwrite a record not yet read.
        ASSERT_TRUE(wait_gone(path)) << path;
    }
    // Only sends and does not wait, for requests whose file is expected to stay. A failed
    // assertion in these helpers leaves the helper, not the test that called it.
    void hand_over(const std::string& path) { ASSERT_TRUE(server_.send("/var/run/SQL_SMS", "add " + path)); }

    view shown(std::string_view user, int first) {
        std::optional<view> v = store_test::display(renderer_, user, first);
        EXPECT_TRUE(v) << user;
        // The failure is already noted; returning an empty view avoids reading an empty optional.
        if (!v) return {};
        EXPECT_TRUE(v->page_path.starts_with("/var/tmp/")) << v->page_path;
        for (std::string& record : v->records) {
            // The date and time differ in each run, so they are cut out to let tests compare whole
            // records. A record that comes back unchanged had none, which counts as a failure.
            std::string bare = without_date(record);
            EXPECT_NE(bare, record) << "no date and time: " << record;
            record = bare;
        }
        return *v;
    }

    // Nothing answers a clear, so a test asks for a view next and looks at the files only after
    // that answer.
    void clear(std::string_view user) { ASSERT_TRUE(manager_.send("/var/run/SQL_HTML_CM", "clear " + std::string(user))); }

    store_test::msgstore_process store_;
    store_test::client server_{"/var/run/SQL_SMSTEMP"};
    store_test::client renderer_{"/var/run/SQL_HTML_CMTEMP"};
    store_test::client manager_{"/var/run/SQL_CMTEMP"};
};

TEST_F(Msgstore, KeepsEachUsersMessagesAndTheIndexNewestFirst) {
    add({",123,456", 0, 0, "hi", "admin"});
    add({",Bob Lee,friends", 3, 0, "yo", "ann"}, "/var/tmp/fileSlave1");
    add({",789", 5, 17, "third", "admin"});

    EXPECT_EQ(int32_fields("/var/Outbox/key.dat"), (std::vector<std::int32_t>{3, 0, 1, 0}));
    // ann's outbox: one message of length L, id 2, slave 3, then L bytes.
    std::string ann = read_file("/var/Outbox/ann_outbox.dat");
    std::vector<std::int32_t> head = int32_fields("/var/Outbox/ann_outbox.dat");
    ASSERT_GE(head.size(), 4u);
    EXPECT_EQ(head[0], 1);
    EXPECT_EQ(static_cast<std::size_t>(head[1]), ann.size() - 16);
    EXPECT_EQ(head[2], 2);
    EXPECT_EQ(head[3], 3);
    EXPECT_EQ(without_date(ann.substr(16)), "Bob Lee,friends^|^yo");

    view admin = shown("admin", 0);
    EXPECT_EQ(admin.total, 3);
    EXPECT_EQ(admin.records, (std::vector<std::string>{"3^|^Slaves^|^admin^|^789^|^third",
                                                       "2^|^Slave3^|^ann^|^Bob Lee,friends^|^yo",
                                                       "1^|^Local^|^admin^|^123,456^|^hi"}));
    view own = shown("ann", 0);
    EXPECT_EQ(own.total, 1);
    EXPECT_EQ(own.records, std::vector<std::string>{"2^|^Slave3^|^ann^|^Bob Lee,friends^|^yo"});
    for (const char* nobody : {"bob", "stranger", "../config/x"}) {
        view empty = shown(nobody, 0);
        EXPECT_EQ(empty.total, 0) << nobody;
        EXPECT_TRUE(empty.records.empty()) << nobody;
    }
}

TEST_F(Msgstore, PagesOfTenFromAZeroBasedFirstEntry) {
    // Twelve messages, the even ones from ann.
    for (int i = 1; i <= 12; ++i) add({",1", 0, 0, "m" + std::to_string(i), i % 2 ? "admin" : "ann"});
    // Takes what follows the last '^', which is the message text, as none of these texts holds
    // that character: "10^|^Local^|^ann^|^1^|^m10" gives "m10".
    auto texts = [](const view& v) {
        std::vector<std::string> out;
        for (const std::string& r : v.records) out.push_back(r.substr(r.rfind('^') + 1));
        return out;
    };
    struct row {
        const char* user;
        int first;
        int total;
        std::vector<std::string> texts;
    };
    // The total is that of the whole view, not of the page, so it stays 12 even for a first entry
    // of 20, past the end. A negative first entry counts as 0. For ann the entries are counted
    // among her own six messages, so entry 5 is her oldest, m2.
    const row rows[] = {
        {"admin", 0, 12, {"m12", "m11", "m10", "m9", "m8", "m7", "m6", "m5", "m4", "m3"}},
        {"admin", 10, 12, {"m2", "m1"}},
        {"admin", 20, 12, {}},
        {"admin", -5, 12, {"m12", "m11", "m10", "m9", "m8", "m7", "m6", "m5", "m4", "m3"}},
        {"ann", 0, 6, {"m12", "m10", "m8", "m6", "m4", "m2"}},
        {"ann", 5, 6, {"m2"}},
    };
    for (const row& r : rows) {
        view v = shown(r.user, r.first);
        EXPECT_EQ(v.total, r.total) << r.user << " " << r.first;
        EXPECT_EQ(texts(v), r.texts) << r.user << " " << r.first;
        // The page file is temporary: it must be gone once its content has been received.
        EXPECT_FALSE(exists(v.page_path));
    }
    // Users in the administrator's view: m11 is the administrator's, m10 ann's.
    view v = shown("admin", 1);
    ASSERT_GE(v.records.size(), 2u);
    EXPECT_EQ(v.records[0], "11^|^Local^|^admin^|^1^|^m11");
    EXPECT_EQ(v.records[1], "10^|^Local^|^ann^|^1^|^m10");
}

TEST_F(Msgstore, TakesOnlyRecordFilesOfTheServersDirectories) {
    const outbox_record record{",5", 0, 0, "taken?", "admin"};
    mkdir("/var/tmp/sub", 0755);
    struct row {
        const char* name;
        std::string requested;          // the path in the request
        std::string file;               // the file the request leads to
        std::function<void()> make;     // makes it
        bool stored;
        bool file_left;
    };
    auto record_at = [](std::string path, outbox_record r) { return [=] { write_record(path, r); }; };
    const row rows[] = {
        {"server's directory", "/var/tmp/fileQw34", "/var/tmp/fileQw34", record_at("/var/tmp/fileQw34", record), true, false},
        {"another directory", "/var/run/fileQw34", "/var/run/fileQw34", record_at("/var/run/fileQw34", record), false, true},
        {"a way out of the directory", "/var/tmp/../run/fileQw35", "/var/run/fileQw35",
         record_at("/var/run/fileQw35", record), false, true},
        {"a subdirectory", "/var/tmp/sub/fileQw36", "/var/tmp/sub/fileQw36", record_at("/var/tmp/sub/fileQw36", record),
         false, true},
        {"a hidden name", "/var/tmp/.fileQw37", "/var/tmp/.fileQw37", record_at("/var/tmp/.fileQw37", record), false, true},
        {"another outbox file", "/var/Outbox/fileQw38", "/var/Outbox/fileQw38", record_at("/var/Outbox/fileQw38", record),
         false, true},
        {"a link to a record", "/var/tmp/link", "/var/run/target",
         [&] {
             write_record("/var/run/target", record);
             symlink("/var/run/target", "/var/tmp/link");
         },
         false, true},
        {"a fifo", "/var/tmp/fifo", "/var/tmp/fifo", [] { mkfifo("/var/tmp/fifo", 0644); }, false, true},
        // A file of the server's directory handed over as a record is the database's.
        {"not a record", "/var/tmp/notes", "/var/tmp/notes", [] { store_test::write_file("/var/tmp/notes", "at ten\n"); },
         false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.make();
        ASSERT_TRUE(exists(r.file));
        int before = shown("admin", 0).total;

        hand_over(r.requested);
        add({",6", 0, 0, "after", "admin"});  // handled after the request above

        EXPECT_EQ(shown("admin", 0).total, before + (r.stored ? 2 : 1));
        EXPECT_EQ(exists(r.file), r.file_left);
        if (r.file_left) {
            EXPECT_TRUE(exists(r.requested));
        }
    }
}

TEST_F(Msgstore, EveryHandedMessageIsKeptWhateverItsTextAndUser) {
    // A row whose name cannot be a file name, as a hand edit could leave it.
    store_test::write_file("/var/config/sms-users", "ann^|^\nbob^|^\n.hid^|^\n");
    struct row {
        const char* name;
        outbox_record record;
        std::string shown;  // in the administrator's view, without the id
    };
    const row rows[] = {
        {"the separator in the text", {",5", 0, 0, "a^|^b^|^|^c", "ann"}, "Local^|^ann^|^5^|^a^ ^b^ ^ ^c"},
        {"a text ending in half a separator", {",5", 0, 0, "x^|", "ann"}, "Local^|^ann^|^5^|^x^ "},
        {"the separator in a destination", {",g^|^h,7", 0, 0, "t", "ann"}, "Local^|^ann^|^g^ ^h,7^|^t"},
        {"a user not in the table", {",5", 0, 0, "t", "stranger"}, "Local^|^admin^|^5^|^t"},
        {"no user", {",5", 0, 0, "t", ""}, "Local^|^admin^|^5^|^t"},
        {"a user that cannot be a file name", {",5", 0, 0, "t", ".hid"}, "Local^|^admin^|^5^|^t"},
    };
    int count = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        add(r.record);
        ++count;
        view v = shown("admin", 0);
        EXPECT_EQ(v.total, count);
        ASSERT_FALSE(v.records.empty());
        EXPECT_EQ(v.records[0], std::to_string(count) + "^|^" + r.shown);
    }
    EXPECT_EQ(shown(".hid", 0).total, 0);
    EXPECT_FALSE(exists("/var/Outbox/.hid_outbox.dat"));
    EXPECT_FALSE(exists("/var/Outbox/stranger_outbox.dat"));
    EXPECT_EQ(read_file("/var/run/outbox_count"), std::to_string(count) + "\n");
}

TEST_F(Msgstore, ServesEachRequestOnlyFromItsCallersSocket) {
    struct stat info{};
    for (const char* path : {"/var/run/SQL_SMS", "/var/run/SQL_HTML_CM"}) {
        ASSERT_EQ(stat(path, &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    add({",1", 0, 0, "kept", "admin"});
    store_test::client other{"/var/run/other"};
    ASSERT_TRUE(other.ok());

    // An add from another socket deletes nothing and stores nothing.
    write_record("/var/tmp/foreign", {",2", 0, 0, "foreign", "admin"});
    ASSERT_TRUE(other.send("/var/run/SQL_SMS", "add /var/tmp/foreign"));
    // A clear from the page renderer's socket or another one changes nothing.
    ASSERT_TRUE(renderer_.send("/var/run/SQL_HTML_CM", "clear admin"));
    ASSERT_TRUE(other.send("/var/run/SQL_HTML_CM", "clear admin"));
    // A display from elsewhere gets no answer.
    ASSERT_TRUE(manager_.send("/var/run/SQL_HTML_CM", "display admin 0"));
    EXPECT_FALSE(manager_.receive(0.5));

    view v = shown("admin", 0);
    EXPECT_EQ(v.total, 1);
    EXPECT_TRUE(exists("/var/tmp/foreign"));
    unlink("/var/tmp/foreign");

    // A datagram longer than any request is refused whole, not read cut.
    ASSERT_TRUE(manager_.send("/var/run/SQL_HTML_CM", "clear admin" + std::string(600, '\0')));
    EXPECT_EQ(shown("admin", 0).total, 1);
}

TEST_F(Msgstore, ASecondInstanceLeavesTheLiveOneServing) {
    add({",1", 0, 0, "first", "admin"});
    test_child::child_process second;
    ASSERT_TRUE(second.start(test_child::launch("/bin/msgstore").stderr_to(test_child::stream::null())));
    EXPECT_EQ(second.wait_exit(10), 1);
    add({",1", 0, 0, "second", "admin"});
    EXPECT_EQ(shown("admin", 0).total, 2);
}

TEST_F(Msgstore, RecordsLeftByTheServerAreTakenAtTheNextStart) {
    add({",1", 0, 0, "before", "admin"});
    // Stopped with requests waiting in its queue, then killed: the requests die with it.
    store_.child().signal(SIGSTOP);
    for (int i = 0; i < 3; ++i) {
        std::string path = "/var/tmp/fileQueue" + std::to_string(i);
        write_record(path, {",2", 0, 0, "queued" + std::to_string(i), "ann"});
        hand_over(path);
    }
    store_.child().kill_now();
    // Handed over while the database was down, and a file of the same shape that is no record.
    write_record("/var/tmp/fileDown01", {",3", 0, 0, "down", "bob"});
    store_test::write_file("/var/tmp/fileOther1", "not a record");
    sleep(2);  // the records are left alone until they have not changed for a second

    ASSERT_TRUE(store_.start());
    for (const char* path : {"/var/tmp/fileQueue0", "/var/tmp/fileQueue1", "/var/tmp/fileQueue2", "/var/tmp/fileDown01"}) {
        EXPECT_TRUE(wait_gone(path)) << path;
    }
    view v = shown("admin", 0);
    EXPECT_EQ(v.total, 5);
    std::vector<std::string> texts;
    for (const std::string& r : v.records) texts.push_back(r.substr(r.rfind('^') + 1));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"before", "down", "queued0", "queued1", "queued2"}));
    EXPECT_TRUE(exists("/var/tmp/fileOther1"));
}

TEST_F(Msgstore, KilledWhileStoringItKeepsEveryMessageOnceAndTheIndexWhole) {
    // Killed at moments spread over its work on the records just handed over, and restarted as
    // the watchdog does.
    constexpr int records = 240;
    std::vector<std::string> paths;
    for (int i = 0; i < records; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/var/tmp/file%06d", i);
        paths.emplace_back(name);
        write_record(name, {",1", 0, 0, "m" + std::to_string(i), i % 2 ? "ann" : "admin"});
        hand_over(name);
        usleep(static_cast<useconds_t>(i * 97 % 3000));
        store_.child().kill_now();
        ASSERT_TRUE(store_.start());
    }
    for (const std::string& path : paths) ASSERT_TRUE(wait_gone(path)) << path;

    // The administrator's view, page by page: every message once, under its own user.
    std::vector<std::string> seen;
    for (int first = 0; first < records + 10; first += 10) {
        view v = shown("admin", first);
        EXPECT_EQ(v.total, records);
        for (const std::string& r : v.records) {
            std::string text = r.substr(r.rfind('^') + 1);
            int i = std::atoi(text.c_str() + 1);
            EXPECT_NE(r.find(i % 2 ? "^|^ann^|^" : "^|^admin^|^"), std::string::npos) << r;
            seen.push_back(text);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(records));
    EXPECT_EQ(shown("ann", 0).total, records / 2);
}

TEST_F(Msgstore, ARecordThatCannotBeStoredWaitsForRoom) {
    // A small file system of its own for the outbox files, filled to the last block.
    ASSERT_EQ(mount("outbox", "/var/Outbox", "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    int filler = open("/var/Outbox/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    while (write(filler, block.data(), 1) > 0) {
    }
    close(filler);

    write_record("/var/tmp/fileFull01", {",1", 0, 0, "while full", "ann"});
    hand_over("/var/tmp/fileFull01");
    EXPECT_EQ(shown("admin", 0).total, 0);  // answered after the add was tried
    EXPECT_TRUE(exists("/var/tmp/fileFull01"));

    unlink("/var/Outbox/filler");
    EXPECT_TRUE(wait_gone("/var/tmp/fileFull01"));
    EXPECT_EQ(shown("ann", 0).records, std::vector<std::string>{"1^|^Local^|^ann^|^1^|^while full"});
    umount("/var/Outbox");
}

TEST_F(Msgstore, WaitsForTheOutboxLockOfAnotherWriter) {
    int lock = open("/var/run/outbox.lock", O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    write_record("/var/tmp/fileLock01", {",1", 0, 0, "locked", "admin"});
    hand_over("/var/tmp/fileLock01");
    usleep(300000);
    EXPECT_TRUE(exists("/var/tmp/fileLock01"));
    EXPECT_FALSE(exists("/var/Outbox/key.dat"));
    flock(lock, LOCK_UN);
    close(lock);
    EXPECT_TRUE(wait_gone("/var/tmp/fileLock01"));
    EXPECT_EQ(shown("admin", 0).total, 1);
}

TEST_F(Msgstore, ClearingEmptiesTheNamedView) {
    add({",1", 0, 0, "a1", "admin"});
    add({",1", 0, 0, "n1", "ann"});
    add({",1", 0, 0, "b1", "bob"});
    add({",1", 0, 0, "n2", "ann"});

    clear("ann");
    EXPECT_EQ(shown("admin", 0).total, 2);  // the view's answer comes after the clear
    EXPECT_FALSE(exists("/var/Outbox/ann_outbox.dat"));
    // Two messages are left, from bob (2) and admin (0). Clearing does not renumber them: bob's
    // message is still shown with id 3.
    EXPECT_EQ(int32_fields("/var/Outbox/key.dat"), (std::vector<std::int32_t>{2, 2, 0}));
    EXPECT_EQ(shown("bob", 0).records, std::vector<std::string>{"3^|^Local^|^bob^|^1^|^b1"});

    // A name outside the table must clear nothing, rather than fall back to some other view.
    clear("stranger");
    EXPECT_EQ(shown("admin", 0).total, 2);

    // The administrator's view is every message.
    clear("admin");
    EXPECT_EQ(shown("admin", 0).total, 0);
    EXPECT_EQ(int32_fields("/var/Outbox/key.dat"), std::vector<std::int32_t>{0});
    EXPECT_FALSE(exists("/var/Outbox/admin_outbox.dat"));
    EXPECT_FALSE(exists("/var/Outbox/bob_outbox.dat"));
}

TEST_F(Msgstore, FollowsTheFilesAcrossARestartAndOutsideEdits) {
    add({",1", 0, 0, "n1", "ann"});
    add({",1", 0, 0, "b1", "bob"});
    store_.stop();
    ASSERT_TRUE(store_.start());
    add({",1", 0, 0, "b2", "bob"});
    // The new message gets id 3, so the numbering goes on from the stored files after a restart.
    EXPECT_EQ(shown("bob", 0).records,
              (std::vector<std::string>{"3^|^Local^|^bob^|^1^|^b2", "2^|^Local^|^bob^|^1^|^b1"}));

    // The configuration manager deletes ann: bob becomes user 1 and ann's messages go.
    store_test::write_file("/var/config/sms-users", "bob^|^\n");
    unlink("/var/Outbox/ann_outbox.dat");
    // Builds the index as the program keeps it, in the machine's own byte order: two messages,
    // both of user 1, who is now bob.
    std::string index;
    for (std::int32_t v : {2, 1, 1}) index.append(reinterpret_cast<const char*>(&v), sizeof v);
    store_test::write_file("/var/Outbox/key.dat", index);
    // The program is neither restarted nor told about the edit, so it has to take the user table
    // and the index from the files again.
    EXPECT_EQ(shown("admin", 0).records,
              (std::vector<std::string>{"3^|^Local^|^bob^|^1^|^b2", "2^|^Local^|^bob^|^1^|^b1"}));
    add({",1", 0, 0, "b3", "bob"});
    EXPECT_EQ(int32_fields("/var/Outbox/key.dat"), (std::vector<std::int32_t>{3, 1, 1, 1}));
}

TEST_F(Msgstore, IdsPastTheTopOfTheRangeStartAgainAtTheLowestFreeOne) {
    // bob's outbox holds id 1 and the one below the highest; after the highest, ids go on from
    // the lowest free one and never turn negative.
    store_.stop();
    std::string outbox;
    auto field = [&outbox](std::int32_t v) { outbox.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const std::string body = "1^|^old^|^27/01/01:10:00:00";
    field(2);
    for (std::int32_t id : {std::numeric_limits<std::int32_t>::max() - 1, 1}) {
        field(static_cast<std::int32_t>(body.size()));
        field(id);
        field(0);
        outbox += body;
    }
    store_test::write_file("/var/Outbox/bob_outbox.dat", outbox);
    ASSERT_TRUE(store_.start());
    add({",1", 0, 0, "n1", "bob"});
    add({",1", 0, 0, "n2", "bob"});
    add({",1", 0, 0, "n3", "bob"});
    std::vector<std::string> ids;
    for (const std::string& r : shown("bob", 0).records) ids.push_back(r.substr(0, r.find('^')));
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "2", "2147483647", "2147483646", "1"}));
}

TEST_F(Msgstore, TheServersLoadBalancerRecordArrivesWithItsSlave) {
    // The SMS server keeps a load-balanced job's record until the report names the slave.
    write_record("/var/Outbox/outbox_slave_tmp", {",555", 1, 0, "spread", "bob"});
    test_child::child_process server;
    ASSERT_TRUE(server.start(test_child::launch("/bin/smshubd")));
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in balancer_port{};
    balancer_port.sin_family = AF_INET;
    balancer_port.sin_port = htons(20207);
    balancer_port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string report = "LB_OK reply 0 127.0.0.2:3";
    bool handed_over = false;
    // Datagrams sent before the server has bound its port are lost, so the report is repeated, up
    // to 200 times at 50 ms, which is about 10 seconds.
    for (int i = 0; i < 200 && !handed_over; ++i) {  // until the server listens and has handed it on
        sendto(udp, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&balancer_port),
               sizeof balancer_port);
        usleep(50000);
        handed_over = !exists("/var/Outbox/outbox_slave_tmp");
    }
    close(udp);
    EXPECT_TRUE(handed_over);
    // The vanished file alone does not prove the hand-over, as the server also drops a record it
    // cannot pass on. The view shows that it was stored, and with slave 3 from the report in place
    // of the 1 written above.
    EXPECT_EQ(shown("bob", 0).records, std::vector<std::string>{"1^|^Slave3^|^bob^|^555^|^spread"});
    server.stop();
}

}  // namespace

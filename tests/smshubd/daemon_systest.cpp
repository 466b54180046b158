// smshubd as a process in the sandbox: start-up, workers and their supervision,
// signals, and the forwarder it starts.
#include "common/byte_codec.h"
#include "common/runner.h"
#include "sms_client.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/support/child_process.h"
#include "tests/support/process_view.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <set>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using hub::exists;
using hub::read_file;
using hub::standin_lines;
using hub::wait_until;

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The value is written with a line end added. The tests that use this call it before launching the
// process concerned, so the setting is there from that process's first moment.
void set_standin(const std::string& key, const std::string& value) {
    hub::write_file("/var/standin/settings/" + key, value + "\n");
}

// One entry for each start of the worker, holding the arguments it was given. The list only grows
// during a test, so its size counts starts and not the workers alive now.
std::vector<std::string> worker_starts() { return standin_lines("modemio", "calls"); }


TEST(Daemon, WithoutModemsStartsOneWorkerOnTheFirstLine) {
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(read_file("/var/run/wirelessmodems"), "/dev/ttyS0\n");
    // The pid file may appear a little after the daemon reports itself started, so the worker is
    // waited for before anything is asked about it.
    ASSERT_TRUE(wait_until([] { return hub::worker_pid_from_file() > 0; }));
    EXPECT_EQ(worker_starts(), std::vector<std::string>{"/dev/ttyS0"});
    EXPECT_TRUE(hub::running(hub::worker_pid_from_file()));
}

TEST(Daemon, CreatesItsStartFilesKeepingWhatExists) {
    // rmdir succeeds only on an empty directory, so the daemon has to create both the directory
    // and the inbox file checked below.
    ASSERT_EQ(rmdir("/var/Inbox"), 0);
    // The fourth field, empty between the last two separators, is the list of group numbers; a
    // contact in groups 1 and 2 would have "1,2," there.
    hub::write_file("/var/AddressBook/Address_Book", "ann^|^1^|^d^|^^|^\n");
    {
        // The block bounds the lifetime of the first daemon: a second one started while the
        // command port is still held would end on its bind failure.
        hub::daemon_process daemon;
        ASSERT_TRUE(daemon.start());
        // The kept address book was loaded and stays for the next start; the start marker goes.
        EXPECT_EQ(hub::command("get-sms total-entries phone_book^|^"), "1");
        EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "ann^|^1^|^d^|^^|^\n");
        EXPECT_TRUE(exists("/var/Inbox/smsinbox.dat"));
        EXPECT_TRUE(exists("/var/Jobs"));
        EXPECT_FALSE(exists("/var/run/init_address_book"));
        // A fresh statistics file is six 32-bit zeros, 24 bytes in all.
        std::string zeros;
        for (int i = 0; i < 6; ++i) append_int32(zeros, 0);
        EXPECT_EQ(read_file("/var/config/sms_stats_file"), zeros);
    }
    // Six different values, 1 to 6, so a counter that was reset, moved or dropped by the next
    // start would show in the comparison.
    std::string counters;
    for (int i = 1; i <= 6; ++i) append_int32(counters, i);
    hub::write_file("/var/config/sms_stats_file", counters);
    hub::daemon_process again;
    ASSERT_TRUE(again.start());
    EXPECT_EQ(read_file("/var/config/sms_stats_file"), counters);
    EXPECT_EQ(hub::command("get-sms total-entries phone_book^|^"), "1");  // no save in between
}

TEST(Daemon, RestoresTheArchivesOfTheAddressBookAndTheInbox) {
    hub::write_file("/var/AddressBook/Address_Book", "saved^|^1^|^d^|^^|^\n");
    hub::write_file("/var/Inbox/smsinbox.dat", "inbox bytes");
    // Paths are packed relative to /var, so unpacking there puts each file back in its place. The
    // book's archive is plain tar and the inbox's is gzipped. Both originals are removed
    // afterwards, which leaves the archives as the sole source.
    ASSERT_EQ(run_command({"tar", "-C", "/var", "-cf", "/var/AddressBook.tar", "AddressBook/Address_Book"}), 0);
    ASSERT_EQ(run_command({"tar", "-C", "/var", "-czf", "/var/Inbox.tar.gz", "Inbox/smsinbox.dat"}), 0);
    unlink("/var/AddressBook/Address_Book");
    unlink("/var/Inbox/smsinbox.dat");

    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // The answer to a lookup is the path of a file and the matching entries are in that file,
    // without the group field: "saved^|^1^|^d^|^".
    EXPECT_EQ(hub::command("get-sms phone_number 1^|^"), "/var/run/RESPONSE_FILE");
    EXPECT_EQ(read_file("/var/run/RESPONSE_FILE"), "saved^|^1^|^d^|^\n");
    EXPECT_EQ(read_file("/var/Inbox/smsinbox.dat"), "inbox bytes");
    EXPECT_FALSE(exists("/var/AddressBook.tar"));
    EXPECT_FALSE(exists("/var/Inbox.tar.gz"));
}

TEST(Daemon, TheArchiveNeverOverwritesASavedBook) {
    // The archive holds the book of the last configuration save; the watchdog reads it from
    // flash again before every start. A book saved since then survives any number of restarts.
    hub::write_file("/var/AddressBook/Address_Book", "old^|^1^|^d^|^^|^\n");
    // The copy is kept under another name because a start removes /var/AddressBook.tar; each round
    // below puts a fresh one in place.
    ASSERT_EQ(run_command({"tar", "-C", "/var", "-cf", "/var/run/flash_copy.tar", "AddressBook/Address_Book"}), 0);
    // Both books use number 1 with different names, so the name returned by the lookup tells which
    // book was loaded.
    hub::write_file("/var/AddressBook/Address_Book", "new^|^1^|^d^|^^|^\n");
    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(run_command({"cp", "/var/run/flash_copy.tar", "/var/AddressBook.tar"}), 0);
        hub::daemon_process daemon;
        ASSERT_TRUE(daemon.start());
        EXPECT_EQ(hub::command("get-sms phone_number 1^|^"), "/var/run/RESPONSE_FILE");
        EXPECT_EQ(read_file("/var/run/RESPONSE_FILE"), "new^|^1^|^d^|^\n") << "start " << start;
        EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "new^|^1^|^d^|^^|^\n");
        EXPECT_FALSE(exists("/var/AddressBook.tar"));
        // SIGKILL leaves the daemon no chance to write anything on its way out, so the next round
        // starts from exactly what this one left on disk. Waiting for the exit frees the ports for
        // the next daemon.
        kill(daemon.pid(), SIGKILL);
        daemon.wait_exit(10);
    }
}

TEST(Daemon, KillsAWorkerOfAnEarlierRun) {
    set_standin("modemio_mode", "recording");
    test_child::child_process old(test_child::launch("/bin/modemio", {"/dev/ttyS3"}));
    // The old worker's pid must be in its file before the daemon starts, otherwise there would be
    // no trace of an earlier run to find.
    ASSERT_TRUE(wait_until([] { return hub::worker_pid_from_file() > 0; }));
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137. The test
    // launched this worker, so it can collect the status itself.
    EXPECT_EQ(old.wait_exit(60), 128 + SIGKILL);
}

TEST(Daemon, StartsTheTimeClientOnceShortlyAfterItsStart) {
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // First wait until the one call has been made, then let more loop rounds pass: only the second
    // check can show that the call is not repeated.
    ASSERT_TRUE(wait_until([] { return standin_lines("msntp", "calls").size() == 1; }));
    sleep_seconds(0.5);  // ten loop waits at the tests' time scale
    EXPECT_EQ(standin_lines("msntp", "calls").size(), 1u);
}

TEST(Daemon, EndsWithoutAWorkerWhenItsCommandPortIsTaken) {
    hub::udp_listener holder(20205);
    ASSERT_TRUE(holder.ok());
    hub::daemon_process daemon;
    // Only launched, since this daemon is expected to exit and not to come up.
    daemon.launch();
    EXPECT_EQ(daemon.wait_exit(20), 1);
    EXPECT_EQ(daemon.stderr_text(), "smshubd: cannot bind UDP 127.0.0.1:20205: Address already in use\n");
    // No start recorded means that the port is bound before any worker is launched, so a second
    // daemon cannot disturb the line of the first.
    EXPECT_TRUE(worker_starts().empty());
}

TEST(Daemon, TheWorkerHoldsNoneOfTheDaemonsSockets) {
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(wait_until([] { return hub::worker_pid_from_file() > 0; }));
    pid_t worker_pid = hub::worker_pid_from_file();
    ASSERT_TRUE(wait_until([&] { return !process_view::socket_inodes(worker_pid).empty(); }));  // its own bind
    std::set<std::string> own = process_view::socket_inodes(daemon.pid());
    std::set<std::string> worker = process_view::socket_inodes(worker_pid);
    EXPECT_GE(own.size(), 4u);     // 20205, 20206, 20207 and the msgstore socket
    EXPECT_EQ(worker.size(), 1u);  // the worker's own 20202
    // An inherited descriptor refers to the same socket and so shows the same inode in both
    // processes; comparing inodes finds it whatever its descriptor number.
    for (const std::string& s : worker) EXPECT_FALSE(own.count(s)) << s;
}

TEST(Daemon, SharesTheDialingLimitOfItsFile) {
    hub::write_file("/var/config/international_dialing", "int-dialing=enable\nmax-digits=12\n");
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // Without IPC_CREAT this only finds a segment that exists already, so success shows that the
    // daemon created it.
    int id = shmget(0x4000, 4, 0);
    ASSERT_GE(id, 0);
    void* segment = shmat(id, nullptr, SHM_RDONLY);
    // shmat reports failure as the address -1, not as a null pointer.
    ASSERT_NE(segment, reinterpret_cast<void*>(-1));
    EXPECT_EQ(load_int32(segment), 12);
    EXPECT_EQ(hub::command("add-sms international-dialing dialing^|^disable^|^"), "SUCCESS");
    // The segment was attached before the command, so the daemon must have changed the value in
    // place; a disabled limit reads as 0.
    EXPECT_EQ(load_int32(segment), 0);
    shmdt(segment);
}

TEST(Daemon, AnswersInterleavedClientsEachAtItsOwnPort) {
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    sms_client form, renderer, stray;
    // An empty datagram and a length without its command come from a third port. Neither may use
    // up or shift what the other two clients send.
    ASSERT_TRUE(stray.send_raw(""));
    ASSERT_TRUE(stray.send_length(40));  // never followed by its command
    const std::string first = "get-sms trigger sms^|^", second = "get-sms trigger auth-list^|^";
    // Both lengths arrive before either command, and the two differ. A daemon keeping one pending
    // length for everybody would match the second length to the first command.
    ASSERT_TRUE(form.send_length(first.size(), true));
    ASSERT_TRUE(renderer.send_length(second.size()));
    ASSERT_TRUE(form.send_raw(first));
    ASSERT_TRUE(renderer.send_raw(second));
    EXPECT_EQ(renderer.receive(5), "/var/config/authenticate_list");
    EXPECT_EQ(form.receive(5), "/var/config/trigger_broadcast");
    EXPECT_FALSE(stray.receive(0.3));
}

TEST(Daemon, AReceivedRecordReachesTheActionEngine) {
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // The record is 210 bytes: a 4-byte tag, the sender's number from offset 4 padded with NULs to
    // 54, then the text from 54 padded to 210.
    std::string record = "SMSG+4912345";
    record.resize(54, '\0');
    record += "hello there";
    record.resize(210, '\0');
    hub::udp_listener worker(0);
    ASSERT_TRUE(worker.send_to(20206, record));
    EXPECT_TRUE(wait_until([&] {
        return read_file("/var/run/getactionbject") ==
               "sender_number - +4912345\ntrig_name - hello there\ncommand -  - 7\n";
    }));
}

TEST(Daemon, SavesOnSigusr1AndRemovesTheFlagFile) {
    hub::write_file("/var/AddressBook/Address_Book", "ann^|^1^|^d^|^^|^\n");
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // The flag file names the daemon's pid and has to exist before the signal is sent.
    hub::write_file("/var/run/save_flag_file", std::to_string(daemon.pid()));
    kill(daemon.pid(), SIGUSR1);
    // The removal of the flag file marks the end of the handling, so the files below are read only
    // after it. The log checked next has a similar but different name, save_flg_file.
    EXPECT_TRUE(wait_until([] { return !exists("/var/run/save_flag_file"); }, 2));
    EXPECT_EQ(read_file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "ann^|^1^|^d^|^^|^\n");
}

TEST(Daemon, EnablingTheForwarderWritesTheStatusBeforeStartingIt) {
    hub::write_file("/var/config/http_server_conf", "status=disable\n");
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(hub::command("set-sms-http set-sms-status enable "), "SUCCESS");
    // Read directly after the answer with no waiting: the status must be on disk by the time the
    // command is answered.
    EXPECT_EQ(read_file("/var/config/http_server_conf"), "status=enable\n");
    ASSERT_TRUE(wait_until([] { return standin_lines("smsforward", "listening").size() == 1; }));
    pid_t forwarder = std::stoi(standin_lines("smsforward", "listening")[0]);
    EXPECT_TRUE(hub::running(forwarder));

    // A second start ends on its bind failure; disabling ends the running one.
    EXPECT_EQ(hub::command("set-sms-http set-sms-status enable "), "SUCCESS");
    ASSERT_TRUE(wait_until([] { return standin_lines("smsforward", "calls").size() == 2; }));
    EXPECT_EQ(hub::command("set-sms-http set-sms-status disable "), "SUCCESS");
    EXPECT_TRUE(wait_until([&] { return !hub::running(forwarder); }));
    // The length 27 covers the whole text including its closing separator, and one NUL follows, so
    // the datagram has 28 bytes. Only the disable command reaches the forwarder this way; enabling
    // sends it none.
    EXPECT_EQ(hub::standin_datagrams("smsforward"),
              std::vector<std::string>{std::string("set-sms 1 status disable^|^", 27) + '\0'});
    EXPECT_EQ(read_file("/var/config/http_server_conf"), "status=disable\n");
    EXPECT_NE(daemon.stderr_text().find("After Sending Message\r\n--disable--\r\n"), std::string::npos);
}

// ---- supervision ----

class Supervision : public ::testing::Test {
protected:
    // Each test begins with a running daemon and the pid of its first worker, against which
    // wait_for_new_worker() recognises a replacement.
    void SetUp() override {
        ASSERT_TRUE(daemon_.start());
        ASSERT_TRUE(wait_until([] { return hub::worker_pid_from_file() > 0; }));
        worker_ = hub::worker_pid_from_file();
    }
    // A worker other than the first has written its pid (the file may be empty for a moment
    // while a worker writes it).
    bool wait_for_new_worker() {
        return wait_until([&] {
            pid_t pid = hub::worker_pid_from_file();
            return pid > 0 && pid != worker_;
        });
    }

    hub::daemon_process daemon_;
    pid_t worker_ = -1;
};

TEST_F(Supervision, AKilledWorkerIsReapedAndReplaced) {
    kill(worker_, SIGKILL);
    ASSERT_TRUE(wait_for_new_worker());
    EXPECT_TRUE(hub::running(hub::worker_pid_from_file()));
    EXPECT_FALSE(exists("/proc/" + std::to_string(worker_)));  // reaped, no zombie left
    EXPECT_EQ(worker_starts().size(), 2u);
}

TEST_F(Supervision, DialoutStopsEveryWorkerUntilTheRelease) {
    EXPECT_EQ(hub::command("DialoutRequest /dev/ttyS0"), "");
    // Checked without waiting: the request is answered only once the worker has ended and been
    // reaped.
    EXPECT_FALSE(hub::running(worker_));
    EXPECT_FALSE(exists("/proc/" + std::to_string(worker_)));
    sleep_seconds(0.5);  // several restart spacings at the tests' time scale
    EXPECT_EQ(worker_starts().size(), 1u);

    EXPECT_EQ(hub::command("DialoutRelease /dev/ttyS0"), "");
    ASSERT_TRUE(wait_for_new_worker());
    EXPECT_TRUE(hub::running(hub::worker_pid_from_file()));
    // A repeated release finds the worker running already, so the count of starts stays at 2.
    EXPECT_EQ(hub::command("DialoutRelease /dev/ttyS0"), "");
    sleep_seconds(0.3);
    EXPECT_EQ(worker_starts().size(), 2u);
}

TEST_F(Supervision, AReleaseWithoutARequestStartsNoSecondWorker) {
    EXPECT_EQ(hub::command("DialoutRelease /dev/ttyS0"), "");
    sleep_seconds(0.3);
    EXPECT_EQ(worker_starts().size(), 1u);
    EXPECT_TRUE(hub::running(worker_));
}

TEST_F(Supervision, ARequestWithoutThePidFileStopsNothingAndMonitoringStaysOn) {
    ASSERT_EQ(unlink("/var/run/modemio_pid_file"), 0);
    EXPECT_EQ(hub::command("DialoutRequest /dev/ttyS0"), "");
    EXPECT_TRUE(hub::running(worker_));
    kill(worker_, SIGKILL);
    // The file was unlinked above, so any pid in it now comes from a new worker and needs no
    // comparison with the old one.
    EXPECT_TRUE(wait_until([] { return hub::worker_pid_from_file() > 0; }));
    EXPECT_EQ(worker_starts().size(), 2u);
}

TEST_F(Supervision, APidFileNamingAForeignProcessDoesNotGetItSignalled) {
    // A child of the test that the daemon does not know.
    test_child::child_process foreign(test_child::launch("/bin/sleep", {"60"}).named("sleep"));
    hub::write_file("/var/run/modemio_pid_file", std::to_string(foreign.pid()));
    EXPECT_EQ(hub::command("DialoutRequest /dev/ttyS0"), "");
    // The daemon's own worker is stopped although the file names another process: the contents of
    // the file do not decide who is signalled.
    EXPECT_FALSE(hub::running(worker_));
    EXPECT_TRUE(hub::running(foreign.pid()));
    foreign.kill_now();
}

TEST(SupervisionSpacing, AWorkerThatEndsAtOnceIsRestartedNoFasterThanItsSpacing) {
    set_standin("modemio_mode", "exit");
    hub::daemon_process daemon;
    ASSERT_TRUE(daemon.start());
    // Workers may have come and gone before this point, so only starts after it are counted
    // against the one-second window.
    std::size_t before = worker_starts().size();
    sleep_seconds(1.0);  // ten restart spacings of 0.1 s at the tests' time scale
    std::size_t starts = worker_starts().size() - before;
    EXPECT_GE(starts, 3u);
    EXPECT_LE(starts, 15u);  // without the spacing: hundreds
}

}  // namespace

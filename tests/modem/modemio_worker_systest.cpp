// The modem worker against the fake modem on the sandbox's "/dev/ttyS0", with the test standing
// in for the SMS server on the record port.
#include "common/byte_codec.h"
#include "platform/fakemodem/fake_modem.h"
#include "tests/modem/support/modemio_support.h"
#include "tests/support/full_tmpfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace worker_test;

namespace {

constexpr auto long_wait = std::chrono::seconds(30);

class Worker : public ::testing::Test {
protected:
    void start_modem(fake_modem_options options = {}) {
        options.link_path = "/dev/ttyS0";
        modem = std::make_unique<fake_modem>(options);
    }
    // Starts the worker and waits for its first "P_JB".
    void start_worker() {
        worker.start();
        ready_at = records.wait_for(record_starting("P_JB"), next_record());
        ASSERT_GE(ready_at, 0) << read_file("/var/tmp/modemio.stderr");
    }
    std::size_t next_record() { return records.received().size(); }
    std::vector<std::string> commands_received() const {
        std::vector<std::string> lines;
        for (const modem_event& e : modem->transcript())
            if (e.what == modem_event::kind::rx) lines.push_back(e.bytes);
        return lines;
    }
    std::size_t count_commands(std::string_view line) const {
        std::size_t n = 0;
        for (const std::string& l : commands_received()) n += l == line;
        return n;
    }
    // Asks for "/var/run/sigStrength" with SIGUSR1, as the page renderer does, until it holds
    // the content (the worker may still be reading the modem's answer).
    bool signal_file_reads(const std::string& content) {
        return wait_until([&] {
            kill(worker.pid(), SIGUSR1);
            return read_file("/var/run/sigStrength") == content;
        });
    }
    // The worker reports a job done just before it deletes the file and clears its offset.
    bool job_cleared(const std::string& path) {
        return wait_until([&] {
            return !exists(path) && read_file("/var/run/ftell_pos_of_jobs_file") == "0\n";
        });
    }
    // Delivers a message as "+CMT:" and waits for its record; the record's index or -1.
    int deliver_and_wait(const std::string& text) {
        std::size_t from = next_record();
        modem->deliver("+4917099999", text);
        return records.wait_for(record_starting("SMSG"), from);
    }
    // A query queued after a command shows that the command has been taken.
    bool command_taken(const std::string& command) {
        std::size_t queries = count_commands("AT+CSQ");
        send_command(command);
        send_command("/var/config/signal_strength");
        return wait_until([&] { return count_commands("AT+CSQ") > queries; });
    }
    std::vector<std::string> destinations() const {
        std::vector<std::string> das;
        for (const submission& s : modem->sent()) das.push_back(s.da);
        return das;
    }

    std::unique_ptr<fake_modem> modem;
    // Members are destroyed in reverse order, so this sink outlives the worker that sends to it.
    udp_sink records{20206};
    worker_process worker;   // declared last: stopped before the fake ends
    // Index of the "P_JB" from the latest start. A search from ready_at + 1 therefore finds the
    // one that follows a job.
    int ready_at = -1;
};

// The texts of the inbox records, newest first.
std::vector<std::string> inbox_texts() {
    std::vector<std::string> texts;
    for (const std::string& record : length_prefixed_texts("/var/Inbox/smsinbox.dat")) {
        std::string body = record.substr(0, record.size() - 3);
        texts.push_back(body.substr(body.rfind("^|^") + 3));
    }
    return texts;
}

TEST_F(Worker, StartsWithTheInitDialogueTheSweepAndTheLoopBackMessage) {
    fake_modem_options options;
    options.own_number = "+4915550001";
    start_modem(options);
    modem->store("+4917012345", "Stored hello");
    write_file("/var/config/modem_conf", "sim_number=+4915550001\n");
    write_file("/var/config/mdm_initstrings", "initstring1=AT+CSMP=17,167,0,0\n");
    start_worker();

    const std::vector<std::string> dialogue = {
        "AT+CFUN=0", "ATE0", "AT+CMEE=1", "AT+WIND=0", "AT+CMGF=1", "AT+CSDH=1", "AT+WUSS=1",
        "AT+CSMS=0", "AT+CSMP=17,167,0,0", "AT+CMGL=\"REC UNREAD\"", "AT+CMGR=1", "AT+CMGD=1",
        "AT+CMGL=\"REC READ\"", "AT+CNMI=2,2,0,0,0", "AT+CMGL=\"REC UNREAD\"", "AT+CSQ", "AT+CMGS=+4915550001"};
    // A command the worker repeated because its answer came late counts once.
    std::vector<std::string> seen = commands_received();
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    ASSERT_GE(seen.size(), dialogue.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + dialogue.size()), dialogue);
    EXPECT_TRUE(modem->sim().empty());

    // The stored message is reported before the worker says it is ready.
    int stored = records.wait_for(record_starting("SMSG"));
    ASSERT_GE(stored, 0);
    EXPECT_LT(stored, ready_at);
    const std::string& record = records.received()[stored];
    EXPECT_EQ(record_text(record.substr(4)), "+4917012345");
    EXPECT_EQ(record_text(record.substr(54)), "Stored hello");

    // The loop-back message comes back as a received message, newest first in the inbox.
    ASSERT_GE(records.wait_for([](const std::string& r) {
        return r.starts_with("SMSG") && record_text(r.substr(54)) == "TIMESETTINGS_LOOP_BACK_MSG";
    }), 0);
    ASSERT_TRUE(wait_until([] { return length_prefixed_texts("/var/Inbox/smsinbox.dat").size() == 2; }));
    std::vector<std::string> inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    const std::regex shape(R"((\+\d+)\^\|\^\d\d/\d\d/\d\d\^\|\^\d\d:\d\d:\d\d\^\|\^(.*)\^\|\^)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(inbox[0], m, shape)) << inbox[0];
    EXPECT_EQ(m[1], "+4915550001");
    EXPECT_EQ(m[2], "TIMESETTINGS_LOOP_BACK_MSG");
    ASSERT_TRUE(std::regex_match(inbox[1], m, shape)) << inbox[1];
    EXPECT_EQ(m[1], "+4917012345");
    EXPECT_EQ(m[2], "Stored hello");
}

// The numbers are used as written, with or without a plus, and in the order of the job.
TEST_F(Worker, SendsAJobToEachNumberWithControlBytesBlankedThenReportsReady) {
    start_modem();
    start_worker();
    write_file("/tmp/jobA", job_file("Hello\x1Bworld\x1A!", {"+111", "222", "+333"}));
    send_command("/tmp/jobA");
    // Starting behind ready_at skips the start-up "P_JB", so this one tells that the job is done.
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1), 0);

    EXPECT_EQ(destinations(), (std::vector<std::string>{"+111", "222", "+333"}));
    for (const submission& s : modem->sent()) EXPECT_EQ(s.text, "Hello world !");
    EXPECT_TRUE(job_cleared("/tmp/jobA"));
    EXPECT_EQ(read_file("/var/run/unfinished_jobs"), "");

    // SIGUSR1 writes the last signal value and the messages sent.
    EXPECT_TRUE(signal_file_reads("15\n3\n"))
        << read_file("/var/run/sigStrength");
}

TEST_F(Worker, DropsPathsItMayNotOpenWithReadyAndDeletesNothing) {
    start_modem();
    start_worker();
    write_file("/tmp/real", job_file("secret", {"+111"}));
    write_file("/var/tmp/outside", job_file("outside", {"+111"}));
    ASSERT_EQ(symlink("/tmp/real", "/tmp/link"), 0);
    // A longer path whose first 51 characters name another job file.
    const std::string cut_name = "/tmp/" + std::string(46, 'x');
    write_file(cut_name, job_file("other", {"+111"}));
    const std::string paths[] = {"cmd bogus", "/tmp/link", "/var/tmp/outside", "/tmp/../var/tmp/outside",
                                 "/tmp/missing", cut_name + "yyyy"};
    for (const std::string& path : paths) {
        std::size_t from = next_record();
        send_command(path);
        EXPECT_GE(records.wait_for(record_starting("P_JB"), from), 0) << path;
    }
    EXPECT_TRUE(modem->sent().empty());
    EXPECT_TRUE(exists("/tmp/real"));
    EXPECT_TRUE(exists("/tmp/link"));
    EXPECT_TRUE(exists("/var/tmp/outside"));
    EXPECT_TRUE(exists(cut_name));
    EXPECT_EQ(read_file("/var/run/unfinished_jobs"), "");
}

// Each number is tried up to three times, and one that fails does not stop the rest of the job:
// +222 is sent after +111 has been given up.
TEST_F(Worker, ApiJobWithAFailedAndASentNumberReportsMixedStatus) {
    start_modem();
    // The count 0 keeps the fault in force for every try, whereas 1 would use it up after the
    // first.
    modem->fail({"AT+CMGS=+111", fault_kind::error, 0});
    start_worker();
    write_file("/tmp/apijob-7", job_file("api text", {"+111", "+222"}));
    send_command("api /tmp/apijob-7");
    int done = records.wait_for(record_starting("P_JB"), ready_at + 1, 60);
    ASSERT_GE(done, 0);
    // Searching from the index of "P_JB" requires the status record to come after it. Its last
    // field is 1 here, where one number failed and one was sent.
    int report = records.wait_for(record_starting("SMSGapi"), done, 10);
    ASSERT_GE(report, 0);
    EXPECT_EQ(record_text(records.received()[report]), "SMSGapi /tmp/apijob-7 1");
    EXPECT_EQ(count_commands("AT+CMGS=+111"), 3u);
    EXPECT_EQ(destinations(), std::vector<std::string>{"+222"});
    EXPECT_NE(read_file("/var/tmp/modemio.stderr").find("faillog: [FAILED TO] : +111 : [MSG] : api text"),
              std::string::npos);
}

TEST_F(Worker, ASendIsJudgedOnItsResultAndNotOnANoticeThatCameBeforeIt) {
    start_modem();
    udp_sink forwarder(30303);
    // A message arrives between the text and the result; the network refuses +111 seconds
    // later, every time, and accepts +222 late.
    modem->fail({"+CMT", fault_kind::interleave, 1});
    modem->fail({"AT+CMGS=+111", fault_kind::late_result, 0, 500, 3});
    modem->fail({"AT+CMGS=+222", fault_kind::late_result, 1, 0, 3});
    start_worker();
    modem->deliver("+4917099999", "while sending");
    write_file("/tmp/apijob-8", job_file("judged", {"+111", "+222"}));
    send_command("api /tmp/apijob-8");
    int done = records.wait_for(record_starting("P_JB"), ready_at + 1, 60);
    ASSERT_GE(done, 0);
    int report = records.wait_for(record_starting("SMSGapi"), done, 10);
    ASSERT_GE(report, 0);
    EXPECT_EQ(record_text(records.received()[report]), "SMSGapi /tmp/apijob-8 1");
    EXPECT_EQ(count_commands("AT+CMGS=+111"), 3u);
    EXPECT_EQ(destinations(), std::vector<std::string>{"+222"});
    std::string log = read_file("/var/tmp/modemio.stderr");
    EXPECT_EQ(log.find("[SENT TO] : +111"), std::string::npos);
    EXPECT_NE(log.find("faillog: [FAILED TO] : +111"), std::string::npos);
    EXPECT_NE(log.find("sentlog: [SENT TO] : +222"), std::string::npos);
    EXPECT_TRUE(signal_file_reads("15\n1\n")) << read_file("/var/run/sigStrength");
    std::vector<std::string> inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(inbox[0].ends_with("^|^while sending^|^"));
}

TEST_F(Worker, AnApiJobResumedAfterACrashKeepsTheStatusOfItsEarlierNumbers) {
    start_modem();
    modem->fail({"AT+CMGS=+111", fault_kind::error, 0});
    modem->fail({"AT+CMGS=+222", fault_kind::silent, 1});
    start_worker();
    write_file("/tmp/apijob-9", job_file("resumed", {"+111", "+222", "+333"}));
    send_command("api /tmp/apijob-9");
    ASSERT_TRUE(modem->wait_for("RX AT+CMGS=+222", long_wait));
    worker.kill_now();
    ASSERT_TRUE(modem->wait_for([&] { return modem->state().users == 0; }, long_wait));
    EXPECT_EQ(read_file("/var/run/ftell_pos_of_jobs_file"), "210\n4\n");

    start_worker();
    int report = records.wait_for(record_starting("SMSGapi"), ready_at + 1, 60);
    ASSERT_GE(report, 0);
    EXPECT_EQ(record_text(records.received()[report]), "SMSGapi /tmp/apijob-9 1");
    EXPECT_EQ(destinations(), (std::vector<std::string>{"+222", "+333"}));
    EXPECT_TRUE(job_cleared("/tmp/apijob-9"));
    EXPECT_EQ(read_file("/var/run/unfinished_jobs"), "");
}

TEST_F(Worker, AModemThatNeverAnswersTheSendIsRestartedAfterEachTimeOutThenWaitedForASignal) {
    start_modem();
    modem->fail({"AT+CMGS=+111", fault_kind::silent, 0});
    start_worker();
    // No signal for three queries, then a usable one.
    modem->set_signal_sequence({{99, 99}, {99, 99}, {99, 99}, {20, 99}});
    std::size_t resets = count_commands("AT+CFUN=0");
    write_file("/tmp/jobF", job_file("unanswered", {"+111"}));
    send_command("/tmp/jobF");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1, 90), 0);
    EXPECT_EQ(count_commands("AT+CMGS=+111"), 3u);
    // After the third time-out: one query a round, each answered before the next.
    std::vector<modem_event> events = modem->transcript();
    auto third = std::find_if(events.rbegin(), events.rend(), [](const modem_event& e) {
        return e.what == modem_event::kind::rx && e.bytes == "AT+CMGS=+111";
    });
    std::vector<std::string> queries;
    for (auto e = third.base(); e != events.end(); ++e) {
        if (e->what == modem_event::kind::rx && e->bytes == "AT+CSQ") queries.push_back("query");
        if (e->what == modem_event::kind::tx && e->bytes.find("+CSQ:") != std::string::npos) queries.push_back("answer");
    }
    EXPECT_EQ(queries, (std::vector<std::string>{"query", "answer", "query", "answer", "query", "answer", "query",
                                                 "answer"}));
    EXPECT_GE(count_commands("AT+CFUN=0"), resets + 3);
    EXPECT_TRUE(modem->sent().empty());
    std::string log = read_file("/var/tmp/modemio.stderr");
    EXPECT_NE(log.find("Sending the AT command - AT+CMGS=+111 failed permanently"), std::string::npos);
    EXPECT_EQ(log.find("[FAILED TO] : +111"), std::string::npos);
}

// The worker writes its place in the job file as it goes, so a new process can continue there.
// Numbers already sent must not be sent twice, and the one in progress must not be lost.
TEST_F(Worker, KilledInTheMiddleOfAJobResumesAfterTheLastNumberSent) {
    start_modem();
    // Silent once: the first try for +333 hangs, which gives the test time to kill the worker, and
    // the try after the restart succeeds.
    modem->fail({"AT+CMGS=+333", fault_kind::silent, 1});
    start_worker();
    write_file("/tmp/jobB", job_file("five", {"+111", "+222", "+333", "+444", "+555"}));
    send_command("/tmp/jobB");
    ASSERT_TRUE(modem->wait_for("RX AT+CMGS=+333", long_wait));
    worker.kill_now();
    // Waits until the fake sees no user on the line, so that the old process cannot overlap with
    // the new one.
    ASSERT_TRUE(modem->wait_for([&] { return modem->state().users == 0; }, long_wait));
    // The place recorded after +222, the last number that was sent; +333 has had no answer and
    // does not move it.
    EXPECT_EQ(read_file("/var/run/ftell_pos_of_jobs_file"), "260\n");

    start_worker();
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1, 60), 0);
    // Each number appears once, although two processes worked on the job.
    EXPECT_EQ(destinations(), (std::vector<std::string>{"+111", "+222", "+333", "+444", "+555"}));
    EXPECT_TRUE(job_cleared("/tmp/jobB"));
    EXPECT_EQ(read_file("/var/run/unfinished_jobs"), "");
}

TEST_F(Worker, AnOffsetThatDoesNotFitTheListedJobStartsItFromItsFirstNumber) {
    start_modem();
    write_file("/tmp/jobG", job_file("again", {"+111", "+222"}));
    write_file("/var/run/unfinished_jobs", "/tmp/jobG\n");
    for (const char* offset : {"185\n", "9999\n"}) {
        write_file("/var/run/ftell_pos_of_jobs_file", offset);
        std::size_t before = modem->sent().size();
        start_worker();
        ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1), 0) << offset;
        std::vector<std::string> das = destinations();
        EXPECT_EQ(std::vector<std::string>(das.begin() + static_cast<long>(before), das.end()),
                  (std::vector<std::string>{"+111", "+222"})) << offset;
        ASSERT_TRUE(job_cleared("/tmp/jobG"));
        ASSERT_TRUE(wait_until([] { return read_file("/var/run/unfinished_jobs").empty(); }));
        worker.stop();
        write_file("/tmp/jobG", job_file("again", {"+111", "+222"}));
        write_file("/var/run/unfinished_jobs", "/tmp/jobG\n");
    }
}

TEST_F(Worker, ReceivedMessagesAreStoredReportedAndForwardedAsSet) {
    start_modem();
    udp_sink forwarder(30303);
    start_worker();

    int first = deliver_and_wait("Gr\x81\xE8" "e^|^x");
    ASSERT_GE(first, 0);
    EXPECT_EQ(record_text(records.received()[first].substr(54)), "Gr\xFC e^ ^x");
    std::vector<std::string> inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(inbox[0].starts_with("+4917099999^|^"));
    EXPECT_TRUE(inbox[0].ends_with("^|^Gr\xFC e^ ^x^|^")) << inbox[0];
    ASSERT_TRUE(wait_until([&] { return forwarder.received().size() == 1; }));
    EXPECT_EQ(forwarder.received()[0], "post-sms-modem 1 " + inbox[0] + "]|[");
    // A garbled text line far longer than a message: the notice is cut in its text and keeps
    // every separator and its end.
    ASSERT_GE(deliver_and_wait(std::string(540, 'g')), 0);
    ASSERT_TRUE(wait_until([&] { return forwarder.received().size() == 2; }));
    EXPECT_EQ(forwarder.received()[1].size(), 511u);
    EXPECT_TRUE(forwarder.received()[1].ends_with("ggg^|^]|[")) << forwarder.received()[1];
    EXPECT_EQ(length_prefixed_texts("/var/Inbox/smsinbox.dat")[0].size(), 499u);

    ASSERT_TRUE(command_taken("cmd set-sms-timer 60 "));
    ASSERT_GE(deliver_and_wait("second"), 0);
    inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    ASSERT_EQ(inbox.size(), 3u);
    EXPECT_TRUE(inbox[0].ends_with("^|^second^|^"));
    EXPECT_EQ(length_prefixed_texts("/var/run/modemio_sms_post_1"), std::vector<std::string>{inbox[0]});
    EXPECT_FALSE(exists("/var/run/modemio_sms_post_1_lock"));

    ASSERT_TRUE(command_taken("cmd set-sms-status disable "));
    ASSERT_GE(deliver_and_wait("third"), 0);
    EXPECT_EQ(length_prefixed_texts("/var/Inbox/smsinbox.dat").size(), 4u);
    EXPECT_EQ(length_prefixed_texts("/var/run/modemio_sms_post_1").size(), 1u);
    EXPECT_EQ(forwarder.received().size(), 2u);

    ASSERT_TRUE(command_taken("cmd set-sms-status enable "));
    ASSERT_GE(deliver_and_wait("fourth"), 0);
    std::vector<std::string> posted = length_prefixed_texts("/var/run/modemio_sms_post_1");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(posted[1].ends_with("^|^fourth^|^"));
}

TEST_F(Worker, TheResetCommandRestartsTheModemAndAMessageWithoutServiceCentreIsKeptThenRestarts) {
    start_modem();
    start_worker();
    // A restart: AT+CFUN=0 again, then the whole init up to AT+CNMI.
    auto restarted = [&] {
        std::size_t resets = count_commands("AT+CFUN=0"), notices = count_commands("AT+CNMI=2,2,0,0,0");
        return [=, this] {
            return wait_until([&] {
                return count_commands("AT+CFUN=0") > resets && count_commands("AT+CNMI=2,2,0,0,0") > notices;
            });
        };
    };
    auto reset_done = restarted();
    send_command("cmd reset_modem");
    ASSERT_TRUE(reset_done());

    // A header whose text line never came stores nothing and costs nothing after it.
    modem->push_raw("\r\n+CMT: \"+4917000000\",,\"26/01/02,03:04:05+00\",145,4,0,0,\"+44\",145,5\r\n");
    auto short_done = restarted();
    modem->fail({"+CMT", fault_kind::no_sca, 1});
    modem->deliver("+4917099999", "no centre");
    ASSERT_TRUE(short_done());
    modem->deliver("+4917099999", "kept");
    ASSERT_TRUE(wait_until([] { return length_prefixed_texts("/var/Inbox/smsinbox.dat").size() == 2; }));
    std::vector<std::string> inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    EXPECT_TRUE(inbox[0].ends_with("^|^kept^|^")) << inbox[0];
    EXPECT_TRUE(inbox[1].ends_with("^|^no centre^|^")) << inbox[1];
}

TEST_F(Worker, AShortHeaderDuringTheSweepIsStoredAndRestartsTheModemOnlyAfterIt) {
    start_modem();
    for (int i = 1; i <= 6; ++i) modem->store("+4917012345", "stored " + std::to_string(i));
    worker.start();
    ASSERT_TRUE(modem->wait_for("RX AT+CMGR=3", long_wait));
    modem->push_raw("\r\n+CMT: \"+4917099999\",,\"26/01/02,03:04:05+00\"\r\nshort header\r\n");
    ASSERT_TRUE(wait_until([] { return length_prefixed_texts("/var/Inbox/smsinbox.dat").size() == 7; }));
    // The restart comes after the sweep's reads, not inside them.
    ASSERT_TRUE(wait_until([&] { return count_commands("AT+CFUN=0") == 2; }));
    std::vector<std::string> lines = commands_received();
    auto second_reset = std::find(std::next(std::find(lines.begin(), lines.end(), "AT+CFUN=0")), lines.end(), "AT+CFUN=0");
    auto last_read = std::find(lines.rbegin(), lines.rend(), "AT+CMGR=6").base();
    EXPECT_LT(last_read - lines.begin(), second_reset - lines.begin());
    EXPECT_TRUE(std::ranges::any_of(length_prefixed_texts("/var/Inbox/smsinbox.dat"),
                                    [](const std::string& r) { return r.ends_with("^|^short header^|^"); }));
}

TEST_F(Worker, MessagesArrivingWhileTheModemRestartsAllReachTheInbox) {
    start_modem();
    start_worker();
    std::size_t from = modem->transcript().size();
    send_command("cmd reset_modem");
    ASSERT_TRUE(modem->wait_for("RX AT+CFUN=0", long_wait, from));
    // One message every 150 ms from the reset until after the notices are on again.
    std::set<std::string> texts;
    auto deliver_next = [&] {
        std::string text = "during " + std::to_string(texts.size());
        ASSERT_TRUE(modem->deliver("+4917099999", text));
        texts.insert(text);
    };
    while (!modem->wait_for("RX AT+CNMI=2,2,0,0,0", std::chrono::milliseconds(150), from) && texts.size() < 16)
        deliver_next();
    for (int i = 0; i < 4; ++i) {
        deliver_next();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_GE(texts.size(), 8u);
    auto inbox_texts = [] {
        std::set<std::string> got;
        for (const std::string& record : length_prefixed_texts("/var/Inbox/smsinbox.dat")) {
            std::size_t end = record.rfind("^|^");
            std::size_t start = record.rfind("^|^", end - 1);
            got.insert(record.substr(start + 3, end - start - 3));
        }
        return got;
    };
    EXPECT_TRUE(wait_until([&] { return inbox_texts() == texts; }));
    EXPECT_EQ(inbox_texts(), texts);
    EXPECT_TRUE(wait_until([&] { return modem->sim().empty(); }));
}

TEST_F(Worker, TheSweepReadsAListingLongerThanOneReadWithOkInItsTextsWhole) {
    start_modem();
    std::set<std::string> texts;
    for (int i = 0; i < 16; ++i) {
        std::string text = (i == 0 ? "All OK here " : "Message ") + std::to_string(i) + " " + std::string(130, 'm');
        ASSERT_GE(modem->store("+4917012345", text), 0);
        texts.insert(text);
    }
    start_worker();
    std::set<std::string> kept;
    for (const std::string& record : length_prefixed_texts("/var/Inbox/smsinbox.dat")) {
        std::string body = record.substr(0, record.size() - 3);
        kept.insert(body.substr(body.rfind("^|^") + 3));
    }
    EXPECT_EQ(kept, texts);
    EXPECT_TRUE(modem->sim().empty());
    EXPECT_EQ(read_file("/var/tmp/modemio.stderr").find("FAILED TO"), std::string::npos);
}

TEST_F(Worker, AModemSilentToOneReadGoesOnWithTheNextAndTakesTheMissedOneAmongTheReadOnes) {
    start_modem();
    modem->store("+4917012345", "first");
    modem->store("+4917012345", "second");
    modem->fail({"AT+CMGR=1", fault_kind::silent, 1});
    start_worker();
    EXPECT_EQ(inbox_texts(), (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(read_file("/var/tmp/modemio.stderr").find("[FAILED TO] : AT+CMGR=1 : [MSG] : AT+CMGR=1 failed"),
              std::string::npos);
    EXPECT_TRUE(modem->sim().empty());
}

TEST_F(Worker, KilledInTheMiddleOfASweepTakesTheListedMessagesAfterItsRestart) {
    start_modem();
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        texts.push_back("stored " + std::to_string(i));
        modem->store("+4917012345", texts.back());
    }
    worker.start();
    // The listing has marked all five read; two are stored and deleted.
    ASSERT_TRUE(modem->wait_for("RX AT+CMGD=2", long_wait));
    worker.kill_now();
    ASSERT_TRUE(modem->wait_for([&] { return modem->state().users == 0; }, long_wait));
    start_worker();
    EXPECT_TRUE(modem->sim().empty());
    std::vector<std::string> stored = inbox_texts();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, texts);
}

TEST_F(Worker, LongMessagesArrivingTogetherAreEachStoredWhole) {
    start_modem();
    start_worker();
    std::vector<sim_message> burst;
    for (char c : {'a', 'b', 'c'}) {
        burst.emplace_back();
        burst.back().oa = "+4917099999";
        burst.back().text = std::string(160, c);
    }
    ASSERT_TRUE(modem->deliver_burst(burst));
    ASSERT_TRUE(wait_until([] { return length_prefixed_texts("/var/Inbox/smsinbox.dat").size() == 3; }));
    std::vector<std::string> inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(inbox[i].ends_with("^|^" + burst[2 - i].text + "^|^")) << inbox[i];
}

TEST_F(Worker, AMessageThatFindsTheInboxFullIsAddedOnceThereIsRoom) {
    start_modem();
    start_worker();
    ASSERT_EQ(mount("inbox", "/var/Inbox", "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
    write_file("/var/Inbox/filler", std::string(64 * 1024, 'f'));
    modem->deliver("+4917099999", "while full");
    ASSERT_TRUE(wait_until([] {
        return read_file("/var/tmp/modemio.stderr").find("cannot be written, 1 received message") != std::string::npos;
    }));
    EXPECT_TRUE(length_prefixed_texts("/var/Inbox/smsinbox.dat").empty());
    unlink("/var/Inbox/filler");
    modem->deliver("+4917099999", "after");
    ASSERT_TRUE(wait_until([] { return length_prefixed_texts("/var/Inbox/smsinbox.dat").size() == 2; }));
    std::vector<std::string> inbox = length_prefixed_texts("/var/Inbox/smsinbox.dat");
    EXPECT_TRUE(inbox[0].ends_with("^|^after^|^"));
    EXPECT_TRUE(inbox[1].ends_with("^|^while full^|^"));
}

TEST_F(Worker, AStoredMessageThatFindsVarFullStaysOnTheSimThroughAKillUntilItsRecordsAreWritten) {
    start_modem();
    write_file("/var/config/http_server_conf", "timeout=60\n");
    start_worker();
    auto on_sim = [&] {
        return std::ranges::any_of(modem->sim(), [](const sim_message& m) { return m.text == "while full"; });
    };
    auto copies_in = [](const std::string& path) {
        return std::ranges::count_if(length_prefixed_texts(path),
                                     [](const std::string& r) { return r.ends_with("^|^while full^|^"); });
    };
    {
        full_tmpfs var("/var");
        ASSERT_TRUE(var.shrunk());
        var.fill();
        int index = modem->store("+4917012345", "while full");
        ASSERT_GE(index, 0);
        // The restart sweeps the SIM; the query queued after it runs once the sweep is over.
        ASSERT_TRUE(command_taken("cmd reset_modem"));
        EXPECT_GE(count_commands("AT+CMGR=" + std::to_string(index)), 1u);
        EXPECT_EQ(count_commands("AT+CMGD=" + std::to_string(index)), 0u);
        EXPECT_TRUE(on_sim());

        worker.kill_now();
        ASSERT_TRUE(modem->wait_for([&] { return modem->state().users == 0; }, long_wait));
        std::size_t reads = count_commands("AT+CMGR=" + std::to_string(index));
        start_worker();
        EXPECT_GT(count_commands("AT+CMGR=" + std::to_string(index)), reads);
        EXPECT_TRUE(on_sim());
        EXPECT_EQ(copies_in("/var/Inbox/smsinbox.dat"), 0);
    }
    // Room again: the copy leaves the SIM only once the inbox and the forwarding file hold it.
    bool early = false;
    ASSERT_TRUE(wait_until([&] {
        if (on_sim()) return false;
        early = copies_in("/var/Inbox/smsinbox.dat") != 1 || copies_in("/var/run/modemio_sms_post_1") != 1;
        return true;
    }, 60));
    EXPECT_FALSE(early);
    EXPECT_EQ(copies_in("/var/Inbox/smsinbox.dat"), 1);
    EXPECT_EQ(copies_in("/var/run/modemio_sms_post_1"), 1);
    // Reported once by each worker; the reads that only wrote what was owed report nothing.
    EXPECT_EQ(std::ranges::count_if(records.received(), [](const std::string& r) {
        return r.starts_with("SMSG") && record_text(r.substr(54)) == "while full";
    }), 2);
}

TEST_F(Worker, MessagesKeptOnTheSimWhileVarIsFullAreEachReadOnceMoreWhenThereIsRoom) {
    start_modem();
    start_worker();
    std::vector<int> indexes;
    {
        full_tmpfs var("/var");
        ASSERT_TRUE(var.shrunk());
        var.fill();
        for (int i = 0; i < 5; ++i) indexes.push_back(modem->store("+4917012345", "kept " + std::to_string(i)));
        ASSERT_TRUE(command_taken("cmd reset_modem"));
        ASSERT_EQ(modem->sim().size(), indexes.size());
        // While nothing can be written, the ticks do not read the kept messages again (a
        // sweep meanwhile does).
        std::size_t reads = count_commands("AT+CMGR=" + std::to_string(indexes[0]));
        std::size_t sweeps = count_commands("AT+CMGL=\"REC READ\"");
        std::size_t queries = count_commands("AT+CSQ");
        ASSERT_TRUE(wait_until([&] { return count_commands("AT+CSQ") >= queries + 2; }, 60));
        if (count_commands("AT+CMGL=\"REC READ\"") == sweeps) {
            EXPECT_EQ(count_commands("AT+CMGR=" + std::to_string(indexes[0])), reads);
        }
    }
    std::map<int, std::size_t> reads;
    for (int index : indexes) reads[index] = count_commands("AT+CMGR=" + std::to_string(index));
    ASSERT_TRUE(wait_until([&] { return modem->sim().empty(); }, 60));
    // A few ticks more: no read of a message already stored and deleted.
    std::size_t queries = count_commands("AT+CSQ");
    ASSERT_TRUE(wait_until([&] { return count_commands("AT+CSQ") >= queries + 2; }, 60));
    for (int index : indexes) EXPECT_EQ(count_commands("AT+CMGR=" + std::to_string(index)), reads[index] + 1) << index;
    EXPECT_EQ(read_file("/var/tmp/modemio.stderr").find("FAILED TO"), std::string::npos);
    std::vector<std::string> stored = inbox_texts();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"kept 0", "kept 1", "kept 2", "kept 3", "kept 4"}));
}

TEST_F(Worker, AKeptMessageWhoseReadAfterTheWritesFailsWaitsForTheSweepAndIsReportedOnce) {
    struct row {
        const char* name;
        fault rule;
    };
    const std::vector<row> rows = {
        {"silent", {"AT+CMGR=", fault_kind::silent, 0}},
        {"SIM busy", {"AT+CMGR=", fault_kind::cms_error, 0, 314}},
    };
    start_modem();
    start_worker();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text = std::string("kept while ") + r.name;
        int index = -1;
        {
            full_tmpfs var("/var");
            ASSERT_TRUE(var.shrunk());
            var.fill();
            index = modem->store("+4917012345", text);
            ASSERT_TRUE(command_taken("cmd reset_modem"));
            modem->fail(r.rule);
        }
        std::string read = "AT+CMGR=" + std::to_string(index);
        ASSERT_TRUE(wait_until([&] { return std::ranges::count(inbox_texts(), text) == 1; }, 60));
        // Ticks meanwhile leave the message to the next sweep.
        std::size_t reads = count_commands(read), sweeps = count_commands("AT+CMGL=\"REC READ\"");
        std::size_t queries = count_commands("AT+CSQ");
        ASSERT_TRUE(wait_until([&] { return count_commands("AT+CSQ") >= queries + 3; }, 60));
        if (count_commands("AT+CMGL=\"REC READ\"") == sweeps) {
            EXPECT_LE(count_commands(read), reads + 1);
        }
        modem->clear_faults();
        ASSERT_TRUE(command_taken("cmd reset_modem"));
        EXPECT_TRUE(modem->sim().empty());
        EXPECT_EQ(std::ranges::count(inbox_texts(), text), 1);
        EXPECT_EQ(std::ranges::count_if(records.received(), [&](const std::string& rec) {
            return rec.starts_with("SMSG") && record_text(rec.substr(54)) == text;
        }), 1);
    }
}

TEST_F(Worker, AKeptMessageDeletedFromTheSimMeanwhileIsStillStoredWhenThereIsRoom) {
    start_modem();
    write_file("/var/config/http_server_conf", "timeout=60\n");
    start_worker();
    {
        full_tmpfs var("/var");
        ASSERT_TRUE(var.shrunk());
        var.fill();
        int index = modem->store("+4917012345", "gone from the SIM");
        ASSERT_TRUE(command_taken("cmd reset_modem"));
        modem->remove(index);
        // A stored-message notice for the emptied index, met during a send, has it read at once.
        modem->fail({"+CMTI", fault_kind::interleave, 1});
        modem->notify_cmti(index);
        write_file("/tmp/jobK", job_file("meanwhile", {"+111"}));
        std::size_t reads = count_commands("AT+CMGR=" + std::to_string(index));
        send_command("/tmp/jobK");
        ASSERT_TRUE(wait_until([&] { return count_commands("AT+CMGR=" + std::to_string(index)) > reads; }));
        ASSERT_TRUE(command_taken("/var/config/signal_strength"));
    }
    EXPECT_TRUE(wait_until([&] { return std::ranges::count(inbox_texts(), "gone from the SIM") == 1; }, 60));
    EXPECT_TRUE(wait_until([&] {
        return std::ranges::count_if(length_prefixed_texts("/var/run/modemio_sms_post_1"), [](const std::string& r) {
            return r.ends_with("^|^gone from the SIM^|^");
        }) == 1;
    }, 60));
}

TEST_F(Worker, AnAnswerThatComesAfterItsReadTimedOutDeletesNoUnreadMessageOfAStoredNotice) {
    start_modem();
    start_worker();
    // Both notices come during a send; the first read's answer comes after its time-out, while
    // the worker waits for the second one's (alone, or together with it).
    for (bool second_late : {true, false}) {
        SCOPED_TRACE(second_late ? "second answer later" : "both answers together");
        std::size_t from = next_record();
        int late = modem->store("+4917012345", "answered late");
        int next = modem->store("+4917012345", "read next");
        std::size_t reads = count_commands("AT+CMGR=" + std::to_string(next));
        modem->fail({"AT+CMGR=" + std::to_string(late), fault_kind::delay, 1, 0, 80});
        if (second_late) modem->fail({"AT+CMGR=" + std::to_string(next), fault_kind::delay, 1, 0, 10});
        modem->fail({"+CMTI", fault_kind::interleave, 2});
        modem->notify_cmti(late);
        modem->notify_cmti(next);
        write_file("/tmp/jobL", job_file("meanwhile", {"+111"}));
        send_command("/tmp/jobL");
        ASSERT_TRUE(wait_until([&] { return count_commands("AT+CMGR=" + std::to_string(next)) > reads; }, 30));
        ASSERT_TRUE(command_taken("/var/config/signal_strength"));
        // The next sweep takes what is left.
        ASSERT_TRUE(command_taken("cmd reset_modem"));
        modem->clear_faults();
        const long want = second_late ? 1 : 2;
        auto reports = [&] {
            std::vector<std::string> got = records.received();
            return std::count_if(got.begin() + static_cast<long>(from), got.end(), [](const std::string& r) {
                return r.starts_with("SMSG") && record_text(r.substr(54)) == "read next";
            });
        };
        // The sweep's work takes its time on a loaded machine.
        wait_until([&] { return std::ranges::count(inbox_texts(), "read next") >= want && modem->sim().empty() && reports() >= 1; }, 20);
        EXPECT_EQ(std::ranges::count(inbox_texts(), "read next"), want);
        EXPECT_TRUE(modem->sim().empty());
        EXPECT_EQ(reports(), 1);
    }
}

TEST_F(Worker, OutgoingTextIsCodePage437UnlessTheInitStringsChooseGsm) {
    start_modem();
    struct row {
        const char* init_strings;
        const char* sent;
    };
    const row rows[] = {
        {"", "gr\x81\xE1" "e"},
        {"initstring1=AT+CSCS=\"GSM\"\n", "gr\xFC\xDF" "e"},
        {"initstring1=AT+CSCS=\"GSM\"\r\n", "gr\x81\xE1" "e"},
    };
    for (const row& r : rows) {
        write_file("/var/config/mdm_initstrings", r.init_strings);
        start_worker();
        std::size_t before = modem->sent().size();
        // A name of its own each time, and the job tidied away before the worker stops, so
        // the next worker finds nothing to resume.
        std::string path = "/tmp/jobC" + std::to_string(before);
        write_file(path, job_file("gr\xFC\xDF" "e", {"+111"}));
        send_command(path);
        ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1), 0) << r.init_strings;
        ASSERT_EQ(modem->sent().size(), before + 1) << r.init_strings << read_file("/var/tmp/modemio.stderr");
        EXPECT_EQ(modem->sent().back().text, r.sent) << r.init_strings;
        ASSERT_TRUE(job_cleared(path));
        ASSERT_TRUE(wait_until([] { return read_file("/var/run/unfinished_jobs").empty(); }));
        worker.stop();
    }
}

// The limit counts digits without the plus and includes the limit itself. With 10, both
// "+1234567890" and "0123456789" pass, while 11 and 12 digits are refused and logged without
// stopping the job.
TEST_F(Worker, TheDialingLimitRefusesNumbersWithMoreDigits) {
    // The limit lies in shared memory as a 32-bit number. It is written before the worker starts,
    // and detaching leaves the segment in place for it.
    int segment = shmget(0x4000, 4, IPC_CREAT | 0666);
    ASSERT_GE(segment, 0);
    void* limit = shmat(segment, nullptr, 0);
    // shmat reports failure with -1 as a pointer, not with null.
    ASSERT_NE(limit, reinterpret_cast<void*>(-1));
    std::int32_t ten = 10;
    std::memcpy(limit, &ten, sizeof ten);
    shmdt(limit);
    start_modem();
    start_worker();
    write_file("/tmp/jobD", job_file("limited", {"+123456789012", "12345678901", "+1234567890", "0123456789"}));
    send_command("/tmp/jobD");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1), 0);
    EXPECT_EQ(destinations(), (std::vector<std::string>{"+1234567890", "0123456789"}));
    std::string log = read_file("/var/tmp/modemio.stderr");
    EXPECT_NE(log.find("faillog: [FAILED TO] : +123456789012 : [MSG] : International messaging is disabled"),
              std::string::npos);
    EXPECT_NE(log.find("faillog: [FAILED TO] : 12345678901 : [MSG] : International messaging is disabled"),
              std::string::npos);
}

TEST_F(Worker, EachTickQueriesTheSignalAndWritesTheMessagesSentPerMinute) {
    start_modem();
    start_worker();
    write_file("/tmp/jobE", job_file("tick", {"+111", "+222", "+333", "+444", "+555"}));
    send_command("/tmp/jobE");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1), 0);
    // The start has already queried the signal once, so the tick is recognised by the count going
    // up.
    std::size_t queries = count_commands("AT+CSQ");
    // The first tick comes 180 s (scaled) after the start.
    ASSERT_TRUE(wait_until([&] { return count_commands("AT+CSQ") > queries; }, 60));
    ASSERT_TRUE(wait_until([] {
        std::string stats = read_file("/var/config/sms_stats_file");
        // The file holds 24 bytes, a 32-bit number followed by 20 zero bytes. Five messages in the
        // three minutes before the first tick are 1.67 a minute, which is stored as 2.
        return stats.size() == 24 && load_int32(stats.data()) == 2 && stats.substr(4) == std::string(20, '\0');
    }));
}

TEST_F(Worker, TicksDuringALongJobLeaveOneSignalQueryBehindIt) {
    start_modem();
    // A fast worker: a tick every 0.6 s against 20 ms a number, so several ticks fall into the job.
    worker.start("/dev/ttyS0", "0.005");
    ASSERT_GE(records.wait_for(record_starting("P_JB")), 0);
    std::vector<std::string> numbers;
    for (int i = 0; i < 150; ++i) numbers.push_back("+49170" + std::to_string(1000 + i));
    write_file("/tmp/jobL", job_file("long", numbers));
    write_file("/tmp/jobM", job_file("next", {"+222"}));
    std::size_t from = next_record();
    send_command("/tmp/jobL");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), from, 60), 0);
    send_command("/tmp/jobM");
    ASSERT_TRUE(modem->wait_for("RX AT+CMGS=+222", long_wait));
    EXPECT_GE(count_commands("AT+CMGS=+491701149"), 1u);
    // The queries between the long job's last number and the next job.
    std::vector<std::string> lines = commands_received();
    auto last = std::find(lines.begin(), lines.end(), "AT+CMGS=+491701149");
    auto next = std::find(last, lines.end(), "AT+CMGS=+222");
    EXPECT_LE(std::count(last, next, "AT+CSQ"), 2);
}

TEST_F(Worker, SignalQueriesUseTheCommandTheServerSetsWhenItIsSafe) {
    start_modem();
    start_worker();
    modem->set_signal(27, 99);
    send_command("cmd signal_strength_cmd AT+CSQ;D123");
    send_command("cmd sigwatch_cmd AT+CSQ\rATD123");
    send_command("/var/config/signal_strength");
    ASSERT_TRUE(wait_until([&] { return count_commands("AT+CSQ") == 2; }));
    EXPECT_TRUE(signal_file_reads("27\n0\n"))
        << read_file("/var/run/sigStrength");

    // The other monitor's command is not the worker's: its answer holds no CSQ level.
    send_command("cmd signal_strength_cmd AT+CCED");
    send_command("/var/config/signal_strength");
    EXPECT_TRUE(wait_until([&] { return count_commands("AT+CSQ") == 3; }));
    for (const std::string& line : commands_received()) {
        EXPECT_EQ(line.find("D123"), std::string::npos) << line;
        EXPECT_EQ(line.find("CCED"), std::string::npos) << line;
    }
}

}  // namespace


TEST_F(Worker, ANoticeSplitAcrossReadsIsStoredWholeWhileIdleAndDuringASend) {
    start_modem();
    // The second half comes well after the worker's one-second settle.
    modem->fail({"+CMT", fault_kind::split, 2, 0, 3});
    modem->fail({"AT+CMGS=+111", fault_kind::late_result, 1, 0, 6});
    start_worker();
    modem->deliver("+4917011111", "split while idle");
    ASSERT_TRUE(wait_until([] { return !inbox_texts().empty(); }, 10));
    write_file("/tmp/jobS", job_file("split", {"+111"}));
    send_command("/tmp/jobS");
    ASSERT_TRUE(modem->wait_for("RX AT+CMGS=+111", long_wait));
    modem->deliver("+4917022222", "split in a send");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1, 60), 0);
    EXPECT_TRUE(wait_until([] { return inbox_texts().size() == 2; }, 10));
    EXPECT_EQ(inbox_texts(), (std::vector<std::string>{"split in a send", "split while idle"}));
    EXPECT_EQ(destinations(), std::vector<std::string>{"+111"});
    EXPECT_NE(read_file("/var/tmp/modemio.stderr").find("sentlog: [SENT TO] : +111"), std::string::npos);
}

TEST_F(Worker, ATextHoldingTheNoticeWordIsStoredWhole) {
    start_modem();
    modem->store("+4917012345", "+CMT: stored");
    start_worker();
    EXPECT_EQ(inbox_texts(), std::vector<std::string>{"+CMT: stored"});
    EXPECT_TRUE(modem->sim().empty());
    modem->deliver("+4917011111", "+CMT: live");
    modem->deliver("+4917011111", "look +CMT: here");
    ASSERT_TRUE(wait_until([] { return inbox_texts().size() == 3; }, 10));
    EXPECT_EQ(inbox_texts(), (std::vector<std::string>{"look +CMT: here", "+CMT: live", "+CMT: stored"}));
}

TEST_F(Worker, AnAnswerCutAcrossTwoReadsIsJudgedWhole) {
    start_modem();
    // The read of a stored message and the result of a send each come in two writes, the second
    // well after the worker's first read.
    auto answer_in_two_parts = [&](const std::string& first, const std::string& second) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        modem->push_raw(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        modem->push_raw(second);
    };
    modem->store("+4917012345", "keep me", "REC UNREAD", "26/01/02,03:04:05+00");
    modem->fail({"AT+CMGR=1", fault_kind::silent, 1});
    modem->fail({"AT+CMGS=+111", fault_kind::no_submit_answer, 1});
    worker.start();
    ASSERT_TRUE(modem->wait_for("RX AT+CMGR=1", long_wait));
    answer_in_two_parts("\r\n+CMGR: \"REC UNREAD\",\"+4917012345\",,\"26/01/02,03:04:05+00\",145,4,0,0,"
                        "\"+447700900100\",145,7\r\n",
                        "keep me\r\n\r\nOK\r\n");
    ready_at = records.wait_for(record_starting("P_JB"), 0, 60);
    ASSERT_GE(ready_at, 0);
    EXPECT_EQ(inbox_texts(), std::vector<std::string>{"keep me"});

    write_file("/tmp/jobT", job_file("cut result", {"+111"}));
    send_command("/tmp/jobT");
    ASSERT_TRUE(wait_until([&] { return modem->sent().size() == 1; }));
    answer_in_two_parts("\r\n+CMG", "S: 77\r\n\r\nOK\r\n");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1, 60), 0);
    EXPECT_EQ(destinations(), std::vector<std::string>{"+111"});
    EXPECT_NE(read_file("/var/tmp/modemio.stderr").find("sentlog: [SENT TO] : +111"), std::string::npos);
}

TEST_F(Worker, TheForwardingFileKeepsWholeRecordsAndARecordThatFindsVarFullIsAddedOnceThereIsRoom) {
    start_modem();
    start_worker();
    ASSERT_TRUE(command_taken("cmd set-sms-timer 60 "));
    ASSERT_EQ(mount("run", "/var/run", "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
    // A record that nearly fills the file's first page, and no page left for the next one;
    // after it, a record a kill cut short.
    std::string waiting;
    append_int32(waiting, 4060);
    waiting += std::string(4060, 'w');
    std::string cut;
    append_int32(cut, 200);
    write_file("/var/run/modemio_sms_post_1", waiting + cut + "cut short");
    write_file("/var/run/filler", std::string(8 * 4096, 'f'));
    ASSERT_GE(deliver_and_wait("while full"), 0);
    EXPECT_NE(read_file("/var/tmp/modemio.stderr").find("modemio_sms_post_1 cannot be written"), std::string::npos)
        << read_file("/var/tmp/modemio.stderr");
    EXPECT_EQ(read_file("/var/run/modemio_sms_post_1"), waiting);
    unlink("/var/run/filler");
    ASSERT_GE(deliver_and_wait("after"), 0);
    std::string file = read_file("/var/run/modemio_sms_post_1");
    std::vector<std::string> posted = length_prefixed_texts("/var/run/modemio_sms_post_1");
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0], waiting.substr(4));
    EXPECT_TRUE(posted[1].ends_with("^|^while full^|^")) << posted[1];
    EXPECT_TRUE(posted[2].ends_with("^|^after^|^")) << posted[2];
    EXPECT_EQ(file.size(), 4 + posted[0].size() + 4 + posted[1].size() + 4 + posted[2].size());
}

TEST_F(Worker, AnAnswerToAReadThatComesAfterItsTimeOutDeletesNoOtherMessage) {
    start_modem();
    for (const char* text : {"first", "second", "third"}) modem->store("+4917012345", text);
    // The first read is answered after the worker's limit, so each later read meets the
    // answer to the one before it first.
    modem->fail({"AT+CMGR=1", fault_kind::delay, 1, 0, 70});
    start_worker();
    ASSERT_TRUE(wait_until([] { return inbox_texts().size() >= 3; }));
    std::vector<std::string> stored = inbox_texts();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(modem->sim().empty());
}

TEST_F(Worker, AModemThatOpensTextEntryWithoutItsPromptIsNotLeftInIt) {
    start_modem();
    modem->fail({"AT+CMGS=+111", fault_kind::no_prompt, 1});
    start_worker();
    write_file("/tmp/jobP", job_file("no prompt", {"+111", "+222"}));
    send_command("/tmp/jobP");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1, 60), 0);
    EXPECT_EQ(destinations(), (std::vector<std::string>{"+111", "+222"}));
    std::vector<submission> entries = modem->submissions();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].end, submission::ending::cancelled);
}

TEST_F(Worker, AResultThatComesOnlyAfterTheLimitDuringTheRestartCountsTheMessageSentOnce) {
    start_modem();
    // Accepted 70 s after Ctrl-Z, ten past the worker's limit.
    modem->fail({"AT+CMGS=+111", fault_kind::late_result, 1, 0, 70});
    start_worker();
    write_file("/tmp/jobL", job_file("very late", {"+111", "+222"}));
    send_command("/tmp/jobL");
    ASSERT_GE(records.wait_for(record_starting("P_JB"), ready_at + 1, 60), 0);
    EXPECT_EQ(destinations(), (std::vector<std::string>{"+111", "+222"}));
    EXPECT_NE(read_file("/var/tmp/modemio.stderr").find("sentlog: [SENT TO] : +111"), std::string::npos);
}

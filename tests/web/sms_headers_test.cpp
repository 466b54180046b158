// The SMS page headers, the access check, the modem status and the CSV flags in process, over
// files of a scratch directory and child processes standing in for the modem worker.
#include "web/pagefill/gen_smsheaders.h"
#include "support/page_capture.h"
#include "tests/support/polling.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points the ten paths of the shared sms_header_paths() into a scratch directory for each test. A
// test sets up state by writing files there, runs a generator through capture_ and compares the
// captured text. The paths outlive the test object, so TearDown has to put the defaults back.
class SmsHeaders : public ::testing::Test {
protected:
    page_capture capture_;

    void SetUp() override {
        // The status generators wait for the worker; a short wait is enough here.
        setenv("SMSROUTER_TIME_SCALE", "0.05", 0);
        // The defaults come first because the loop builds each scratch path from the last
        // component of the path already there, so a path ending in /tmp_ses_file becomes
        // tmp_ses_file in the scratch directory. Without a slash, rfind gives npos and npos + 1
        // wraps to 0, which keeps the whole string.
        sms_header_files& files = sms_header_paths();
        files = sms_header_files{};
        for (std::string* path : {&files.session, &files.sms_user_line, &files.admin_line, &files.modem_pid,
                                  &files.sig_strength, &files.csv_export, &files.csv_format, &files.csv_archive,
                                  &files.csv_first_row, &files.csv_trace}) {
            *path = dir_.path(path->substr(path->rfind('/') + 1));
        }
    }
    void TearDown() override {
        sms_header_paths() = sms_header_files{};
    }
    bool exists(const std::string& name) { return access(dir_.path(name).c_str(), F_OK) == 0; }

    scratch_dir dir_;
};

// The newline belongs to the expected text: the results are compared whole, so script order and
// line ends count too.
std::string src(const std::string& file) {
    return "<script language=\"JavaScript\" src=\"" + file + "\"></script>\n";
}
std::string menu(const std::string& text) { return "<script language=\"JavaScript\">" + text + "</script>\n"; }

// Takes each generator through four session states: no file, a file without a user line, the
// administrator, and another user. The first two must print nothing at all, not a default header.
TEST_F(SmsHeaders, HeadersFollowTheSessionsUser) {
    struct row {
        page_generator generator;
        std::string admin;
        std::string user;
    };
    // Shared by both columns of the home page row, whose menu is the same for all users; there
    // only the header script differs.
    const std::string home = menu("mainlinks(\"\");sublinks(\"Home\",\"Help\");dispadminlinks(\"Home Page\",\"home.html\");");
    const row rows[] = {
        {gen_disp_smssend,
         src("header.js") + src("links/sms.js") + src("js/smsSend.js") + src("js/jsFilesIncludes.js") +
             menu("mainlinks(\"SMS Services\");sublinks(\"\",\"sms_send_sms\");dispsmslinks(\"Send SMS\");"),
         src("header_usr.js") + src("links/sms_usr.js") + src("js/smsSend.js") + src("js/jsFilesIncludes.js") +
             menu("mainlinks(\"\");sublinks(\"SMS Services\",\"sms_send_sms\");dispsmslinks(\"Send SMS\");")},
        {gen_disp_smsinbox,
         src("header.js") + src("links/sms.js") + src("js/general.js") +
             menu("mainlinks(\"SMS Services\");sublinks(\"\",\"sms_inbox\");dispsmslinks(\"Inbox\");"),
         src("header_usr.js") + src("links/sms_usr.js") + src("js/general.js") +
             menu("mainlinks(\"\");sublinks(\"SMS Services\",\"sms_inbox\");dispsmslinks(\"Inbox\");")},
        {gen_disp_smsoutbox,
         src("header.js") + src("links/sms.js") + src("js/general.js") +
             menu("mainlinks(\"SMS Services\");sublinks(\"\",\"sms_outbox\");dispsmslinks(\"Outbox\");"),
         src("header_usr.js") + src("links/sms_usr.js") + src("js/general.js") +
             menu("mainlinks(\"\");sublinks(\"SMS Services\",\"sms_outbox\");dispsmslinks(\"Outbox\");")},
        {gen_disp_homepage, src("header.js") + src("links/others.js") + src("js/general.js") + home,
         src("header_usr.js") + src("links/others.js") + src("js/general.js") + home},
    };
    for (const row& r : rows) {
        // The previous row leaves its session file behind, and without this the check for a
        // missing session would see that row's user.
        std::remove(dir_.path("tmp_ses_file").c_str());
        EXPECT_EQ(capture_.run(r.generator, "x", {}), "");
        dir_.write("tmp_ses_file", "RADDR=10.0.0.1\n");
        EXPECT_EQ(capture_.run(r.generator, "x", {}), "");
        dir_.write("tmp_ses_file", "RADDR=10.0.0.1\nusername=admin\n");
        EXPECT_EQ(capture_.run(r.generator, "x", {}), r.admin);
        // Only the first user line counts; "administrator" is not "admin".
        dir_.write("tmp_ses_file", "RADDR=10.0.0.1\nusername=administrator\nusername=admin\n");
        // Fails if the name is compared by prefix or if a later username line overrides the first.
        EXPECT_EQ(capture_.run(r.generator, "x", {}), r.user);
    }
}

// Besides printing the redirect, the generator keeps the session's user line in a file: tmp for an
// SMS user, tmpp for the administrator. The administrator gets no output.
TEST_F(SmsHeaders, SmsUsersAreSentAwayFromAdministratorPages) {
    dir_.write("tmp_ses_file", "RADDR=10.0.0.1\nusername=bob\n");
    EXPECT_EQ(capture_.run(gen_check_user_level, "check_user_level", {}),
              "<script language=\"JavaScript\">window.location.href='accessError.html';</script>\n");
    EXPECT_EQ(scratch_dir::read(dir_.path("tmp")), "username=bob\n");
    EXPECT_FALSE(exists("tmpp"));
    dir_.write("tmp_ses_file", "RADDR=10.0.0.1\nusername=admin\n");
    EXPECT_EQ(capture_.run(gen_check_user_level, "check_user_level", {}), "");
    EXPECT_EQ(scratch_dir::read(dir_.path("tmpp")), "username=admin\n");
    // Even when the line cannot be kept, an SMS user is sent away.
    sms_header_paths().sms_user_line = dir_.path("missing/tmp");
    dir_.write("tmp_ses_file", "username=carol\n");
    // The directory "missing" is not created, so the user line has nowhere to go; the redirect
    // must not depend on that write.
    EXPECT_EQ(capture_.run(gen_check_user_level, "check_user_level", {}),
              "<script language=\"JavaScript\">window.location.href='accessError.html';</script>\n");
}

// A child standing in for the modem worker: it records a SIGUSR1 in a file and exits.
pid_t signal_recorder(const std::string& record) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t old;
    // Blocked before the fork so that the child inherits the mask. A SIGUSR1 that arrives before
    // the child reaches sigwait then stays pending; unblocked, its default action would kill the
    // child and no record would appear.
    pthread_sigmask(SIG_BLOCK, &usr1, &old);
    pid_t pid = fork();
    if (pid == 0) {
        int signal_number = 0;
        sigwait(&usr1, &signal_number);
        // The file stays empty because its existence is the whole message.
        FILE* file = std::fopen(record.c_str(), "w");
        if (file != nullptr) std::fclose(file);
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test process.
        _exit(0);
    }
    // Only the parent gets its old mask back; the child has already left through _exit.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return pid;
}

TEST_F(SmsHeaders, LiveWorkerIsAskedForItsStatus) {
    pid_t worker = signal_recorder(dir_.path("signalled"));
    // Stops here if fork failed, before -1 reaches the pid file: as a kill target, -1 means every
    // process the caller may signal.
    ASSERT_GT(worker, 0);
    dir_.write("modemio_pid_file", std::to_string(worker) + "\n");
    dir_.write("sigStrength", "21\n1234\n");
    // The signal display prints the first line of sigStrength; the second, 1234 here, is what
    // gen_totSentMsg prints.
    EXPECT_EQ(capture_.run(gen_signal_display, "signal_display", {}), "21\n");
    // The child writes its record in its own time, possibly after the page is finished, so the
    // test polls for it.
    EXPECT_TRUE(polling::wait_until([&] { return exists("signalled"); }, 10));
    int status = 0;
    waitpid(worker, &status, 0);
    // The file is read after the wait; without it the generators say so.
    std::remove(dir_.path("sigStrength").c_str());
    // The first child exited after one signal, so a second is needed. It has its own record name,
    // since the file "signalled" still exists and would satisfy the check at once.
    pid_t second = signal_recorder(dir_.path("signalled2"));
    dir_.write("modemio_pid_file", std::to_string(second) + "\n");
    EXPECT_EQ(capture_.run(gen_signal_display, "signal_display", {}), "SIG3");
    EXPECT_TRUE(polling::wait_until([&] { return exists("signalled2"); }, 10));
    waitpid(second, &status, 0);
}

TEST_F(SmsHeaders, ZombieOrMissingWorkerShowsTheStoredStatus) {
    dir_.write("sigStrength", "17\n<9>\n");
    // No pid file: the stored lines, escaped; nothing without them either.
    EXPECT_EQ(capture_.run(gen_signal_display, "signal_display", {}), "17\n");
    EXPECT_EQ(capture_.run(gen_totSentMsg, "totSentMsg", {}), "&lt;9&gt;\n");
    // A pid file that names no process is not signalled (0 would reach the whole group).
    dir_.write("modemio_pid_file", "0\n");
    EXPECT_EQ(capture_.run(gen_totSentMsg, "totSentMsg", {}), "&lt;9&gt;\n");

    // The child exits at once and is not waited for until the end, so its pid stays in the process
    // table as a zombie.
    pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    // Exit takes a moment. Until /proc shows the zombie state, the pid could still pass for a
    // running worker.
    ASSERT_TRUE(polling::wait_until(
        [&] {
            return scratch_dir::read("/proc/" + std::to_string(zombie) + "/status").find("(zombie)") != std::string::npos;
        },
        10));
    dir_.write("modemio_pid_file", std::to_string(zombie) + "\n");
    // A zombie still accepts signals without error, so a successful kill does not prove that a
    // worker is there to answer.
    EXPECT_EQ(capture_.run(gen_signal_display, "signal_display", {}), "17\n");
    EXPECT_EQ(capture_.run(gen_totSentMsg, "totSentMsg", {}), "&lt;9&gt;\n");
    int status = 0;
    // Reaped after the checks, because reaping frees the pid and the pid file would then name no
    // process.
    waitpid(zombie, &status, 0);
    std::remove(dir_.path("sigStrength").c_str());
    std::remove(dir_.path("modemio_pid_file").c_str());
    EXPECT_EQ(capture_.run(gen_totSentMsg, "totSentMsg", {}), "");
}

TEST(CsvRow, FieldsAndQuotes) {
    struct row {
        std::string line;
        std::vector<std::string> fields;
    };
    // Besides quoting, the rows fix three rules: an empty field between commas is kept so later
    // columns hold their position, a trailing carriage return is dropped, and a field of 120
    // characters is cut to 99.
    const row rows[] = {
        {"Name,\"Street 1, Town\",Phone", {"Name", "Street 1, Town", "Phone"}},
        {"a,\"say \"\"hi\"\"\",b", {"a", "say \"hi\"", "b"}},
        {"\"\"\"x\"\"\"", {"x"}},  // a field whose first kept character is a quote loses two
        {"a,,b\r", {"a", "", "b"}},
        {"one", {"one"}},
        {std::string(120, 'n'), {std::string(99, 'n')}},
    };
    for (const row& r : rows) EXPECT_EQ(split_csv_row(r.line), r.fields) << r.line;
}

TEST_F(SmsHeaders, CsvColumnsBecomeScriptStatementsOnce) {
    // Both lines go into one run of selarr entries, three from the first and two from the second,
    // with i counting on across them.
    dir_.write("max_filled_row", "First,\"Last, Name\",Phone\n\"say \"\"hi\"\"\",<b>\n");
    EXPECT_EQ(capture_.run(gen_csv_format_file, "csv_format_file", {}),
              "selarr[i++]=\"First\";selarr[i++]=\"Last, Name\";selarr[i++]=\"Phone\";"
              // A quote or markup in a field stays inside the string.
              "selarr[i++]=\"say \\\"hi\\\"\";selarr[i++]=\"\\x3cb\\x3e\";");
    // The generator empties the file after reading it but does not remove it, so the second call
    // finds no columns to print.
    EXPECT_EQ(scratch_dir::read(dir_.path("max_filled_row")), "");
    // The trace holds the second line's fields alone, in plain form without the script escapes.
    EXPECT_EQ(scratch_dir::read(dir_.path("hp_trg")), "target - say \"hi\"\ntarget - <b>\n");
    EXPECT_EQ(capture_.run(gen_csv_format_file, "csv_format_file", {}), "");
    std::remove(dir_.path("max_filled_row").c_str());
    EXPECT_EQ(capture_.run(gen_csv_format_file, "csv_format_file", {}), "");
}

TEST_F(SmsHeaders, CsvFlags) {
    EXPECT_EQ(capture_.run(gen_get_csv_file_name, "get_csv_file_name", {}),
              "csvFileflag = \"0\";\ncsvFileName = \"0\";\n");
    // The marker is empty: its existence is what counts, not its content.
    dir_.write("csv_export", "");
    dir_.write("ab_csv.tar.gz", "archive");
    EXPECT_EQ(capture_.run(gen_get_csv_file_name, "get_csv_file_name", {}),
              "csvFileflag = \"1\";\ncsvFileName = \"1\";\n");
    // Fetching the file prints nothing and takes the marker away, while the archive stays.
    EXPECT_EQ(capture_.run(gen_get_csv_file, "get_csv_file", {}), "");
    EXPECT_FALSE(exists("csv_export"));
    EXPECT_TRUE(exists("ab_csv.tar.gz"));

    dir_.write("csv_format", "");
    // Reading this status uses it up: the marker is removed as 1 is printed, so the next call
    // prints 0.
    EXPECT_EQ(capture_.run(gen_csv_format_file_status, "csv_format_file_status", {}),
              "<input type=hidden name=\"csvfrmt\" id=\"csvfrmt\" value=\"1\">");
    EXPECT_FALSE(exists("csv_format"));
    EXPECT_EQ(capture_.run(gen_csv_format_file_status, "csv_format_file_status", {}),
              "<input type=hidden name=\"csvfrmt\" id=\"csvfrmt\" value=\"0\">");
}

}  // namespace

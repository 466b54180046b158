// The fakemodem program, driven through its control FIFO, with its transcript file.
#include "support/line_user.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to the spawned program, which so inherits variables set in the test process,
// SMSROUTER_TIME_SCALE among them.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the program as a child process for each test. A test calls start() first and normally ends
// with wait_exit(), which resets pid; if an assertion stops the test before that, TearDown() still
// finds the pid, kills the child and reaps it.
class FakeModemProgramTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {FAKEMODEM_PROGRAM, "--link", link.string(), "--control", control.string(),
                                         "--transcript", transcript.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers lead into the strings of args, so args must be complete before they are
        // taken and must outlive the spawn call.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // The link serves as the sign that the program is ready; 500 rounds of 10 ms give it about
        // five seconds.
        for (int i = 0; i < 500 && !fs::exists(link); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(link));
    }

    // Opening a FIFO for writing blocks until a reader has it open. Each command opens and closes
    // it anew, so the program has to keep listening after a writer has gone.
    void control_line(const std::string& line) {
        int fd = open(control.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string bytes = line + "\n";
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    // Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS.
    int wait_exit() {
        int status = -1;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::vector<std::string> transcript_lines() const {
        std::ifstream in(transcript);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Must stay ahead of the paths below, which are built from it in order of declaration.
    scratch_dir dir;
    fs::path link = dir.path / "ttyS0";
    fs::path control = dir.path / "run" / "fakemodem" / "ttyS0.ctl";
    fs::path transcript = dir.path / "ttyS0.log";
    pid_t pid = -1;
};

TEST_F(FakeModemProgramTest, FollowsControlLinesAndWritesItsTranscript) {
    // The own number is also the recipient used below, which is why that message comes back as a
    // delivery.
    start({"--own-number", "+4930111", "--rssi", "20"});
    struct stat info {};
    ASSERT_EQ(stat(control.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    {
        line_user user(link.string());
        // Echo is still on when this command arrives, so its text and CR precede the answer.
        EXPECT_EQ(user.command("ATE0"), "ATE0\r\r\nOK\r\n");
        for (const char* command : {"AT+CMGF=1", "AT+CNMI=2,2,0,0,0"}) user.command(command);
        EXPECT_EQ(user.command("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");

        control_line("signal 7 99");
        control_line("fail AT+CMGS cms:500 1");
        control_line("bogus line");
        // The program receives the escapes as text: \xfc becomes one byte and the doubled
        // backslash a single one, while both spaces stay. Control lines are handled in order, so
        // once this notice arrives the signal and fail lines are in force too, and the bogus line
        // has not stopped the program.
        control_line("deliver +4940222 Gr\\xfc\\xdfe  und\\\\so");
        std::string notice = user.read_until("so\r\n");
        // The literal is split before the e, which would otherwise be read as part of the hex
        // escape.
        EXPECT_NE(notice.find("\"\r\nGr\xfc\xdf" "e  und\\so\r\n"), std::string::npos) << notice;
        EXPECT_EQ(user.command("AT+CSQ"), "\r\n+CSQ: 7,99\r\n\r\nOK\r\n");
        // The rule has a count of 1, so this attempt fails and the next one gets its prompt.
        EXPECT_EQ(user.command("AT+CMGS=+4930111"), "\r\n+CMS ERROR: 500\r\n");
        EXPECT_EQ(user.command("AT+CMGS=+4930111"), "\r\n> ");
        user.write("back\x1a");
        user.read_until("back\r\n");  // the result, then the loop-back message
        control_line("raw \\r\\nRING\\r\\n");
        EXPECT_EQ(user.read_until("RING\r\n"), "\r\nRING\r\n");
    }
    // Waits for the closed line to be logged before quitting, so that CLOSE is sure to end the
    // transcript. The check for an empty list must come first, since back() needs an element.
    for (int i = 0; i < 500 && (transcript_lines().empty() || transcript_lines().back() != "CLOSE"); ++i) std::this_thread::sleep_for(10ms);
    control_line("quit");
    int status = wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Looks at the link itself, so a link left dangling would also fail the test.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    auto lines = transcript_lines();
    std::vector<std::string> kept;
    for (const auto& line : lines)
        if (!line.starts_with("TX \\r\\n+CMT: ")) kept.push_back(line);  // their time stamps vary
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "OPEN",
                        "RX ATE0",
                        "TX ATE0\\r\\r\\nOK\\r\\n",
                        "RX AT+CMGF=1",
                        "TX \\r\\nOK\\r\\n",
                        "RX AT+CNMI=2,2,0,0,0",
                        "TX \\r\\nOK\\r\\n",
                        "RX AT+CSQ",
                        "TX \\r\\n+CSQ: 20,99\\r\\n\\r\\nOK\\r\\n",
                        "RX AT+CSQ",
                        "TX \\r\\n+CSQ: 7,99\\r\\n\\r\\nOK\\r\\n",
                        "RX AT+CMGS=+4930111",
                        "TX \\r\\n+CMS ERROR: 500\\r\\n",
                        "RX AT+CMGS=+4930111",
                        "TX \\r\\n> ",
                        "RX back\\x1a",
                        "SMS +4930111 back",
                        "TX \\r\\n+CMGS: 1\\r\\n\\r\\nOK\\r\\n",
                        "TX \\r\\nRING\\r\\n",
                        "CLOSE",
                    }));
    // The two lines left out are the +CMT notices: the delivered message and the looped-back one.
    EXPECT_EQ(lines.size(), kept.size() + 2);
}

TEST_F(FakeModemProgramTest, EndsOnSigtermAndRemovesItsLink) {
    start();
    kill(pid, SIGTERM);
    int status = wait_exit();
    // Holds only if the program handles the signal and exits by itself; the default action would
    // end it by signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace

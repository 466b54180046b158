/*
 * Runs real commands through the runner and checks what they receive, where their output goes and
 * which status comes back. Most tests send standard output to a file in a temporary directory and
 * compare the text. Arguments must reach the program unchanged, and values for shell text travel
 * as positional parameters. The background test uses two files as signals between itself and the
 * command.
 */
#include "common/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/runner_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir;
};

TEST_F(RunnerTest, EveryValueArrivesAsOneArgument) {
    // Blanks, quotes, substitutions, a wildcard and a line break would be changed or acted on if
    // the values passed through a shell; the empty one would vanish.
    const char* values[] = {
        "two words", "it's \"quoted\"", "a; rm -rf /", "$(touch /tmp/pwned)",
        "*",         "line\nbreak",      "`id`",         "",
    };
    for (const char* value : values) {
        // The same file serves all rows, so a run without append_stdout must replace the previous
        // text.
        fs::path out = dir / "out";
        run_options options;
        options.stdout_path = out;
        // printf repeats its format per argument, so one bracket pair means one argument.
        ASSERT_EQ(run_command({"printf", "[%s]", value}, options), 0) << value;
        EXPECT_EQ(read_file(out), std::string("[") + value + "]");
    }
    // Had the substitution in the table been run, this file would exist.
    EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST_F(RunnerTest, ShellTextTakesValuesAsPositionalParameters) {
    fs::path out = dir / "out";
    run_options options;
    options.stdout_path = out;
    // The shell expands the quoted parameters once and does not read the result as code, so ";
    // echo x" and "$(id)" are printed as they stand.
    ASSERT_EQ(run_shell("printf '<%s>' \"$1\" \"$2\"", {"a b; echo x", "$(id)"}, options), 0);
    EXPECT_EQ(read_file(out), "<a b; echo x><$(id)>");
}

// An exit status is passed on, and death by a signal gives 128 plus its number: SIGTERM is 15, so
// 143. A command that cannot be started gives -1, whether the program is missing, the argument
// list is empty or the output file cannot be opened.
TEST_F(RunnerTest, ReportsExitStatusAndStartFailure) {
    EXPECT_EQ(run_command({"true"}), 0);
    EXPECT_EQ(run_command({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(run_command({"sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
    EXPECT_EQ(run_command({"/no/such/program"}), -1);
    EXPECT_EQ(run_command({}), -1);
    run_options bad_output;
    bad_output.stdout_path = (dir / "missing" / "out").string();
    EXPECT_EQ(run_command({"true"}, bad_output), -1);
}

TEST_F(RunnerTest, SearchesTheDefaultPathWhenPathIsUnset) {
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    unsetenv("PATH");
    int status = run_command({"true"});
    // Restored before the check, so later tests find their programs again.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(status, 0);
}

TEST_F(RunnerTest, DiscardSendsBothStreamsToDevNull) {
    fs::path captured = dir / "captured";
    int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The test's own streams point to a file during the run, so output that the runner failed to
    // discard would be inherited and land there.
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    run_options options;
    options.discard_output = true;
    int status = run_command({"sh", "-c", "echo out; echo err >&2"}, options);
    // The streams go back before the checks, or the test's own failure messages would end up in
    // the file.
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(file);
    close(saved_out);
    close(saved_err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(captured), "");
}

TEST_F(RunnerTest, BackgroundReturnsAtOnceAndLeavesNoChild) {
    fs::path go = dir / "go", marker = dir / "done";
    run_options options;
    options.background = true;
    // The command waits for a file that is made only after run_command has returned, so a
    // runner that waited for it would never return.
    ASSERT_EQ(run_shell("while [ ! -e \"$1\" ]; do sleep 0.01; done; echo done > \"$2\"",
                        {go.string(), marker.string()}, options),
              0);
    // The command is not our child: nothing is left for us to reap.
    errno = 0;
    // WNOHANG would give 0 for a child still running; -1 with ECHILD means that there is no child
    // at all.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Creating the file releases the waiting command.
    std::ofstream(go).put('\n');
    // 500 tries with 20 ms pauses bound the wait to about ten seconds.
    for (int i = 0; i < 500 && read_file(marker) != "done\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(marker), "done\n");
    // A program that cannot be started is reported even in background mode.
    EXPECT_EQ(run_command({"/no/such/program"}, options), -1);
}

TEST_F(RunnerTest, WorkingDirectoryAndAppend) {
    run_options options;
    options.cwd = dir;
    options.stdout_path = (dir / "log").string();
    options.append_stdout = true;
    ASSERT_EQ(run_command({"sh", "-c", "pwd"}, options), 0);
    ASSERT_EQ(run_command({"sh", "-c", "echo second"}, options), 0);
    // The path is resolved because pwd may print the real directory where dir leads through a
    // link. Both lines being present shows that the second run appended.
    EXPECT_EQ(read_file(dir / "log"), fs::canonical(dir).string() + "\nsecond\n");
}

TEST_F(RunnerTest, CloseOnExecSocketsDoNotReachTheCommand) {
    int kept = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(kept, 0);
    fs::path out = dir / "fds";
    run_options options;
    options.stdout_path = out;
    // The shell looks for the socket's number among its own descriptors. The socket is still open
    // in the test at that time, so "closed" comes from the close-on-exec flag.
    ASSERT_EQ(run_shell("test -e /proc/self/fd/\"$1\" && echo open || echo closed",
                        {std::to_string(kept)}, options), 0);
    close(kept);
    EXPECT_EQ(read_file(out), "closed\n");
}

}  // namespace

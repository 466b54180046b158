// The sandbox tool as its callers and the host see it.
#include "platform_support.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs "sandbox --build <build> OPTIONS -- COMMAND", after PREFIX when one is given.
captured run_sandbox(const std::vector<std::string>& options,
                     const std::vector<std::string>& command,
                     const std::vector<std::string>& prefix = {}) {
    // The prefix goes first because it is a program that starts the sandbox tool in turn, such as
    // setpriv. The "--" after the options keeps dashes in the command from being read as options
    // of the tool.
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {SMSROUTER_SANDBOX, "--build", build_dir});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    return run_capturing(argv);
}

captured sandbox_shell(const std::string& script, const std::vector<std::string>& options = {},
                       const std::vector<std::string>& prefix = {}) {
    // The script travels as a single argument, so it is the shell inside the sandbox that expands
    // it and not one on the host.
    return run_sandbox(options, {"sh", "-c", script}, prefix);
}

// For host commands such as pidof, where the exit status is the answer and the output would
// clutter the test log.
const run_options quiet = [] {
    run_options options;
    options.discard_output = true;
    return options;
}();

// A prefix for run_sandbox. It ends in "--" so that setpriv takes what follows as the command, and
// it drops the supplementary groups, through which root's access could otherwise remain.
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups", "--"};

void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the mode changes. The explicit mode makes the result independent of the umask.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// Gives each test an empty folder of its own on the host and removes it afterwards, whatever the
// test left in it.
class SandboxTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/sandbox_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;  // on the host's /tmp, which the sandbox covers
};

TEST_F(SandboxTool, ExitStatusIsTheProgramsOwn) {
    // A program killed by a signal is reported the way a shell does it: 128 plus the signal
    // number, so 143 for SIGTERM. A program that cannot be found gives 127.
    const std::pair<const char*, int> cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}, {"exec nosuchprogram", 127}};
    for (const auto& [script, status] : cases) {
        EXPECT_EQ(sandbox_shell(script).status, status) << script;
    }
}

TEST_F(SandboxTool, ProgramKeepsStdinEnvironmentAndWorkingDirectory) {
    setenv("SMSROUTER_TIME_SCALE", "0.25", 1);
    run_options options;
    options.stdout_path = dir / "out";
    options.cwd = build_dir;
    // The outer shell on the host feeds the pipe and fills in the tool and build paths. The part
    // in single quotes reaches the inner shell unexpanded, so the printed variable comes from the
    // environment inside the sandbox.
    int status = run_shell("echo input | \"$1\" --build \"$2\" -- sh -c "
                           "'cat; echo \"$SMSROUTER_TIME_SCALE\"; pwd'",
                           {SMSROUTER_SANDBOX, build_dir}, options);
    // Cleared before the checks, so that no later test in this process inherits the scale.
    unsetenv("SMSROUTER_TIME_SCALE");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir / "out"), "input\n0.25\n" + build_dir + "\n");
    // A working directory on the host's /tmp is out of reach: the program starts in /.
    options.cwd = dir;
    EXPECT_EQ(run_command({SMSROUTER_SANDBOX, "--build", build_dir, "--", "pwd"}, options), 0);
    EXPECT_EQ(read_file(dir / "out"), "/\n");
}

// What a fresh /tmp shows inside: only the top folders of the source and build trees, which
// the sandbox keeps reachable when they lie under the host's /tmp.
std::string trees_under_tmp() {
    std::set<std::string> tops;
    for (std::string tree : {std::string(SMSROUTER_SOURCE_DIR), std::string(SMSROUTER_BUILD_DIR)}) {
        tree = fs::weakly_canonical(tree).string();
        // Cuts out the first folder below /tmp: /tmp/work/src gives "work". For /tmp/src no
        // further slash is found, the length becomes huge, and substr stops at the end with "src".
        // The set keeps one entry when both trees share a top folder.
        if (tree.rfind("/tmp/", 0) == 0) tops.insert(tree.substr(5, tree.find('/', 5) - 5));
    }
    std::string listing;
    for (const auto& top : tops) listing += top + "\n";
    return listing;
}

TEST_F(SandboxTool, OptionsShapeTheAppliance) {
    // "sandbox" is not a file in /tmp but the answer of the hostname command that runs after ls.
    // The string must outlive the table below, which stores a pointer into it.
    const std::string tmp_listing = trees_under_tmp() + "sandbox\n";
    write_file(dir / "semantics.conf", "(set/get) probe <x>, probe_handler, 0\n");
    // The settings show that the option can be repeated and that a value is split at its first
    // equals sign, so b=x=y stores "x=y" under b.
    const struct {
        std::vector<std::string> options;
        const char* script;
        const char* out;
    } cases[] = {
        {{"--model", "476-N2-JV"}, "cat /var/config/model-number", "476-N2-JV\n"},
        {{"--setting", "bootloader_model_number=472-N1-GK-JZ"}, "redboot_config -r -n model_number",
         "472-N1-GK-JZ\n"},
        {{"--setting", "a=1", "--setting", "b=x=y"}, "cat /var/standin/settings/a /var/standin/settings/b",
         "1\nx=y\n"},
        {{"--semantics", dir / "semantics.conf"}, "cat /etc/cmsemantics.conf",
         "(set/get) probe <x>, probe_handler, 0\n"},
        {{}, "ls /sys/class/net", "lo\n"},
        {{"--netdevs"}, "ls /sys/class/net",
         "eth0\neth0-peer\neth1\neth1-peer\neth2\neth2-peer\nlo\nra0\nra0-peer\n"},
        {{}, "ls -A /tmp; hostname", tmp_listing.c_str()},
    };
    for (const auto& c : cases) {
        captured result = sandbox_shell(c.script, c.options);
        EXPECT_EQ(result.status, 0) << c.script;
        EXPECT_EQ(result.out, c.out) << c.script;
    }
}

TEST_F(SandboxTool, PlacesEveryProgramFoundInTheBuildTree) {
    // A build tree on the host's /tmp, with programs at the depths CMake puts them and
    // decoys in folders that hold no programs of the system.
    fs::path build = dir / "build";
    // The last two are the decoys: a program under tests and one inside a CMakeFiles folder must
    // not be placed.
    for (const char* program : {"cfgmgrd/cfgmgrd", "modem/modemio", "tools/portswap",
                                "tests/smshubd", "cfgmgrd/CMakeFiles/jobspread"}) {
        fs::path path = build / program;
        // Each fake program prints its own name and arguments, so the output tells which file was
        // really run and that "an arg" arrived as one argument.
        write_file(path, "#!/bin/sh\necho " + path.filename().string() + " \"$@\"\n", fs::perms(0755));
    }
    // Built by hand because run_sandbox passes the real build tree, and this test needs its own.
    std::vector<std::string> argv = {SMSROUTER_SANDBOX, "--build", build, "--", "sh", "-c",
                                     "for p in /bin/cfgmgrd /bin/modemio /sbin/portswap "
                                     "/bin/smshubd /bin/jobspread; do "
                                     "if [ -e $p ]; then $p 'an arg'; else echo $p missing; fi; done"};
    captured result = run_capturing(argv);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "cfgmgrd an arg\nmodemio an arg\nportswap an arg\n/bin/smshubd missing\n"
              "/bin/jobspread missing\n");
}

TEST_F(SandboxTool, KeepVarCopiesTheSandboxesVar) {
    fs::path kept = dir / "kept";
    // The subshell leaves a sleep running when the shell ends, so the copy has to come out
    // complete although a process of the sandbox was still alive at that moment.
    captured result = sandbox_shell("echo kept > /var/log/probe; /sbin/mail_script Log_File_Full; "
                                    "(sleep 60 &)",
                                    {"--keep-var", kept});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(kept / "log/probe"), "kept\n");
    EXPECT_EQ(read_file(kept / "standin/mail_script.calls"), "Log_File_Full\n");
    EXPECT_TRUE(fs::is_regular_file(kept / "config/buildrun"));
}

TEST_F(SandboxTool, LeavesTheHostAsItWas) {
    // The process number keeps parallel runs apart. The name stays short because a network
    // interface name holds at most 15 characters, and the script appends a "p" for the peer.
    const std::string name = "sbx" + std::to_string(getpid());
    // Matches the /tmp/$1d link in the script. The link gives the sleep a name of its own, so
    // pidof and killall on the host can find exactly this process.
    const std::string daemon = name + "d";
    const bool have_iptables = fs::exists("/usr/sbin/iptables-nft");
    // Every step is joined with &&, so status 0 proves that the files, the daemon, the device and
    // the rules really existed inside. Without that, their absence on the host would prove
    // nothing.
    std::string script =
        "touch /var/$1 /etc/$1 /tmp/$1 /run/$1 /var/config/$1 && "
        "ln -s /bin/sleep /tmp/$1d && (setsid /tmp/$1d 300 </dev/null >/dev/null 2>&1 &) && "
        "ip link add $1 type veth peer name $1p && ip link set $1 up && "
        "ip addr add 10.213.0.1/24 dev $1";
    if (have_iptables) script += " && iptables -N $1 && iptables -A $1 -j DROP";
    // The extra "sh" fills $0, which makes the name $1 in the script.
    EXPECT_EQ(run_sandbox({}, {"sh", "-c", script, "sh", name}).status, 0);

    bool left_behind = false;
    for (const char* d : {"/var/", "/etc/", "/tmp/", "/run/", "/var/config/"}) {
        std::string path = d + name;
        EXPECT_FALSE(fs::exists(path)) << path;
        // remove returns true only when something was there. It also cleans the host up after a
        // failure, so one bad run does not spoil the next.
        left_behind |= fs::remove(path);
    }
    // Here and below, a leftover is reported as a failure and then removed, so that the host is
    // left usable.
    if (run_command({"pidof", daemon}, quiet) == 0) {
        ADD_FAILURE() << "a process of the sandbox outlived it";
        run_command({"killall", "-9", daemon}, quiet);
    }
    if (run_command({"ip", "link", "show", name}, quiet) == 0) {
        ADD_FAILURE() << "the sandbox's network device is on the host";
        run_command({"ip", "link", "del", name}, quiet);
    }
    if (have_iptables) {
        captured rules = run_capturing({"iptables-nft", "-S"});
        if (rules.out.find(name) != std::string::npos) {
            ADD_FAILURE() << "the sandbox's firewall rules are on the host";
            // The chain has to be flushed first, because iptables refuses to delete a chain that
            // still holds rules.
            run_command({"iptables-nft", "-F", name}, quiet);
            run_command({"iptables-nft", "-X", name}, quiet);
        }
    }
    EXPECT_FALSE(left_behind);
}

TEST_F(SandboxTool, HostProcessesAreInvisibleInside) {
    // A host process with a name of its own; the host's pidof finds it.
    const std::string name = "sbh" + std::to_string(getpid());
    fs::create_symlink("/bin/sleep", dir / name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl((dir / name).c_str(), name.c_str(), "60", nullptr);
        // Reached only if the exec fails. _exit ends the child at once, without running the test
        // program's exit handlers a second time.
        _exit(127);
    }
    bool seen = false;
    // Until the exec has happened the child still carries the test program's name. Waiting up to 5
    // seconds for the host's pidof to find it makes the failed search inside the sandbox
    // meaningful.
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = run_command({"pidof", name}, quiet) == 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);

    // pidof and killall both answer 1 when no process has the name.
    EXPECT_EQ(run_sandbox({}, {"pidof", name}).status, 1);
    EXPECT_EQ(sandbox_shell("killall " + name + " 2>/dev/null").status, 1);
    EXPECT_EQ(kill(pid, 0), 0) << "the host process was killed";
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay as a zombie until the test program
    // ends.
    waitpid(pid, nullptr, 0);
}

TEST_F(SandboxTool, TwoSandboxesBindTheSameUdpPortAtOnce) {
    // The helpers meet in the build tree, which both sandboxes reach.
    std::string pattern = build_dir + "/tests/platform_rendezvous.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path meet = pattern;
    // Starts at a value that differs from the expected 0, so a thread that never stored its result
    // cannot pass.
    int status[2] = {-2, -2};
    std::thread holders[2];
    for (int i = 0; i < 2; ++i) {
        // run_command returns when its sandbox has ended, so two at once need two threads. The
        // index is captured by value because the loop changes it while the thread runs.
        holders[i] = std::thread([&, i] {
            status[i] = run_command({SMSROUTER_SANDBOX, "--build", build_dir, "--", UDP_HOLD, "32000",
                                     meet / ("ready" + std::to_string(i)), meet / "release"});
        });
    }
    bool both = false;
    // Each helper announces itself with its own file. Seeing both before the release, within about
    // 30 seconds, shows that the two sandboxes held the port together.
    for (int i = 0; i < 3000 && !both; ++i) {
        both = fs::exists(meet / "ready0") && fs::exists(meet / "ready1");
        if (!both) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Written even if the wait ran out, so that a helper waiting for it can finish and the joins
    // return.
    write_file(meet / "release", "");
    for (auto& t : holders) t.join();
    fs::remove_all(meet);
    EXPECT_TRUE(both);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
}

TEST_F(SandboxTool, RunsAsAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: every other test already runs unprivileged";
    // Asks as nobody whether the tool and the build tree can be read and entered, since a checkout
    // in a private home folder would fail for reasons outside the sandbox.
    if (run_command({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh",
                     "-c", "test -r \"$1\" -a -x \"$1\" -a -r \"$2\" -a -x \"$2\"", "sh",
                     SMSROUTER_SANDBOX, build_dir}) != 0) {
        GTEST_SKIP() << "the source or build tree is not readable by nobody";
    }
    // The expected first line is 0: the caller is nobody outside but root inside, which is what
    // lets it write below /var and create network devices.
    captured result =
        sandbox_shell("id -u; ls /var/config; echo x > /var/run/probe && cat /var/run/probe; "
                      "ip link add eth0 type veth peer name eth0-peer && echo netdev",
                      {"--model", "476-N2"}, as_nobody);
    EXPECT_EQ(result.status, 0);
    // /var/config holds the factory defaults, the model number the option wrote, and nothing else.
    std::set<std::string> names{"model-number"};
    fs::path defaults = fs::path(SMSROUTER_SANDBOX).parent_path().parent_path() / "defaults";
    // Top-level entries are enough, because ls does not descend either, and the set puts them in
    // sorted order as ls prints them.
    for (const auto& entry : fs::directory_iterator(defaults))
        names.insert(entry.path().filename().string());
    std::string listing;
    for (const auto& name : names) listing += name + "\n";
    EXPECT_EQ(result.out, "0\n" + listing + "x\nnetdev\n");
}

TEST_F(SandboxTool, RefusesToRunWithoutItsNamespaces) {
    // In a chroot an unprivileged user cannot make a user namespace.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to build the chroot";
    fs::create_directory(dir / "root");
    // The bind mount of / happens in a private mount namespace. Outside it, the root folder stays
    // empty, so TearDown deletes an empty folder and does not walk into the host's files. $0 is
    // that folder and "$@" the command; 2>&1 brings the error message into the captured output.
    captured result = run_capturing(
        {"unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount --rbind / \"$0\" && exec chroot \"$0\" \"$@\" 2>&1", dir / "root",
         "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", SMSROUTER_SANDBOX,
         "--build", source_dir, "--", "echo", "ran"});
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out.rfind("sandbox: ", 0), 0u) << result.out;
    // The first newline is the last character, so the message is exactly one line and "ran" was
    // not printed after it. Empty output is already caught by the prefix check above.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
}

TEST_F(SandboxTool, ModemDeviceIsAPseudoTerminal) {
    if (!fs::exists(build_dir + "/platform/fakemodem/fakemodem")) {
        GTEST_SKIP() << "the fake modem is not built";
    }
    // The exit status is that of the last command, so it tells that no second device exists, while
    // the output tells where the first one leads.
    captured result = sandbox_shell("readlink -f /dev/ttyS0; test ! -e /dev/ttyS1",
                                    {"--modem", "ttyS0"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("/dev/pts/", 0), 0u) << result.out;
}

}  // namespace

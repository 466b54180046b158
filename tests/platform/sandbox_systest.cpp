// The appliance as a program inside the sandbox finds it.
#include "platform_support.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Two paths count as the same file when device and inode agree, so a link or a bind mount matches
// its source although the paths differ. A path that cannot be examined gives false, never a match
// of two failures.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

TEST(SandboxVar, IsFreshAndHoldsTheDefaults) {
    for (const char* dir : {"config", "run", "tmp", "log", "log/Mail", "Inbox", "Outbox", "Jobs",
                            "AddressBook", "upgrade", "standin/settings", "run/fakemodem"}) {
        EXPECT_TRUE(fs::is_directory(fs::path("/var") / dir)) << dir;
    }
    // Nothing of the host's /var, and every default file as the tree has it.
    EXPECT_FALSE(fs::exists("/var/lib"));
    EXPECT_FALSE(fs::exists("/var/cache"));
    fs::path defaults = source_dir + "/platform/defaults";
    for (const auto& entry : fs::recursive_directory_iterator(defaults)) {
        if (!entry.is_regular_file()) continue;
        // The path below the defaults folder is kept, so a default at sub/x in the tree is looked
        // for at /var/config/sub/x.
        fs::path inside = "/var/config" / fs::relative(entry.path(), defaults);
        // A missing file ends the test here, before the comparison would try to read it.
        ASSERT_TRUE(fs::is_regular_file(inside)) << inside;
        EXPECT_EQ(read_file(inside), read_file(entry.path())) << inside;
    }
    EXPECT_TRUE(fs::is_regular_file("/var/config/buildrun"));
    // For a regular file is_empty means a size of zero, so the marker has to exist and hold
    // nothing.
    EXPECT_TRUE(fs::is_empty("/var/config/buildrun"));
    // This run expects no model number; sandbox_test.cpp shows the file appearing when --model is
    // given.
    EXPECT_FALSE(fs::exists("/var/config/model-number"));
}

TEST(SandboxEtc, AddsTheSemanticsFileToTheHostsEtc) {
    // The semantics file may be absent from the source tree, and then the sandbox must not show
    // one either, so both branches check something.
    std::string project = source_dir + "/cfgmgrd/cmsemantics.conf";
    if (fs::exists(project)) {
        EXPECT_EQ(read_file("/etc/cmsemantics.conf"), read_file(project));
    } else {
        EXPECT_FALSE(fs::exists("/etc/cmsemantics.conf"));
    }
    // The root entry shows that the host's own files are still visible around the added one.
    EXPECT_NE(read_file("/etc/passwd").find("root:"), std::string::npos);
    // Writable, on the sandbox's own layer.
    EXPECT_EQ(run_command({"sh", "-c", "echo probe > /etc/sandbox-probe"}), 0);
    EXPECT_EQ(read_file("/etc/sandbox-probe"), "probe\n");
}

TEST(SandboxPrograms, BinHoldsTheBuiltConfigurationManager) {
    std::string built = build_dir + "/cfgmgrd/cfgmgrd";
    if (!fs::exists(built)) GTEST_SKIP() << "cfgmgrd is not built in " << build_dir;
    // Compared by inode, because the name under /bin differs from the build path even when both
    // lead to the same program.
    EXPECT_TRUE(same_file("/bin/cfgmgrd", built));
}

TEST(SandboxPrograms, ToolsAreLinkedWhereTheSystemExecsThem) {
    std::string nft = "/usr/sbin/xtables-nft-multi";
    if (!fs::exists(nft)) GTEST_SKIP() << "iptables is not installed";
    for (const char* path : {"/bin/iptables", "/sbin/iptables"}) {
        // Resolving each link to its end proves that both names run the nft variant, however many
        // links lie between.
        EXPECT_EQ(fs::canonical(path), nft) << path;
    }
    // The rules are the sandbox's own: a fresh table, changed at will.
    EXPECT_EQ(run_command({"/bin/iptables", "-N", "sandbox_probe"}), 0);
    captured rules = run_capturing({"/bin/iptables", "-S"});
    EXPECT_EQ(rules.status, 0);
    // The whole listing is compared: three built-in chains with their default policy, then the new
    // chain. A rule or chain carried over from the host would add a line and fail the test.
    EXPECT_EQ(rules.out, "-P INPUT ACCEPT\n-P FORWARD ACCEPT\n-P OUTPUT ACCEPT\n-N sandbox_probe\n");
}

TEST(SandboxDev, IsPrivateWithoutSerialDevices) {
    EXPECT_FALSE(fs::exists("/dev/ttyS0"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("/dev")) names.insert(entry.path().filename());
    // The set has to match exactly, so an extra host device fails as surely as a missing one. A
    // device added to the sandbox on purpose must be added here too.
    EXPECT_EQ(names, (std::set<std::string>{"fd", "full", "null", "ptmx", "pts", "random", "shm",
                                            "stderr", "stdin", "stdout", "tty", "urandom", "zero"}));
    int zero = open("/dev/zero", O_RDONLY);
    // Starting at 1 makes the later comparison with 0 meaningful, since a read that stored nothing
    // would leave the 1 in place.
    char byte = 1;
    ASSERT_GE(zero, 0);
    EXPECT_EQ(read(zero, &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    close(zero);
    // A devpts of its own: the first pseudo-terminal is number 0.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    EXPECT_STREQ(ptsname(master), "/dev/pts/0");
    close(master);
}

TEST(SandboxNetwork, HasOnlyLoopbackAndItIsUp) {
    std::set<std::string> names;
    struct if_nameindex* list = if_nameindex();
    ASSERT_NE(list, nullptr);
    // The array ends with an entry whose index is 0. The names are copied into the set, so the
    // list can be freed before they are compared.
    for (auto* i = list; i->if_index != 0; ++i) names.insert(i->if_name);
    if_freenameindex(list);
    EXPECT_EQ(names, std::set<std::string>{"lo"});

    // A datagram to 127.0.0.1 on the fixed configuration port comes back.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // One address serves both bind and sendto: the socket sends to itself, which needs no second
    // process but does need a working loopback.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(32000);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
    // This has to be an assertion that stops the test, because the recv below has no timeout and
    // would wait forever if nothing had been sent.
    ASSERT_EQ(sendto(sock, "ping", 4, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 4);
    // Eight zeroed bytes leave a terminator after the four received, so the buffer can be compared
    // as a string.
    char reply[8] = {};
    EXPECT_EQ(recv(sock, reply, sizeof reply, 0), 4);
    EXPECT_STREQ(reply, "ping");
    close(sock);
}

TEST(SandboxProcesses, PidOneReapsOrphans) {
    // The shell leaves its background child to PID 1, which must reap it once it ends.
    captured started = run_capturing({"sh", "-c", "sleep 0.2 >/dev/null & echo $!"});
    ASSERT_EQ(started.status, 0);
    // The shell prints the child's process number and a newline; atoi drops the newline before the
    // path is built.
    std::string stat = "/proc/" + std::to_string(std::atoi(started.out.c_str())) + "/stat";
    // An ended process keeps its /proc entry until its parent waits for it, so the entry vanishing
    // proves the reaping and not just the end of the sleep. The loop allows 1000 steps of 10 ms,
    // about 10 seconds.
    for (int i = 0; i < 1000 && fs::exists(stat); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(stat)) << read_file(stat);
}

TEST(SandboxProcesses, PidofSeesThisSandbox) {
    // The test program is itself started by PID 1, with no shell or helper in between.
    EXPECT_EQ(getppid(), 1);
    // The program looks itself up by its file name. The number found equals getpid() only if pidof
    // reads a /proc that belongs to the same process namespace.
    captured found = run_capturing({"pidof", "-s", fs::read_symlink("/proc/self/exe").filename()});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(std::atoi(found.out.c_str()), getpid());
}

// A stand-in's record of each call, read back as arguments by bash.
std::vector<std::string> recorded_calls(const std::string& name) {
    captured calls = run_capturing(
        {"bash", "-c",
         "while IFS= read -r line; do eval \"args=($line)\"; printf '%s\\0' \"${#args[@]}\" "
         "\"${args[@]}\"; done < \"/var/standin/$1.calls\"",
         "bash", name});
    std::vector<std::string> fields;
    // Each NUL closes one field. Two in a row give an empty field, which stands for an empty
    // argument and must not be skipped.
    for (size_t start = 0, end; (end = calls.out.find('\0', start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(calls.out.substr(start, end - start));
    }
    return fields;
}

TEST(SandboxStandins, RecordEveryArgumentOfEveryCall) {
    const std::vector<std::vector<std::string>> calls = {
        {"ping", "10.0.0.1", "4"},
        {},
        {"two words", "", "it's \"quoted\"", "$(touch /tmp/x); `id`", "*", "line\nbreak", "\t"},
    };
    std::vector<std::string> expected;
    for (const auto& args : calls) {
        std::vector<std::string> argv = {"/sbin/tools.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(run_command(argv), 0);
        expected.push_back(std::to_string(args.size()));
        expected.insert(expected.end(), args.begin(), args.end());
    }
    // The complete record is compared, so this holds only while nothing else in the same sandbox
    // has called tools.sh before.
    EXPECT_EQ(recorded_calls("tools.sh"), expected);
    // The file would exist if the substitution had been run, either while recording or by the eval
    // that reads the record back.
    EXPECT_FALSE(fs::exists("/tmp/x"));
    // One line per call, plain arguments as they are.
    EXPECT_EQ(read_file("/var/standin/tools.sh.calls").substr(0, 17), "ping 10.0.0.1 4\n\n");
}

TEST(SandboxStandins, BootLoaderToolAnswersFromItsSetting) {
    const std::string setting = "/var/standin/settings/bootloader_model_number";
    struct step {
        const char* setting;  // nullptr: unset
        std::vector<std::string> args;
        int status;
        const char* out;
    };
    // An unset name fails with status 1, while a setting that exists but is empty succeeds and
    // prints nothing. Asking for a different name also succeeds silently, even with the model
    // number set.
    const step steps[] = {
        {nullptr, {"-r", "-n", "model_number"}, 1, ""},
        {"476-N2\n", {"-r", "-n", "model_number"}, 0, "476-N2\n"},
        {"", {"-r", "-n", "model_number"}, 0, ""},
        {"476-N2\n", {"-r", "-n", "other"}, 0, ""},
    };
    std::vector<std::string> expected;
    for (const auto& s : steps) {
        // Each step starts without the file, so the unset case is real and no value leaks in from
        // the step before.
        fs::remove(setting);
        if (s.setting) {
            // printf %s adds no newline of its own, so the empty setting becomes a file of zero
            // bytes.
            ASSERT_EQ(run_shell("printf %s \"$1\" > \"$2\"", {s.setting, setting}), 0);
        }
        std::vector<std::string> argv = {"redboot_config"};
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        captured result = run_capturing(argv);
        EXPECT_EQ(result.status, s.status) << s.args.back();
        EXPECT_EQ(result.out, s.out) << s.args.back();
        expected.push_back(std::to_string(s.args.size()));
        expected.insert(expected.end(), s.args.begin(), s.args.end());
    }
    EXPECT_EQ(recorded_calls("redboot_config"), expected);
}

TEST(SandboxStandins, HostChangingToolsOnlyRecord) {
    // Found under both /bin and /sbin, so a search in PATH never reaches the real tool.
    for (const char* name : {"date", "hwclock", "reboot", "msntp"}) {
        for (const char* dir : {"/bin/", "/sbin/"}) {
            std::string path = std::string(dir) + name;
            // A name missing from one of the two folders is passed over here; the list below names
            // the paths that have to exist.
            if (!fs::exists(path)) continue;
            // Taking the parent twice means that the resolved tool lies exactly one folder below
            // platform/standins.
            EXPECT_EQ(fs::canonical(path).parent_path().parent_path(),
                      source_dir + "/platform/standins")
                << path;
        }
    }
    for (const char* path : {"/bin/date", "/bin/hwclock", "/sbin/reboot", "/bin/msntp"}) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_EQ(run_command({"date", "-s", "2001-02-03 04:05"}), 0);
    EXPECT_EQ(run_command({"hwclock", "--systohc"}), 0);
    EXPECT_EQ(run_command({"reboot"}), 0);
    // Had the date call above really set the clock, the time would now be in 2001, about 981
    // million seconds, far below this bound.
    EXPECT_GT(time(nullptr), 1700000000);
    // The records are read before the year is asked for below, so that later call to date cannot
    // appear in them.
    EXPECT_EQ(recorded_calls("date"), (std::vector<std::string>{"2", "-s", "2001-02-03 04:05"}));
    EXPECT_EQ(recorded_calls("hwclock"), (std::vector<std::string>{"1", "--systohc"}));
    EXPECT_EQ(recorded_calls("reboot"), (std::vector<std::string>{"0"}));
    // Reading the time still works.
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    captured year = run_capturing({"date", "+%Y"});
    EXPECT_EQ(year.status, 0);
    // tm_year counts from 1900, so 124 stands for 2024.
    EXPECT_EQ(year.out, std::to_string(1900 + parts.tm_year) + "\n");
}

}  // namespace

// The configuration manager as the appliance runs it: /bin/cfgmgrd inside a sandbox of its own.
#include "cfgmgrd/startup.h"
#include "common/model.h"
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

using namespace cfgtest;

TEST(CfgmgrdProgram, StartsAndAnswersOnTheConfigurationPort) {
    // Written before the start because the start itself resets it: no request below touches this
    // file, yet it ends as "master disable" with the slave line gone.
    write_file("/var/config/lb_conf", "master enable\nslave1 10.0.0.2 user secret\n");
    daemon_process daemon;
    // Printed and flushed at start, before any request.
    EXPECT_EQ(daemon.stdout_until("\n"), "semget success\n");

    // A reply always fills 1024 bytes; reply_text takes the text out of it for the comparisons.
    std::string reply = ask_daemon("get user-id");
    ASSERT_EQ(reply.size(), 1024u);
    EXPECT_EQ(reply_text(reply), "ERROR") << "no web session has recorded its user id";
    EXPECT_EQ(reply_text(ask_daemon("set http-proxy status maybe")), "ERROR");
    EXPECT_EQ(reply_text(ask_daemon("get nosuch")), "ERROR");
    EXPECT_EQ(read_file("/var/config/lb_conf"), "master disable\n");
    EXPECT_EQ(read_file("/var/config/buildrun"), "") << "refusals are never journaled";
}

TEST(CfgmgrdProgram, SocketIsLoopbackOnlyAndCloseOnExec) {
    daemon_process daemon;
    ASSERT_EQ(daemon.stdout_until("\n"), "semget success\n");
    // An answered request proves that the socket is open before the descriptors are listed.
    ASSERT_EQ(ask_daemon("get http-proxy status").size(), 1024u);

    std::string fd_dir = "/proc/" + std::to_string(daemon.pid()) + "/fd";
    int sockets = 0;
    for (const auto& entry : fs::directory_iterator(fd_dir)) {
        // Socket descriptors link to "socket:[inode]"; files, pipes and the like are passed over.
        if (fs::read_symlink(entry.path()).string().rfind("socket:", 0) != 0) continue;
        ++sockets;
        std::string info = read_file("/proc/" + std::to_string(daemon.pid()) + "/fdinfo/" +
                                     entry.path().filename().string());
        std::size_t flags = info.find("flags:");
        ASSERT_NE(flags, std::string::npos);
        // The kernel prints the flags in octal, hence base 8. The 6 skips "flags:", and stoul
        // skips the blank space after it.
        unsigned long value = std::stoul(info.substr(flags + 6), nullptr, 8);
        EXPECT_NE(value & O_CLOEXEC, 0u) << info;
    }
    EXPECT_EQ(sockets, 1);
    // The port is bound on loopback only.
    EXPECT_NE(read_file("/proc/net/udp").find("0100007F:7D00"), std::string::npos);
}

// The existing semaphore is only reported (17 is EEXIST) and the second process carries on; it is
// the occupied port that ends it with status 1.
TEST(CfgmgrdProgram, SecondStartReportsTheSemaphoreAndThePort) {
    daemon_process first;
    ASSERT_EQ(first.stdout_until("\n"), "semget success\n");
    // Waiting for an answer makes sure the first daemon holds the port, otherwise the second could
    // get it.
    ASSERT_EQ(ask_daemon("get http-proxy status").size(), 1024u);

    daemon_process second;
    EXPECT_EQ(second.stdout_until("\n"), "semget fail 17\n");
    EXPECT_EQ(second.wait_exit(), 1);
    std::string diagnostics = second.stderr_at_exit();
    // One newline means the failure is told in a single line, which must name the port.
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
    EXPECT_NE(diagnostics.find("32000"), std::string::npos) << diagnostics;
    // The first one still serves.
    EXPECT_EQ(ask_daemon("get http-proxy filter default").size(), 1024u);
}

TEST(CfgmgrdProgram, WithoutSemanticsFileEveryRequestIsError) {
    // Asserted, because with the file still there the test would prove nothing.
    ASSERT_EQ(unlink("/etc/cmsemantics.conf"), 0);
    write_file("/var/config/lb_conf", "master enable\n");
    daemon_process daemon;
    ASSERT_EQ(daemon.stdout_until("\n"), "semget success\n");
    for (const char* request : {"get user-id", "set http-proxy network LAN", ""}) {
        std::string reply = ask_daemon(request);
        ASSERT_EQ(reply.size(), 1024u) << request;
        // The 5 letters and 1019 zero bytes make up the 1024, so no leftover bytes follow the
        // text.
        EXPECT_EQ(reply, "ERROR" + std::string(1019, '\0')) << request;
    }
    // The reset at start does not depend on the semantics file.
    EXPECT_EQ(read_file("/var/config/lb_conf"), "master disable\n");
}

// Calls the functions in the test process, without a daemon. The first up returns 0 and leaves the
// value at 1, the second returns 1, and a single down brings it back to 0.
TEST(StartupSemaphore, UpUpAgainAndDown) {
    create_startup_semaphore();
    ASSERT_GE(startup_semaphore, 0);
    EXPECT_EQ(startup_semaphore_op(1), 0);
    EXPECT_EQ(semctl(startup_semaphore, 0, GETVAL), 1);
    EXPECT_EQ(startup_semaphore_op(1), 1);
    EXPECT_EQ(startup_semaphore_op(0), 0);
    EXPECT_EQ(semctl(startup_semaphore, 0, GETVAL), 0);
}

TEST(BootloaderModel, AsksTheBootLoaderTool) {
    const std::string setting = "/var/standin/settings/bootloader_model_number";
    char buf[64];
    write_file(setting, "476-N2-GK-JV\n");
    EXPECT_EQ(get_bootloader_model(buf), 1);
    EXPECT_STREQ(buf, "476-N2-GK-JV");
    EXPECT_EQ(read_file("/var/standin/redboot_config.calls"), "-r -n model_number\n");
    // Unset: the tool fails and the answer of the earlier run is not taken.
    unlink(setting.c_str());
    // The result is 1 with or without a model, so only the text tells them apart. The buffer still
    // held the first answer, so "AUTO" was really written.
    EXPECT_EQ(get_bootloader_model(buf), 1);
    EXPECT_STREQ(buf, "AUTO");
}

}  // namespace

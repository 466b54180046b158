// Ping, traceroute, modem reset, save, reboot and the factory resets through the configuration
// channel: /bin/cfgmgrd in a sandbox of its own, the outside scripts recording stand-ins.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include "common/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace cfgtest;

// The daemon once it answers; ask_daemon repeats a request that is not answered at once, which
// would run a slow action twice, so the requests of these tests go out once.
struct ready_daemon {
    daemon_process process;
    ready_daemon() { ask_daemon("get nosuch"); }
};

std::string request(const std::string& text) { return reply_text(ask_daemon_once(text)); }

std::string calls_of(const std::string& standin) { return read_file("/var/standin/" + standin + ".calls"); }

// The record of a stand-in started in the background, once it is there (or after a long while).
std::string background_calls_of(const std::string& standin) {
    for (int i = 0; i < 500 && calls_of(standin).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls_of(standin);
}

// A process named smshubd: a bash loop that runs `on_usr1` on SIGUSR1. It is detached, so the
// sandbox's first process reaps it once it ends. It waits with `read -t` on a FIFO (descriptor
// 3) rather than `sleep`: a forked child carries the name smshubd until it execs, and a pidof
// under load would name it too.
class fake_sms_server {
public:
    explicit fake_sms_server(const std::string& on_usr1) {
        const std::string script = "[[ -p /var/run/fake_smshubd.wait ]] || mkfifo /var/run/fake_smshubd.wait; "
                                   "exec 3<>/var/run/fake_smshubd.wait; "
                                   "trap '" + on_usr1 + "' USR1; echo $$ > /var/run/fake_smshubd.pid; "
                                   "while :; do read -t 0.02 -u 3; done";
        run_options options;
        options.background = true;
        run_command({"bash", "-c", "exec -a smshubd bash -c \"$1\"", "bash", script}, options);
        for (int i = 0; i < 500 && pid_ <= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pid_ = std::atoi(read_file("/var/run/fake_smshubd.pid").c_str());
        }
    }
    // Gone for good once the sandbox's first process has reaped it, so that a later pidof
    // cannot name it.
    ~fake_sms_server() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        for (int i = 0; i < 500 && kill(pid_, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    fake_sms_server(const fake_sms_server&) = delete;
    fake_sms_server& operator=(const fake_sms_server&) = delete;
    int pid() const { return pid_; }

private:
    int pid_ = 0;
};

// Writes its address book late and notes whether the flash save had already run by then.
const std::string saving_server =
    "read -t 0.2 -u 3; if [[ -e /var/standin/save.calls ]]; then echo early; else echo in-time; fi "
    ">> /var/run/fake_smshubd.saves; rm -f /var/run/save_flag_file";

TEST(DiagnosticActions, PassTheirWordsToTheToolsScriptAsSingleArguments) {
    ready_daemon daemon;
    struct step {
        std::string request;
        std::string reply;
        std::string tools_calls;  // what the stand-in recorded for this request
    };
    const step steps[] = {
        {"set ping 10.0.0.1 4 56 2", "SUCCESS", "ping 10.0.0.1 4 56 2\n"},
        {"set ping x;reboot $(id) `id` |id", "SUCCESS", "ping x\\;reboot \\$\\(id\\) \\`id\\` \\|id\n"},
        {"set ping 10.0.0.1 4 56", "ERROR", ""},
        {"set ping 10.0.0.1 4 56 2 9", "ERROR", ""},
        {"get ping 10.0.0.1 4 56 2", "ERROR", ""},
        {"set traceroute 10.0.0.9", "SUCCESS", "traceroute 10.0.0.9\n"},
        {"set traceroute host;id", "SUCCESS", "traceroute host\\;id\n"},
        {"set traceroute", "ERROR", ""},
        {"get traceroute 10.0.0.9", "ERROR", ""},
    };
    for (const step& s : steps) {
        unlink("/var/standin/tools.sh.calls");
        EXPECT_EQ(request(s.request), s.reply) << s.request;
        EXPECT_EQ(calls_of("tools.sh"), s.tools_calls) << s.request;
    }
    EXPECT_EQ(read_file("/var/config/buildrun"), "");
}

TEST(DiagnosticActions, ModemResetRunsForEveryVerb) {
    ready_daemon daemon;
    for (const char* sent : {"set reset-modem x", "get reset-modem x", "del reset-modem x"}) {
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
    }
    EXPECT_EQ(calls_of("reset-modem"), "\n\n\n");
}

TEST(Save, WithoutSmsServerSavesAtOnceAndKeepsPicturesUpToTheLimit) {
    ready_daemon daemon;
    const std::pair<std::size_t, bool> pictures[] = {{30720, true}, {30721, false}, {0, true}};
    for (const auto& [size, kept] : pictures) {
        unlink("/var/standin/save.calls");
        write_file("/var/config/top.jpg", std::string(size, 'j'));
        EXPECT_EQ(request("set save x"), "SUCCESS");
        EXPECT_EQ(fs::exists("/var/config/top.jpg"), kept) << size << " bytes";
        EXPECT_EQ(calls_of("save"), "\n") << size << " bytes";
        EXPECT_EQ(read_file("/var/run/save_flag_file"), "") << "no SMS server, no pid";
        EXPECT_EQ(read_file("/var/run/save_flg_file"), "");
    }
    EXPECT_EQ(calls_of("save_config"), "");
    EXPECT_EQ(read_file("/var/config/buildrun"), "");
}

// The SMS server keeps its address book in memory: both saves let it write the book first.
// Each save runs in a sandbox of its own, so no earlier fake server can answer pidof.
void expect_save_waits_for_the_address_book(const std::string& sent, const std::string& reboot_calls) {
    ready_daemon daemon;
    fake_sms_server server(saving_server);
    ASSERT_GT(server.pid(), 0);
    EXPECT_EQ(request(sent), "SUCCESS");
    EXPECT_EQ(read_file("/var/run/fake_smshubd.saves"), "in-time\n");
    EXPECT_FALSE(fs::exists("/var/run/save_flag_file"));
    EXPECT_EQ(calls_of("save"), "\n");
    const std::string pid = std::to_string(server.pid());
    EXPECT_EQ(read_file("/var/run/save_flg_file"), pid + "\nPid-" + pid + "\n");
    if (!reboot_calls.empty()) {
        EXPECT_EQ(background_calls_of("tools.sh"), reboot_calls);
    }
}

TEST(Save, WaitsUntilTheSmsServerHasWrittenItsAddressBook) {
    expect_save_waits_for_the_address_book("set save x", "");
}

TEST(Save, AndRebootWaitsUntilTheSmsServerHasWrittenItsAddressBook) {
    expect_save_waits_for_the_address_book("set save-reboot x", "reboot\n");
}

TEST(Save, EndsTheWaitWhenTheSmsServerEndsWithoutAnswering) {
    ready_daemon daemon;
    fake_sms_server server("exit 0");
    ASSERT_GT(server.pid(), 0);
    EXPECT_EQ(request("set save x"), "SUCCESS");
    EXPECT_TRUE(fs::exists("/var/run/save_flag_file"));
    EXPECT_EQ(calls_of("save"), "\n");
}

TEST(RebootAndFactoryReset, RunTheirScriptsInOrderOfTheirKind) {
    struct action {
        std::string request;
        std::string save_calls, save_config_calls, defaults_calls;
        bool stores_emptied;
    };
    const action actions[] = {
        {"set reboot x", "", "", "", false},
        {"set save-reboot x", "\n", "", "", false},
        {"set factory-reset x", "", "\n", "\n", false},
        {"set factory-reset-sms x", "\n", "", "\n", true},
    };
    const std::vector<std::string> stores = {"/var/Inbox/m1", "/var/Outbox/m2", "/var/AddressBook/Address_Book"};
    for (const action& a : actions) {
        SCOPED_TRACE(a.request);
        ready_daemon daemon;
        for (const char* store : {"/var/standin/save.calls", "/var/standin/save_config.calls",
                                  "/var/standin/defaults_untar.calls", "/var/standin/tools.sh.calls"}) {
            unlink(store);
        }
        fs::create_directories("/var/xscale/Images");
        write_file("/var/xscale/Images/arrow.png", "png");
        for (const std::string& path : stores) write_file(path, "x");

        EXPECT_EQ(request(a.request), "SUCCESS");
        EXPECT_EQ(background_calls_of("tools.sh"), "reboot\n");
        EXPECT_FALSE(fs::exists("/var/xscale/Images/arrow.png"));
        EXPECT_EQ(calls_of("save"), a.save_calls);
        EXPECT_EQ(calls_of("save_config"), a.save_config_calls);
        EXPECT_EQ(calls_of("defaults_untar"), a.defaults_calls);
        for (const std::string& path : stores) EXPECT_EQ(fs::exists(path), !a.stores_emptied) << path;
        EXPECT_EQ(read_file("/var/config/buildrun"), "");
    }
}

TEST(RebootAndFactoryReset, OtherVerbsDoNothing) {
    ready_daemon daemon;
    fs::create_directories("/var/xscale/Images");
    write_file("/var/xscale/Images/arrow.png", "png");
    write_file("/var/Inbox/m1", "x");
    for (const char* sent : {"get save x", "get reboot x", "get save-reboot x", "del factory-reset x",
                             "edit factory-reset-sms x"}) {
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
    }
    // A further request is answered only after the earlier ones are done.
    request("get nosuch");
    EXPECT_TRUE(fs::exists("/var/xscale/Images/arrow.png"));
    EXPECT_TRUE(fs::exists("/var/Inbox/m1"));
    for (const char* standin : {"save", "save_config", "defaults_untar", "tools.sh"}) {
        EXPECT_EQ(calls_of(standin), "") << standin;
    }
    EXPECT_FALSE(fs::exists("/var/run/save_flag_file"));
}

}  // namespace

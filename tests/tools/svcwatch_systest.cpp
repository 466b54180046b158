/*
 * Checks the watcher that starts services which are not running. The single steps run first under
 * a command_script, whose set of running paths decides what each step believes is alive; the tests
 * compare the commands, their order and their options. The SvcWatchPass tests then run
 * /bin/svcwatch itself, with resident scripts in place of some programs, and read the recorded
 * calls. The last test covers the WAN clients and IPsec, again through recorded commands.
 */
#include "tools/svcwatch/svcwatch.h"

#include "tests/tools/support/tools_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using argv_list = std::vector<std::vector<std::string>>;

// Shared by the expected lists so that the address book read is spelled once.
const std::vector<std::string> flash_read = {"flash", "-r", "-c", "-f", "/var/AddressBook.tar", "-d", "/dev/mtd7"};

TEST(SvcWatch, SmsServerRestartKillsItsDependantsAndReadsTheAddressBookFirst) {
    {
        // Each recorder lives in its own block. Its end clears the hook, so the next one must not
        // be created before that.
        command_script script;
        svcwatch_sms_services();
        // The order matters: the dependants are killed first, the address book is read before
        // /bin/smshubd starts, and the forwarder comes last.
        EXPECT_EQ(script.commands, (argv_list{{"killall", "-9", "pagefill", "webform.cgi", "webform"},
                                              {"killall", "-9", "modemio"},
                                              flash_read,
                                              {"/bin/smshubd"},
                                              {"/bin/smsforward"}}));
        // Guards the indexes below. Entries 3 and 4 are the two services, which must start in the
        // background with their output discarded.
        ASSERT_EQ(script.options.size(), 5u);
        EXPECT_TRUE(script.options[3].background && script.options[3].discard_output);
        EXPECT_TRUE(script.options[4].background && script.options[4].discard_output);
    }
    {
        // The forwarder is checked on its own.
        command_script script({"/bin/smshubd"});
        svcwatch_sms_services();
        // With /bin/smshubd running there is no killing and no flash read, just the start of the
        // missing forwarder.
        EXPECT_EQ(script.commands, (argv_list{{"/bin/smsforward"}}));
    }
    {
        command_script script({"/bin/smshubd", "/bin/smsforward"});
        svcwatch_sms_services();
        EXPECT_TRUE(script.commands.empty());
        EXPECT_EQ(script.checked, (std::vector<std::string>{"/bin/smshubd", "/bin/smsforward"}));
    }
}

TEST(SvcWatch, LoadBalancerStartsOnlyWhenEnabledAndStopped) {
    struct lb_case {
        const char* lb_conf;  // nullptr: no file
        bool running;
        bool started;
    };
    // The state is what follows the role word, so master enable and slave enable both start the
    // program, while a bare enable has no state and does not. A program already running is not
    // started again.
    const lb_case cases[] = {
        {"master enable\n", false, true},  {"master enable\n", true, false},
        {"master disable\n", false, false}, {"slave enable\n", false, true},
        {"enable\n", false, false},         {nullptr, false, false},
    };
    for (const lb_case& c : cases) {
        std::filesystem::remove(lb_conf_path);
        if (c.lb_conf) put_file(lb_conf_path, c.lb_conf);
        std::set<std::string> running;
        if (c.running) running.insert(jobspread_path);
        command_script script(running);
        svcwatch_jobspread();
        // The stream prints the settings and the running flag, because the same settings appear
        // with both outcomes.
        EXPECT_EQ(script.commands, c.started ? argv_list{{"/bin/jobspread"}} : argv_list{})
            << (c.lb_conf ? c.lb_conf : "no file") << c.running;
    }
}

TEST(SvcWatch, SyslogdLogsRemotelyWhenEnabled) {
    struct syslog_case {
        const char* settings;
        std::vector<std::string> argv;
        bool background;
    };
    // Remote logging appends port 514 to the host and runs in the foreground. With logging
    // disabled or no settings, syslogd gets -n and is started in the background.
    const syslog_case cases[] = {
        {"status=enable\nhostip=192.168.1.50\n", {"/sbin/syslogd", "-R", "192.168.1.50:514"}, false},
        {"status=disable\nhostip=192.168.1.50\n", {"/sbin/syslogd", "-n"}, true},
        {"", {"/sbin/syslogd", "-n"}, true},
        // A host text with shell syntax stays inside the one argument.
        {"status=enable\nhostip=1.2.3.4;reboot\n", {"/sbin/syslogd", "-R", "1.2.3.4;reboot:514"}, false},
    };
    for (const syslog_case& c : cases) {
        put_file(rsyslog_conf_path, c.settings);
        command_script script;
        svcwatch_syslogd();
        // Must stop the test on a mismatch, since the next line reads the options of the first
        // command.
        ASSERT_EQ(script.commands, argv_list{c.argv}) << c.settings;
        EXPECT_EQ(script.options[0].background, c.background) << c.settings;
    }
    // The settings of the last case still ask for remote logging, yet a running syslogd is left
    // alone.
    command_script script({syslogd_path});
    svcwatch_syslogd();
    EXPECT_TRUE(script.commands.empty());
}

// The whole pass over real processes: resident stand-ins for the SMS side's programs.
class SvcWatchPass : public ::testing::Test {
protected:
    // The programs must record their calls and stay alive, so that a second pass finds them
    // running.
    void SetUp() override {
        for (const char* path : {jobspread_path, smshubd_path, smsforward_path, msgstore_path})
            install_resident_program(path);
    }

    static bool started(const std::string& name) { return !standin_calls(name).empty(); }
};

TEST_F(SvcWatchPass, RestartsWhatIsMissingAndLeavesRunningProgramsAlone) {
    put_file(lb_conf_path, "master enable\n");
    put_file(rsyslog_conf_path, "status=enable\nhostip=10.9.8.7\n");
    // These are programs that a restart of smshubd has to kill, so they must be running before the
    // pass.
    for (const char* name : {"pagefill", "webform", "modemio"}) start_named_process(name);

    // Standard error is captured too, so the empty output below shows that the pass reported
    // nothing on either stream.
    captured first = run_capturing({"/bin/svcwatch"}, true);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    // The services start in the background and may write their record after the pass has ended,
    // hence the polling.
    for (const char* name : {"smshubd", "smsforward", "jobspread", "msgstore"})
        EXPECT_TRUE(eventually([&] { return started(name); })) << name;
    for (const char* name : {"pagefill", "webform", "modemio"})
        EXPECT_TRUE(eventually([&] { return !named_process_running(name); })) << name;
    EXPECT_EQ(standin_calls("flash"), std::vector<std::string>{"-r -c -f /var/AddressBook.tar -d /dev/mtd7"});
    // No polling here: with remote logging the pass runs syslogd in the foreground, so the call is
    // recorded by the time the pass returns.
    EXPECT_EQ(standin_calls("syslogd"), std::vector<std::string>{"-R 10.9.8.7:514"});

    // Everything runs now: a second pass starts nothing and reads no flash.
    EXPECT_EQ(run_command({"/bin/svcwatch"}), 0);
    // One recorded call each, counted over both passes, means that the second pass added none.
    for (const char* name : {"smshubd", "smsforward", "jobspread", "msgstore", "syslogd", "flash"})
        EXPECT_EQ(standin_calls(name).size(), 1u) << name;
}

// A missing lb_conf costs one message and the start of jobspread. The status stays 0 and the other
// services still come up.
TEST_F(SvcWatchPass, MissingLoadBalancerFileIsReportedAndThePassGoesOn) {
    std::filesystem::remove(lb_conf_path);
    captured pass = run_capturing({"/bin/svcwatch"}, true);
    EXPECT_EQ(pass.status, 0);
    EXPECT_EQ(pass.out, "/var/config/lb_conf is not found\n");
    for (const char* name : {"smshubd", "smsforward", "msgstore"})
        EXPECT_TRUE(eventually([&] { return started(name); })) << name;
    // Without syslog settings the start is in the background, so unlike in the test above the
    // record has to be waited for.
    EXPECT_TRUE(eventually([&] { return started("syslogd"); }));
    EXPECT_EQ(standin_calls("syslogd"), std::vector<std::string>{"-n"});
    EXPECT_FALSE(started("jobspread"));
}

}  // namespace

namespace {

TEST(SvcWatch, WanClientChecksCoverTheSecondWanOnlyOnTwoWanModels) {
    put_file("/var/run/configfiles/wan1_pppoe_conf", "pppoe_status=enable\n");
    put_file("/var/run/configfiles/wan2_pppoe_conf", "pppoe_status=enable\n");
    put_file("/var/run/configfiles/dhcpcd_conf", "WAN1=enable\nWAN2=enable\n");
    // The braces zero the record, so the port count is the one field that is set.
    model_record one_wan{};
    one_wan.wan_ports = 1;
    model_record two_wan{};
    two_wan.wan_ports = 2;
    {
        command_script script;
        svcwatch_pppoe_clients(one_wan);
        svcwatch_dhcp_clients(one_wan);
        // WAN2 is enabled in both sets of settings, but a model with one port must not start a
        // client for it. This block has to run before the pid file below is written, as that file
        // would suppress the DHCP start for WAN1.
        EXPECT_EQ(script.commands, (argv_list{{"/sbin/pppoe_init", "WAN1"}, {"/sbin/dhcpcd_init", "WAN1"}}));
    }
    {
        // A DHCP client with its pid file counts as running.
        put_file("/var/run/dhcpc/dhcpcd-eth0.pid", "123\n");
        command_script script;
        svcwatch_pppoe_clients(two_wan);
        svcwatch_dhcp_clients(two_wan);
        EXPECT_EQ(script.commands, (argv_list{{"/sbin/pppoe_init", "WAN1"},
                                              {"/sbin/pppoe_init", "WAN2"},
                                              {"/sbin/dhcpcd_init", "WAN2"}}));
    }
    {
        command_script script;
        svcwatch_ipsec();
        // With nothing reported as running, IPsec is stopped before it is started.
        EXPECT_EQ(script.commands, (argv_list{{"ipsec_stop"}, {"ipsec_start"}}));
    }
}

}  // namespace

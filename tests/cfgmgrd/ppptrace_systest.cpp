// The PPP trace switch through the configuration channel: /bin/cfgmgrd in a sandbox of its own,
// with the project's command language and the factory /var/config.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

using namespace cfgtest;

// An options file as the factory ships it: the option commented out, other options around it.
const std::string options_traced_off = "lock\n#debug\nnoauth\n";
const std::string options_traced_on = "lock\ndebug\nnoauth\n";
// A settings file with the key between others, so that an in-place rewrite shows.
const std::string settings_traced_off = "status=enable\ndebug=disable\nuser=alice\n";
const std::string settings_traced_on = "status=enable\ndebug=enable\nuser=alice\n";

struct trace_target {
    std::string name;
    std::vector<std::string> options_files;
    std::vector<std::string> settings_files;
};

const std::vector<trace_target> trace_targets = {
    {"pppoe",
     {"/var/config/wan1_normal_options", "/var/config/wan1_demand_options",
      "/var/config/wan2_normal_options", "/var/config/wan2_demand_options"},
     {"/var/config/wan1_pppoe_conf", "/var/config/wan2_pppoe_conf"}},
    {"pppdbk", {"/var/config/options-pppdbk"}, {"/var/config/modem_conf"}},
    {"pptp", {"/var/config/options.pptpd"}, {"/var/config/pptp_config"}},
};

void write_all_traced_off() {
    for (const trace_target& target : trace_targets) {
        for (const std::string& path : target.options_files) write_file(path, options_traced_off);
        for (const std::string& path : target.settings_files) write_file(path, settings_traced_off);
    }
}

// Every file of every target as it is now, for comparing before and after.
std::vector<std::string> all_trace_files() {
    std::vector<std::string> texts;
    for (const trace_target& target : trace_targets) {
        for (const std::string& path : target.options_files) texts.push_back(read_file(path));
        for (const std::string& path : target.settings_files) texts.push_back(read_file(path));
    }
    return texts;
}

// The reply text of one request.
std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// The journal once the daemon has journaled every earlier request: it journals after its
// reply and serves one request at a time, so the answer to a further request means it is done.
std::string journal() {
    request("get nosuch");
    return read_file("/var/config/buildrun");
}

TEST(PppTrace, SwitchesTheOptionsAndSettingsFilesOfItsTargetOnly) {
    daemon_process daemon;
    struct step {
        std::string request;
        std::string target;
        bool traced;
    };
    // The verb is not examined; every state word but "enable" switches the trace off.
    const step steps[] = {
        {"set ppptrace pppoe enable", "pppoe", true},   {"set ppptrace pppoe disable", "pppoe", false},
        {"edit ppptrace pppdbk enable", "pppdbk", true}, {"set ppptrace pppdbk Enable", "pppdbk", false},
        {"get ppptrace pptp enable", "pptp", true},     {"del ppptrace pptp en", "pptp", false},
    };
    write_all_traced_off();
    for (const step& s : steps) {
        ASSERT_EQ(request(s.request), "SUCCESS") << s.request;
        for (const trace_target& target : trace_targets) {
            bool traced = s.traced && target.name == s.target;
            for (const std::string& path : target.options_files) {
                EXPECT_EQ(read_file(path), traced ? options_traced_on : options_traced_off) << s.request << ": " << path;
            }
            for (const std::string& path : target.settings_files) {
                EXPECT_EQ(read_file(path), traced ? settings_traced_on : settings_traced_off) << s.request << ": " << path;
            }
        }
    }
}

TEST(PppTrace, DisablingCommentsOutEveryLineThatMentionsDebug) {
    daemon_process daemon;
    write_file("/var/config/options.pptpd", "debug\nname pptpd\ndebug-extra 1\n#debug\n");
    ASSERT_EQ(request("set ppptrace pptp disable"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/options.pptpd"), "#debug\nname pptpd\n#debug\n#debug\n");
}

TEST(PppTrace, RefusesOtherTargetsAndWordCounts) {
    daemon_process daemon;
    write_all_traced_off();
    const std::vector<std::string> before = all_trace_files();
    for (const char* refused : {"set ppptrace PPPOE enable", "set ppptrace ppp enable", "set ppptrace pppoe",
                                "set ppptrace pppoe enable now"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    EXPECT_EQ(all_trace_files(), before);
    EXPECT_EQ(journal(), "");
}

TEST(PppTrace, JournalKeepsOneLinePerTargetThroughSetEditAndDel) {
    daemon_process daemon;
    write_all_traced_off();
    const std::pair<const char*, const char*> steps[] = {
        {"set ppptrace pptp enable", "set ppptrace pptp enable\n"},
        {"set ppptrace pppoe enable", "set ppptrace pptp enable\nset ppptrace pppoe enable\n"},
        {"set ppptrace pppoe disable", "set ppptrace pptp enable\nset ppptrace pppoe disable\n"},
        {"edit ppptrace pppoe enable", "set ppptrace pptp enable\nset ppptrace pppoe enable\n"},
        {"set ppptrace pppoe enable now", "set ppptrace pptp enable\nset ppptrace pppoe enable\n"},
        {"del ppptrace pppoe disable", "set ppptrace pptp enable\n"},
    };
    for (const auto& [sent, expected] : steps) {
        request(sent);
        EXPECT_EQ(journal(), expected) << "after " << sent;
    }
}

TEST(PppTrace, CreatesMissingSettingsFilesWithTheKeyAlone) {
    daemon_process daemon;
    ASSERT_EQ(request("set ppptrace pppoe enable"), "SUCCESS");
    for (const char* path : {"/var/config/wan1_pppoe_conf", "/var/config/wan2_pppoe_conf"}) {
        EXPECT_EQ(read_file(path), "debug=enable\n") << path;
        struct stat info {};
        ASSERT_EQ(stat(path, &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path << " holds the PPPoE password";
    }
    // Options files come with the factory configuration; a missing one is not made up.
    EXPECT_FALSE(fs::exists("/var/config/wan1_normal_options"));
}

}  // namespace

// The time client's settings through the configuration channel: /bin/cfgmgrd in a sandbox of
// its own, with the project's command language.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace cfgtest;

const std::string sntp_config = "/var/config/sntp_config";
const std::string process_status = "/var/config/process_status";

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// Reads through the daemon and not from the file, so the result is the value as it is shown: a
// stored daylight-saving=enable comes back as "checked".
std::string value_of(const std::string& key) { return request("get sntp general " + key); }

TEST(Sntp, GeneralSettingsStoreEachValueThatPassesItsCheck) {
    daemon_process daemon;
    struct row {
        std::string zone, zone_offset, dst_offset;
        bool zone_ok, zone_offset_ok, dst_offset_ok;
    };
    // Each row has its own reason. CET and AEST pass as zones, CESTX with five letters does not. A
    // zone offset needs one leading sign, hours below 24 and minutes below 60, so +24:00, +5:60,
    // 5:30, +-5:30 and +5:+30 fail while the short +0:0 passes. The daylight-saving offset needs
    // one sign as well and may go up to 120: -120 passes, +121 fails, as do trailing letters and a
    // doubled sign.
    const row rows[] = {
        {"CET", "+05:30", "+60", true, true, true},
        {"AEST", "-11:00", "-120", true, true, true},
        {"CESTX", "+24:00", "+121", false, false, false},
        {"EST", "+5:60", "60", true, false, false},
        {"EST", "5:30", "++60", true, false, false},
        {"EST", "+-5:30", "+60min", true, false, false},
        {"EST", "+5:+30", "+0", true, false, true},
        {"EST", "+0:0", "-+60", true, true, false},
    };
    for (const row& r : rows) {
        // Each checked key starts as OLD, so a value that was refused can be told from one that
        // was stored.
        write_file(sntp_config, "time-zone=OLD\ntime-zone-offset=OLD\noffset=OLD\n");
        const std::string sent = "set sntp general pool.example.org 30 " + r.zone + " " + r.zone_offset + " enable " + r.dst_offset;
        // One bad value is enough for the reply ERROR, yet the values that pass are stored all the
        // same. An error does not mean that the file is unchanged.
        const bool all_ok = r.zone_ok && r.zone_offset_ok && r.dst_offset_ok;
        EXPECT_EQ(request(sent), all_ok ? "SUCCESS" : "ERROR") << sent;
        EXPECT_EQ(value_of("time-zone"), r.zone_ok ? r.zone : "OLD") << sent;
        EXPECT_EQ(value_of("time-zone-offset"), r.zone_offset_ok ? r.zone_offset : "OLD") << sent;
        EXPECT_EQ(value_of("offset"), r.dst_offset_ok ? r.dst_offset : "OLD") << sent;
        // The unchecked values are stored whatever the others do.
        EXPECT_EQ(value_of("ntp-server-name"), "pool.example.org") << sent;
        EXPECT_EQ(value_of("polling-time"), "30") << sent;
    }
}

TEST(Sntp, ReadsKeysAndShowsDaylightSavingAsChecked) {
    daemon_process daemon;
    // Written while the daemon is running: the gets below must read the file at the time of the
    // request.
    write_file(sntp_config, "daylight-saving=enable\nstart-time=02:00\n");
    EXPECT_EQ(value_of("daylight-saving"), "checked");
    EXPECT_EQ(request("get sntp others start-time"), "02:00");
    // A key that is not in the file reads as an empty text, not as an error.
    EXPECT_EQ(request("get sntp others end-time"), "");
    write_file(sntp_config, "daylight-saving=disable\n");
    EXPECT_EQ(value_of("daylight-saving"), "");
    EXPECT_EQ(request("get sntp general"), "");
    // The last of the six values is missing. Unlike a request with a bad value, an incomplete one
    // stores nothing.
    EXPECT_EQ(request("set sntp general a 1 CET +01:00 enable"), "ERROR");
    EXPECT_EQ(read_file(sntp_config), "daylight-saving=disable\n");
}

TEST(Sntp, RuleTimesAreCheckedAndTheOtherRuleValuesStored) {
    daemon_process daemon;
    // 24:00 is past the last minute of the day, 23:59; a sign or text after the minutes is refused
    // too.
    const std::pair<const char*, bool> times[] = {{"02:00", true}, {"23:59", true}, {"24:00", false},
                                                  {"+2:00", false}, {"-2:00", false}, {"2:00x", false}};
    for (const auto& [time, ok] : times) {
        // Starts each case without a file, so the content afterwards is exactly what this request
        // stored.
        fs::remove(sntp_config);
        const std::string sent = std::string("set sntp others last 3 0 ") + time + " last 10 0 03:00";
        EXPECT_EQ(request(sent), ok ? "SUCCESS" : "ERROR") << sent;
        // A refused start time leaves out its own line only; the end of the rule, sent in the same
        // request, is stored in full.
        EXPECT_EQ(read_file(sntp_config),
                  "start-ordinal=last\nstart-month=3\nstart-weekday=0\n" + (ok ? "start-time=" + std::string(time) + "\n" : "") +
                      "end-ordinal=last\nend-month=10\nend-weekday=0\nend-time=03:00\n")
            << sent;
    }
}

TEST(Sntp, StatusSwitchesTheProcessLineAndStoresTheState) {
    daemon_process daemon;
    // A line of another process, which has to survive both the adding and the removing of the
    // client's line.
    write_file(process_status, "DHCP_SERVER\n");
    EXPECT_EQ(request("get sntp status"), "");
    EXPECT_EQ(request("set sntp status enable"), "SUCCESS");
    EXPECT_EQ(read_file(process_status), "DHCP_SERVER\nSNTP_CLIENT\n");
    EXPECT_EQ(request("get sntp status"), "checked");
    // The short form "dis" is accepted and stored as the full word "disable". "on", tried below,
    // is refused and leaves the process list alone.
    EXPECT_EQ(request("set sntp status dis"), "SUCCESS");
    EXPECT_EQ(read_file(process_status), "DHCP_SERVER\n");
    EXPECT_EQ(read_file(sntp_config), "sntp-status=disable\n");
    EXPECT_EQ(request("set sntp status on"), "ERROR");
    EXPECT_EQ(read_file(process_status), "DHCP_SERVER\n");
    // The switch never starts or stops the client itself.
    EXPECT_FALSE(fs::exists("/var/standin/msntp_init.calls"));
}

TEST(Sntp, RestartRunsTheStartScriptOnlyForEnableAndDisable) {
    daemon_process daemon;
    EXPECT_EQ(request("set sntp restart enable"), "SUCCESS");
    EXPECT_EQ(request("set sntp restart restart"), "SUCCESS");
    EXPECT_EQ(request("set sntp restart disable"), "SUCCESS");
    // Two lines for three requests: enable runs the script with "restart" and disable runs it with
    // "stop", while the word "restart" itself is answered with SUCCESS and runs nothing.
    EXPECT_EQ(read_file("/var/standin/msntp_init.calls"), "restart\nstop\n");
}

TEST(Sntp, TimeLinePrintsTheStoredZoneOrUtc) {
    daemon_process daemon;
    // Only the shape of the line is checked, as the clock moves on. A day below 10 is padded with
    // a space, and without a stored zone the line says UTC.
    const std::regex utc_line(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d UTC \d{4}\n)");
    EXPECT_TRUE(std::regex_match(request("get sntp time"), utc_line)) << request("get sntp time");
    // A stored zone is printed as it stands, a '%' in it included.
    write_file(sntp_config, "time-zone=%Y%\n");
    const std::regex zone_line(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d %Y% \d{4}\n)");
    EXPECT_TRUE(std::regex_match(request("get sntp time"), zone_line)) << request("get sntp time");
}

}  // namespace

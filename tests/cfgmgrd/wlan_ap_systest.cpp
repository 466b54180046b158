// The WLAN access point's radio, security and station-list settings through the configuration
// channel: /bin/cfgmgrd of a WLAN model in a sandbox of its own, the two settings files read
// back, the WLAN script a recording stand-in that runs in the background.
#include "support/config_channel.h"

#include "common/text_lines.h"
#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using namespace cfgtest;

// Values in this file carry a backslash ahead of characters such as $ and ;, while typed_file
// keeps them as they were sent. The tests therefore look up the same setting in both files and
// expect different text.
const std::string driver_file = "/var/config/wifi_ap_config";
const std::string typed_file = "/var/config/wifi_ot_acl_config";
// An empty station block: the opening marker directly followed by the end marker. Tests compare it
// with the end of the typed file, so a key appended after it would be noticed.
const std::string block = "#WLAN ACL Config\n#WLAN EOF\n";

// The settings files are in place before the daemon starts. typed_keys has to end in a line break,
// because the station block is joined directly to it. The caller holds the returned pointer for as
// long as it sends requests.
std::unique_ptr<daemon_process> wlan_daemon(const std::string& typed_keys = "SSID=old\naclstatus=disable\naclaction=Allow\n") {
    write_file("/var/config/model-number", "476-N2-JV\n");
    write_file(driver_file, "SSID=old\nAccessPolicy=0\nAccessControlList=\"\"\n");
    write_file(typed_file, typed_keys + block);
    auto daemon = std::make_unique<daemon_process>();
    // Forgets the calls recorded while the daemon started, so that the run counts of a test begin
    // at zero.
    forget_calls();
    return daemon;
}

std::string stored(const std::string& path, const std::string& key) {
    for (const std::string& line : split_lines(read_file(path))) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "<none>";
}

int script_runs() {
    const std::string text = calls("setting_wlan_parameters");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The WLAN script ran this often in all; it is started in the background, so its record may
// come after the reply.
void expect_script_runs(int runs) {
    // Waiting for "at least" lets a surplus run end the wait at once and fail the comparison
    // below; waiting for equality would use up the whole limit first. The count is a total, so a
    // surplus run recorded late still shows in the next call.
    polling::wait_until([&] { return script_runs() >= runs; }, 30);
    EXPECT_EQ(script_runs(), runs);
}

// The structure starts zeroed, so a failed stat gives mode 0, which no expectation here accepts.
// The mask drops the file type bits.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(WlanAp, BasicSettingsStoreTypedAndEscapedValues) {
    struct row {
        const char* request_words;  // after "set wifi basic-conf"
        const char* typed_ssid;
        const char* driver_ssid;
        const char* hide;
        const char* mode;
        const char* rate;
        const char* country;
        const char* channel;
    };
    // The first row traced: "e" hides the SSID, so HideSSID becomes 1; 802.11g becomes
    // WirelessMode 2 with BasicRate 351; the $ gains a backslash in the driver file only; 5 goes
    // to CountryRegion and 11 to Channel. The hide word may be shortened, as "e", "en" and "d"
    // show.
    const row rows[] = {
        {"my$net e 802.11g 5 11", "my$net", "my\\$net", "1", "2", "351", "5", "11"},
        {"a&(b)|c;'<d>` disable 802.11b 1 6", "a&(b)|c;'<d>`", "a\\&\\(b\\)\\|c\\;\\'\\<d\\>\\`", "0", "1", "3", "1", "6"},
        {"back\\slash d 802.11b+g NULL NULL", "back\\slash", "back\\\\slash", "0", "0", "15", "<none>", "<none>"},
        // NULL leaves a value alone, and so does an unknown mode.
        {"NULL en 802.11n NULL NULL", "old", "old", "1", "<none>", "<none>", "<none>", "<none>"},
    };
    auto daemon = wlan_daemon();
    for (const row& r : rows) {
        // Both files are reset for each row. Otherwise a Channel or BasicRate left by an earlier
        // row would hide that the NULL row writes neither.
        write_file(driver_file, "SSID=old\n");
        write_file(typed_file, "SSID=old\naclaction=Allow\n" + block);
        const std::string sent = std::string("set wifi basic-conf ") + r.request_words;
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
        EXPECT_EQ(stored(typed_file, "SSID"), r.typed_ssid) << sent;
        EXPECT_EQ(stored(driver_file, "SSID"), r.driver_ssid) << sent;
        EXPECT_EQ(stored(driver_file, "HideSSID"), r.hide) << sent;
        EXPECT_EQ(stored(driver_file, "WirelessMode"), r.mode) << sent;
        EXPECT_EQ(stored(driver_file, "BasicRate"), r.rate) << sent;
        // The country goes to the typed file, the channel to the driver file, although one request
        // sets both.
        EXPECT_EQ(stored(typed_file, "CountryRegion"), r.country) << sent;
        EXPECT_EQ(stored(driver_file, "Channel"), r.channel) << sent;
        // New keys of the typed file stay ahead of the station block.
        EXPECT_TRUE(read_file(typed_file).ends_with(block)) << sent;
    }
    // The journal keeps the last setting, to be replayed after an upgrade.
    EXPECT_EQ(journal_text(), "set wifi basic-conf NULL en 802.11n NULL NULL\n");
    // A hide word of neither switch refuses the request before anything is stored.
    EXPECT_EQ(request("set wifi basic-conf new maybe 802.11g 5 11"), "ERROR");
    // The SSID is still the one of the last row, whose NULL left "old" in place.
    EXPECT_EQ(stored(typed_file, "SSID"), "old");
    // The channel word is missing here: a value to be left alone must be sent as NULL and can't
    // simply be dropped.
    EXPECT_EQ(request("set wifi basic-conf new e 802.11g 5"), "ERROR");
    // The basic settings wait for the next run of the WLAN script.
    EXPECT_EQ(request("set wifi apply-acllist x"), "SUCCESS");
    // Neither file holds an access policy after the last row's reset, so apply-acllist answers
    // SUCCESS without starting the script, and none of the basic-conf requests started it either.
    EXPECT_EQ(script_runs(), 0);
}

TEST(WlanAp, ReadsTheBasicSettingsAsThePagesShowThem) {
    // The two files spell the SSID differently, my$net here and my\$net in the driver file, so the
    // reply shows which one is read.
    auto daemon = wlan_daemon("SSID=my$net\nCountryRegion=5\naclaction=Allow\n");
    write_file(driver_file, "SSID=my\\$net\nHideSSID=1\nWirelessMode=2\nChannel=11\n"
                            "wifi-ind-subnet=enable\nwifi-ipaddr=10.9.0.1\nKey1=secret\n");
    struct row {
        const char* request_text;
        const char* reply;
    };
    // Stored numbers come back as words: HideSSID 1 as "checked", WirelessMode 2 as "802.11g".
    // Key1 is in the file but is answered like wifi-subnet, which isn't, with a single blank. A
    // surplus word after the key refuses the request.
    const row rows[] = {
        {"get wifi basic-conf SSID", "my$net"},
        {"get wifi basic-conf HideSSID", "checked"},
        {"get wifi basic-conf WirelessMode", "802.11g"},
        {"get wifi basic-conf CountryRegion", "5"},
        {"get wifi basic-conf Channel", "11"},
        {"get wifi basic-conf Key1", " "},
        {"get wifi independent-sub wifi-ind-subnet", "checked"},
        {"get wifi independent-sub wifi-ipaddr", "10.9.0.1"},
        {"get wifi independent-sub wifi-subnet", " "},
        {"get wifi basic-conf SSID extra", "ERROR"},
    };
    for (const row& r : rows) EXPECT_EQ(request(r.request_text), r.reply) << r.request_text;
    // Now the switches are off, and 7 is a mode without a name.
    write_file(driver_file, "HideSSID=0\nWirelessMode=7\nwifi-ind-subnet=disable\n");
    // Without the typed file the SSID is answered like any value that isn't set, not as an error.
    fs::remove(typed_file);
    // Two kinds of "nothing" must stay apart: a switch that is off answers an empty string, a
    // value that is missing or has no name answers one blank.
    for (const row& r : {row{"get wifi basic-conf SSID", " "}, row{"get wifi basic-conf HideSSID", ""},
                         row{"get wifi basic-conf WirelessMode", " "}, row{"get wifi basic-conf Channel", " "},
                         row{"get wifi independent-sub wifi-ind-subnet", ""}}) {
        EXPECT_EQ(request(r.request_text), r.reply) << r.request_text;
    }
}

TEST(WlanAp, SecurityModesStoreTheirKeysPrivatelyAndNeverAnswerThem) {
    struct row {
        const char* request_words;  // after "set wifi security"
        std::vector<std::pair<std::string, std::string>> driver;
        std::vector<std::pair<std::string, std::string>> typed;
    };
    const row rows[] = {
        {"DISABLE", {{"EncrypType", "NONE"}, {"AuthMode", "OPEN"}}, {{"ap-security", "DISABLE"}}},
        {"WEP SHARED 64ascii ab;c$ 3",
         {{"EncrypType", "WEP"}, {"AuthMode", "SHARED"}, {"DefaultKeyID", "3"}, {"Key3", "ab\\;c\\$"}},
         {{"ap-security", "WEP"}, {"wep-auth-method", "SHARED"}, {"wep-encrypt", "64ascii"}, {"Key2", "ab;c$"},
          {"wep-keyid", "3"}}},
        {"WEP OPEN 128num 0123456789abcdef0123456789 1",
         {{"AuthMode", "OPEN"}, {"DefaultKeyID", "1"}, {"Key1", "0123456789abcdef0123456789"}},
         {{"Key3", "0123456789abcdef0123456789"}, {"wep-keyid", "1"}}},
        {"WPAPSK TKIP pass;phrase1", {{"AuthMode", "WPAPSK"}, {"DefaultKeyID", "2"}, {"EncrypType", "TKIP"}, {"WPAPSK", "pass\\;phrase1"}},
         {{"ap-security", "WPAPSK"}, {"wpapsk-encrypt", "TKIP"}, {"wpapsk-key", "pass;phrase1"}}},
        {"WPA2PSK AES phrase2 10", {{"AuthMode", "WPA2PSK"}, {"EncrypType", "AES"}, {"WPAPSK", "phrase2"}, {"PMKCachePeriod", "10"}},
         {{"wpa2psk-encrypt", "AES"}, {"wpa2psk-key", "phrase2"}, {"wpa2psk-idle", "10"}}},
        {"WPA2PSK TIME 3600", {{"RekeyMethod", "TIME"}, {"RekeyInterval", "3600"}},
         {{"wpa2psk-rekey-status", "TIME"}, {"wpa2psk-rekey-time", "3600"}}},
        {"WPAPSK PKT 500", {{"RekeyMethod", "PKT"}, {"RekeyInterval", "500"}},
         {{"wpapsk-rekey-status", "PKT"}, {"wpapsk-rekey-pkt", "500"}}},
        {"WPAPSK NONE", {{"RekeyMethod", "NONE"}}, {{"wpapsk-rekey-status", "NONE"}}},
    };
    auto daemon = wlan_daemon();
    chmod(driver_file.c_str(), 0644);
    chmod(typed_file.c_str(), 0644);
    int runs = 0;
    for (const row& r : rows) {
        const std::string sent = std::string("set wifi security ") + r.request_words;
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
        expect_script_runs(++runs);
        for (const auto& [key, value] : r.driver) EXPECT_EQ(stored(driver_file, key), value) << sent << " " << key;
        for (const auto& [key, value] : r.typed) EXPECT_EQ(stored(typed_file, key), value) << sent << " " << key;
    }
    EXPECT_EQ(mode_of(driver_file), 0600u);
    EXPECT_EQ(mode_of(typed_file), 0600u);
    EXPECT_TRUE(read_file(typed_file).ends_with(block));

    // A "NULL" key keeps the stored one: the pages never have it to send back.
    EXPECT_EQ(request("set wifi security WPAPSK AES NULL"), "SUCCESS");
    EXPECT_EQ(stored(typed_file, "wpapsk-key"), "pass;phrase1");
    EXPECT_EQ(stored(driver_file, "WPAPSK"), "pass\\;phrase1");
    EXPECT_EQ(request("set wifi security WEP SHARED 64ascii NULL 4"), "SUCCESS");
    EXPECT_EQ(stored(driver_file, "Key4"), "ab\\;c\\$");
    runs += 2;

    for (const char* refused : {"set wifi security WEP OPEN 64num 12345 5", "set wifi security WEP OPEN NULL 12345 1",
                                "set wifi security WEP OPEN 256num 12345 1", "set wifi security WEP OPEN 64num 12345",
                                "set wifi security WPAPSK RC4 key", "set wifi security WPA2PSK AES key",
                                "set wifi security WPAPSK TIME", "set wifi security DISABLE now", "set wifi security WPA3 AES k",
                                "del wifi security DISABLE"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    EXPECT_EQ(stored(driver_file, "DefaultKeyID"), "4");

    for (const char* key : {"Key1", "Key2", "Key3", "Key4", "wep-key", "wpapsk-key", "wpa2psk-key", "nosuch"})
        EXPECT_EQ(request(std::string("get wifi security ") + key), "") << key;
    EXPECT_EQ(request("get wifi security ap-security"), "WEP");
    EXPECT_EQ(request("get wifi security wep-encrypt"), "64ascii");
    EXPECT_EQ(request("get wifi security wpa2psk-idle"), "10");
    EXPECT_EQ(request("get wifi security wpapsk-rekey-status NONE"), "checked");
    EXPECT_EQ(request("get wifi security wpapsk-rekey-status TIME"), "");
    EXPECT_EQ(request("get wifi security wpa2psk-rekey-status TIME"), "checked");
    // Security settings are kept by their files, never journaled: the journal holds no key.
    EXPECT_EQ(journal_text().find("security"), std::string::npos);
    expect_script_runs(runs);
}

TEST(WlanAp, AccessPolicyReachesTheRadioAndTheStationListWaits) {
    auto daemon = wlan_daemon();
    // The two words become one number for the radio, enable with Reject giving AccessPolicy 2,
    // while the typed file keeps them as two keys.
    EXPECT_EQ(request("set wifi acl-config enable Reject"), "SUCCESS");
    expect_script_runs(1);
    EXPECT_EQ(stored(driver_file, "AccessPolicy"), "2");
    EXPECT_EQ(stored(typed_file, "aclstatus"), "enable");
    EXPECT_EQ(request("get wifi acl-config aclstatus"), "checked");
    EXPECT_EQ(request("get wifi acl-config aclaction"), "Reject");

    EXPECT_EQ(request("set wifi acl-list laptop 00:11:22:33:44:55"), "SUCCESS");
    EXPECT_EQ(request("set wifi acl-list phone 66:77:88:99:aa:bb"), "SUCCESS");
    // Either half is enough for a duplicate: this request repeats only laptop's address, the next
    // one only phone's name.
    EXPECT_EQ(request("set wifi acl-list tablet 00:11:22:33:44:55"), "ERROR:Device Name or MAC Address is already present");
    EXPECT_EQ(request("set wifi acl-list phone cc:cc:cc:cc:cc:cc"), "ERROR:Device Name or MAC Address is already present");
    // The whole file is compared, so the stations must stand between the markers in the order they
    // were added, and the refused ones must have left nothing.
    EXPECT_EQ(read_file(typed_file), "SSID=old\naclstatus=enable\naclaction=Reject\n#WLAN ACL Config\n"
                                     "laptop 00:11:22:33:44:55\nphone 66:77:88:99:aa:bb\n#WLAN EOF\n");
    // The driver file gets the addresses alone, joined by ";" inside one pair of quotes; the names
    // stay in the typed file.
    EXPECT_EQ(stored(driver_file, "AccessControlList"), "\"00:11:22:33:44:55;66:77:88:99:aa:bb\"");

    // An edit names the old pair and then the new one. The new name belongs to another station, so
    // it is refused; the next edit, with a free name and address, replaces the row in its place.
    EXPECT_EQ(request("edit wifi acl-list phone 66:77:88:99:aa:bb laptop 12:12:12:12:12:12"),
              "ERROR:Device Name or MAC Address is already present");
    EXPECT_EQ(request("edit wifi acl-list phone 66:77:88:99:aa:bb phone2 66:77:88:99:aa:bc"), "SUCCESS");
    EXPECT_EQ(stored(driver_file, "AccessControlList"), "\"00:11:22:33:44:55;66:77:88:99:aa:bc\"");
    EXPECT_EQ(request("del wifi acl-list laptop 00:11:22:33:44:55"), "SUCCESS");
    EXPECT_EQ(request("del wifi acl-list phone2 66:77:88:99:aa:bc"), "SUCCESS");
    // An empty list is still written as a pair of quotes, as it was before the first station.
    EXPECT_EQ(stored(driver_file, "AccessControlList"), "\"\"");
    EXPECT_EQ(read_file(typed_file), "SSID=old\naclstatus=enable\naclaction=Reject\n" + block);
    // Among these, NULL can't be a station's name, an address can't contain the ";" that separates
    // the driver's list, and the words are matched exactly: "on" is no switch and "allow" is not
    // Allow.
    for (const char* refused : {"set wifi acl-list NULL 00:11:22:33:44:55", "set wifi acl-list x 00:11;22", "set wifi acl-list x",
                                "edit wifi acl-list a b NULL d", "set wifi acl-config on Allow", "set wifi acl-config enable allow",
                                "get wifi acl-config", "set wifi nosuch x"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    // Station edits wait for the next run of the script, which only an active policy starts.
    EXPECT_EQ(request("set wifi apply-acllist x"), "SUCCESS");
    // One run from the policy and one from this apply request; the accepted and refused station
    // edits in between added none.
    expect_script_runs(2);
    EXPECT_EQ(request("set wifi acl-config disable Allow"), "SUCCESS");
    // Switching the policy off starts the script too, since the radio has to learn of it.
    expect_script_runs(3);
    EXPECT_EQ(stored(driver_file, "AccessPolicy"), "0");
    EXPECT_EQ(request("get wifi acl-config aclstatus"), "");
    EXPECT_EQ(request("set wifi apply-acllist x"), "SUCCESS");
    EXPECT_EQ(request("set wifi acl-config disable Allow"), "SUCCESS");
    // One more than before, although two requests were sent: apply-acllist started nothing with
    // the policy off, while acl-config ran the script even though its words changed nothing.
    expect_script_runs(4);
}

TEST(WlanAp, SettingsStoredOnTheFactoryFileLeaveTheStationListWhole) {
    write_file("/var/config/model-number", "476-N2-JV\n");
    daemon_process daemon;
    for (const char* setting : {"set wifi basic-conf home e 802.11g 5 11", "set wifi security WEP SHARED 64ascii abcde 1",
                                "set wifi security WPA2PSK AES phrase2 10", "set wifi acl-config enable Allow"})
        ASSERT_EQ(request(setting), "SUCCESS") << setting;
    for (int i = 0; i < 19; ++i) {
        const std::string add = "set wifi acl-list s" + std::to_string(i) + " 00:00:00:00:00:" + std::to_string(10 + i);
        EXPECT_EQ(request(add), "SUCCESS") << add;
    }
    EXPECT_EQ(request("set wifi acl-list more 00:00:00:00:01:00"), "ERROR:Maximum Allowed Access Control List is 20");
    // Every key line stands before the policy line, the stations after it.
    const std::string text = read_file(typed_file);
    EXPECT_TRUE(text.find("\naclaction=Allow\n#WLAN ACL Config\ns0 ") != std::string::npos) << text;
}

TEST(WlanAp, StationListHoldsTwentyLinesAfterThePolicy) {
    std::string stations;
    // Addresses end in 10 for s0 up to 28 for s18: decimal numbers that also read as two hex
    // digits, each different, so no request fails as a duplicate by accident.
    for (int i = 0; i < 19; ++i) stations += "s" + std::to_string(i) + " 00:00:00:00:00:" + std::to_string(10 + i) + "\n";
    auto daemon = wlan_daemon();
    write_file(typed_file, "aclaction=Allow\n#WLAN ACL Config\n" + stations + "#WLAN EOF\n");
    // Refused with 19 stations, not 20: the opening marker and the stations together already make
    // 20 lines after aclaction. With one station deleted, the same request succeeds.
    EXPECT_EQ(request("set wifi acl-list more 00:00:00:00:01:00"), "ERROR:Maximum Allowed Access Control List is 20");
    EXPECT_EQ(request("del wifi acl-list s0 00:00:00:00:00:10"), "SUCCESS");
    EXPECT_EQ(request("set wifi acl-list more 00:00:00:00:01:00"), "SUCCESS");
    // The new station goes behind the last one and ahead of the end marker.
    EXPECT_TRUE(read_file(typed_file).ends_with("s18 00:00:00:00:00:28\nmore 00:00:00:00:01:00\n#WLAN EOF\n"));
    // Without a station block there is nowhere to add a station.
    write_file(typed_file, "aclaction=Allow\n");
    EXPECT_EQ(request("set wifi acl-list more 00:00:00:00:01:00"), "ERROR");
    EXPECT_EQ(read_file(typed_file), "aclaction=Allow\n");
}

}  // namespace

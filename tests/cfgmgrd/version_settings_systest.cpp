// Firmware version, WAN2 visibility, the redundancy switch and the dial-backup line speed through
// the configuration channel: /bin/cfgmgrd in a sandbox of its own.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace cfgtest;

// ask_daemon waits for the port first, so a test may send right after constructing daemon_process.
std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// Replies are compared as whole strings, so even a change of spacing in the style text fails the
// test.
const std::string shown = "visibility:visible; left:0; top:0; position:relative; z-index:0";
const std::string hidden = "visibility:hidden; left:0; top:0; position:absolute; z-index:-1";

TEST(Version, AnswersTheWordAfterTheLabel) {
    daemon_process daemon;
    struct version_case {
        std::optional<std::string> file;  // none: no version file
        std::string reply;
    };
    // The first matching line wins, and its value ends at the next blank: "2.4.1 build 17 (beta)"
    // gives 2.4.1. The 20-character value comes back as its first 15. The label must start the
    // line in this exact case, so "version" and " Version" give an empty reply, as does a missing
    // file.
    const version_case cases[] = {
        {"Model : QX476\nVersion : 2.4.1 build 17 (beta)\nVersion : 9.9\n", "2.4.1"},
        {"Version :\t3.0\n", "3.0"},
        {"Version :   3.1-rc2\n", "3.1-rc2"},
        {"Version : 1234567890abcdefghij\n", "1234567890abcde"},
        {"Version : 5.0", "5.0"},
        {"version : 1.0\n Version : 1.1\nRelease : 2\n", ""},
        {"Version :\n", ""},
        {std::nullopt, ""},
    };
    // One daemon serves all rows while the file changes under it, so an answer kept from an
    // earlier request would fail.
    for (const version_case& c : cases) {
        if (c.file) {
            write_file("/var/config/version", *c.file);
        } else {
            fs::remove("/var/config/version");
        }
        EXPECT_EQ(request("get version"), c.reply) << c.file.value_or("(no file)");
    }
    // A readable version is put back first, so that the empty reply below comes from the verb and
    // not from the missing file of the last row.
    write_file("/var/config/version", "Version : 2.4.1\n");
    EXPECT_EQ(request("set version x"), "");
    EXPECT_EQ(read_file("/var/config/buildrun"), "");
}

TEST(Wan2Visibility, FollowsTheModelNumberOfEveryCall) {
    daemon_process daemon;
    struct visibility_case {
        std::string model;
        std::string request;
        std::string reply;
    };
    // On 476-N2 the plain request shows WAN2 and a final ppp_dbk turns the answer round; on
    // 472-N1-GK-JZ both are reversed. The word counts only when nothing follows it: "ppp_dbk x"
    // gets the plain answer. The set verb gets an empty reply.
    const visibility_case cases[] = {
        {"476-N2\n", "get wan2 visibility", shown},
        {"476-N2\n", "get wan2 visibility ppp_dbk", hidden},
        {"476-N2\n", "get wan2 visibility wan2", shown},
        {"476-N2\n", "get wan2 visibility ppp_dbk x", shown},
        {"472-N1-GK-JZ\n", "get wan2 visibility", hidden},
        {"472-N1-GK-JZ\n", "get wan2 visibility ppp_dbk", shown},
        {"476-N2\n", "set wan2 visibility ppp_dbk", ""},
    };
    for (const visibility_case& c : cases) {
        write_file("/var/config/model-number", c.model);
        EXPECT_EQ(request(c.request), c.reply) << c.model << c.request;
    }
}

TEST(Redundancy, StoresOnlyEnableAndDisable) {
    daemon_process daemon;
    // The steps share one file, so their order matters: each expects what the earlier ones left.
    // The get with "enable" must leave the 0 stored by the disable before it, and the set without
    // a value answers SUCCESS but also changes nothing.
    const std::pair<const char*, const char*> steps[] = {
        {"set redundancy status enable", "redundancy=1\n"},
        {"set redundancy status Enable", "redundancy=1\n"},
        {"set redundancy status disable", "redundancy=0\n"},
        {"get redundancy status enable", "redundancy=0\n"},
        {"set redundancy status", "redundancy=0\n"},
    };
    for (const auto& [sent, file] : steps) {
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
        EXPECT_EQ(read_file("/var/config/duplicates"), file) << sent;
    }
}

TEST(BaudRate, ChangesTheDialBackupSpeedOnTheNamedBootLoaderModelsOnly) {
    const std::string options = "/dev/ttyS1\n115200\nlock\n";
    const std::string conf = "status=enable\nbaudrate=115200\n";
    struct baud_case {
        std::optional<std::string> bootloader;  // none: the tool knows no model
        std::string conf;                      // pppdbk_conf before the request
        std::string request;
        std::string reply;
        std::string conf_after, options_after;
    };
    // QX474-J, QX474-L and their -JQ forms take the new speed; plain QX474, -J-JV and an unknown
    // model answer SUCCESS yet leave both files alone. When pppdbk_conf has no baudrate line, one
    // is added there while the options file keeps 115200. A missing or non-numeric speed is an
    // ERROR on a model that takes the change.
    const baud_case cases[] = {
        {"QX474-J", conf, "set pppdbk baudrate 57600", "SUCCESS", "status=enable\nbaudrate=57600\n",
         "/dev/ttyS1\n57600\nlock\n"},
        {"QX474-L-JQ", conf, "set pppdbk baudrate 9600", "SUCCESS", "status=enable\nbaudrate=9600\n",
         "/dev/ttyS1\n9600\nlock\n"},
        {"QX474-J-JQ", "status=enable\n", "set pppdbk baudrate 57600", "SUCCESS",
         "status=enable\nbaudrate=57600\n", options},
        {"QX474-L", conf, "set pppdbk baudrate noauth", "ERROR", conf, options},
        {"QX474-L", conf, "set pppdbk baudrate", "ERROR", conf, options},
        {"QX474-L", conf, "get pppdbk baudrate 57600", "SUCCESS", conf, options},
        {"QX474", conf, "set pppdbk baudrate 57600", "SUCCESS", conf, options},
        {"QX474-J-JV", conf, "set pppdbk baudrate 57600", "SUCCESS", conf, options},
        {std::nullopt, conf, "set pppdbk baudrate 57600", "SUCCESS", conf, options},
    };
    daemon_process daemon;
    for (const baud_case& c : cases) {
        const std::string label = c.bootloader.value_or("AUTO") + ": " + c.request;
        if (c.bootloader) {
            write_file("/var/standin/settings/bootloader_model_number", *c.bootloader + "\n");
        } else {
            fs::remove("/var/standin/settings/bootloader_model_number");
        }
        // Both files are reset for each row, or the 57600 written by the first would carry over
        // into the next.
        write_file("/var/config/pppdbk_conf", c.conf);
        write_file("/var/config/options-pppdbk", options);
        EXPECT_EQ(request(c.request), c.reply) << label;
        EXPECT_EQ(read_file("/var/config/pppdbk_conf"), c.conf_after) << label;
        EXPECT_EQ(read_file("/var/config/options-pppdbk"), c.options_after) << label;
    }
}

}  // namespace

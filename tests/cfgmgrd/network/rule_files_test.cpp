// Row operations on rule files, on files of a scratch directory.
#include "cfgmgrd/network/rule_files.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A word array that stays alive for the call.
struct words {
    std::vector<std::string> text;
    // These point into the strings of text, so a copy of the struct would still point at the
    // strings of the original. Use it in place and do not change text after construction.
    std::vector<const char*> ptrs;
    words(std::initializer_list<const char*> list) : text(list.begin(), list.end()) {
        // The pointers are taken only once text is complete, because a growing vector could move
        // its strings and leave them dangling.
        for (const std::string& t : text) ptrs.push_back(t.c_str());
    }
    int count() const { return static_cast<int>(ptrs.size()); }
    const char* const* data() const { return ptrs.data(); }
};

TEST(RuleFiles, CheckFindsRowsByPrefixAndTreatsAMissingFileAsAbsent) {
    scratch_dir dir;
    const std::string path = dir.write("packetfilt", "net1 svcX net2 ACCEPT\nnet3 svc net4 DROP\n");
    words prefix{"net1", "svc"};
    // The row is compared as text, not word by word: "net1 svc" matches the row that begins "net1
    // svcX". A result of 0 means the row is there, 1 that it is not, and 10 that there is no file.
    words whole{"net3", "svc", "net4", "DROP"};
    words other{"net3", "svc", "net4", "ACCEPT"};
    EXPECT_EQ(check_rule_line(path, prefix.count(), prefix.data(), "set"), 0);
    EXPECT_EQ(check_rule_line(path, whole.count(), whole.data(), "set"), 0);
    EXPECT_EQ(check_rule_line(path, other.count(), other.data(), "set"), 1);
    EXPECT_EQ(check_rule_line(dir.path("none"), whole.count(), whole.data(), "set"), 10);
    EXPECT_EQ(scratch_dir::read(path), "net1 svcX net2 ACCEPT\nnet3 svc net4 DROP\n");
}

TEST(RuleFiles, CheckWeighsHostsAgainstListedNetworks) {
    scratch_dir dir;
    const std::string list = "10.2.0.0 255.255.255.0\n10.1.1.0 255.255.255.0\n";
    const std::string path = dir.write("allowed", list);
    words host{"10.1.1.5", "255.255.255.255"};
    // A host inside the second row's network: refused for set, and for edit the row goes.
    EXPECT_EQ(check_rule_line(path, host.count(), host.data(), "set"), 0);
    EXPECT_EQ(scratch_dir::read(path), list);
    EXPECT_EQ(check_rule_line(path, host.count(), host.data(), "edit"), 1);
    EXPECT_EQ(scratch_dir::read(path), "10.2.0.0 255.255.255.0\n");
    // Inside the first row's network edit refuses as well.
    EXPECT_EQ(check_rule_line(path, 2, words{"10.2.0.9", "255.255.255.255"}.data(), "edit"), 0);

    // A new network drops the hosts it covers.
    dir.write("allowed", "10.3.0.7 255.255.255.255\n10.4.0.7 255.255.255.255\n");
    words network{"10.3.0.0", "255.255.0.0"};
    EXPECT_EQ(check_rule_line(path, network.count(), network.data(), "set"), 1);
    EXPECT_EQ(scratch_dir::read(path), "10.4.0.7 255.255.255.255\n");
}

TEST(RuleFiles, AppendReplaceAndDeleteRows) {
    scratch_dir dir;
    const std::string path = dir.path("dnat");
    words row1{"a", "b", "c"};
    words row2{"d", "e", "f"};
    EXPECT_EQ(append_rule_line(path, row1.count(), row1.data()), 0);
    EXPECT_EQ(append_rule_line(path, row2.count(), row2.data()), 0);
    // Appending does not look for duplicates; a caller that wants rows to be unique has to check
    // first.
    EXPECT_EQ(append_rule_line(path, row1.count(), row1.data()), 0);
    EXPECT_EQ(scratch_dir::read(path), "a b c\nd e f\na b c\n");

    words edit{"a", "b", "c", "x", "y", "z"};
    // The first half of the words is the old row and the second half the new one. Both copies of
    // "a b c" are replaced, so the 3 returned is not the number of changed rows.
    EXPECT_EQ(replace_rule_line(path, edit.count(), edit.data()), 3);
    EXPECT_EQ(scratch_dir::read(path), "x y z\nd e f\nx y z\n");
    words absent{"q", "r", "s", "t"};
    // When the old row is not found the new one is added at the end, and the result is 0, not an
    // error.
    EXPECT_EQ(replace_rule_line(path, absent.count(), absent.data()), 0);
    EXPECT_EQ(scratch_dir::read(path), "x y z\nd e f\nx y z\ns t\n");

    words prefix{"x", "y"};
    // Two of the three words are enough to delete, and every row that begins with them goes, so a
    // short prefix can remove more than one row.
    EXPECT_EQ(delete_rule_line(path, prefix.count(), prefix.data()), 0);
    EXPECT_EQ(scratch_dir::read(path), "d e f\ns t\n");

    // A last row without its newline stays a row of its own.
    dir.write("masq", "LAN eth0");
    EXPECT_EQ(append_rule_line(dir.path("masq"), 2, words{"WLAN", "eth1"}.data()), 0);
    EXPECT_EQ(scratch_dir::read(dir.path("masq")), "LAN eth0\nWLAN eth1\n");

    const std::string missing = dir.path("missing");
    EXPECT_EQ(replace_rule_line(missing, edit.count(), edit.data()), 10);
    EXPECT_EQ(delete_rule_line(missing, prefix.count(), prefix.data()), 10);
    EXPECT_EQ(move_rule_line(missing, row1.count(), row1.data(), 1, 2), 10);
    // The three calls that need an existing row report 10 and must not create the file, unlike
    // append, which starts a new one.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(RuleFiles, MoveTakesTheRowByItsTextToItsNewPlace) {
    const struct {
        // Places count from 1 and name the position in the finished file. For 2 to 4, taking out
        // r2 leaves r1 r3 r4 r5, and putting it back as the fourth row gives r1 r3 r4 r2 r5. A
        // place beyond the end, such as 9, means last.
        int from, to;
        const char* moved;
        const char* result;
    } cases[] = {
        {2, 4, "r2", "r1\nr3\nr4\nr2\nr5\n"},
        {4, 2, "r4", "r1\nr4\nr2\nr3\nr5\n"},
        {2, 9, "r2", "r1\nr3\nr4\nr5\nr2\n"},
        {4, 1, "r4", "r4\nr1\nr2\nr3\nr5\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const std::string path = dir.write("packetfilt", "r1\nr2\nr3\nr4\nr5\n");
        // The row to move is named by the second half of the words. "old" is not in the file and
        // does not stop the move.
        words row{"old", c.moved};
        EXPECT_EQ(move_rule_line(path, row.count(), row.data(), c.from, c.to), 0);
        EXPECT_EQ(scratch_dir::read(path), c.result) << c.from << " to " << c.to;
    }
}

TEST(RuleFiles, NameAndAddressChecks) {
    EXPECT_EQ(name_length_ok("LAN"), 1);
    // Names may have 1 to 31 characters; 32, an empty name and a null pointer are all refused.
    EXPECT_EQ(name_length_ok(std::string(31, 'n').c_str()), 1);
    EXPECT_EQ(name_length_ok(std::string(32, 'n').c_str()), 0);
    EXPECT_EQ(name_length_ok(""), 0);
    EXPECT_EQ(name_length_ok(nullptr), 0);
    // A carriage return inside any word spoils the row.
    EXPECT_EQ(row_words_ok(2, words{"LAN", "x\ry"}.data()), 0);
    EXPECT_EQ(row_words_ok(2, words{"LAN", "WAN1"}.data()), 1);

    for (const char* good : {"10.1.2.3", "223.255.255.254"}) EXPECT_EQ(valid_host_address(good), 1) << good;
    // These cover the first octet above 223, a last octet of 255, a missing octet, trailing text
    // and an octet above 255.
    for (const char* bad : {"224.0.0.1", "10.1.2.255", "10.1.2", "10.1.2.3x", "10.1.256.3"})
        EXPECT_EQ(valid_host_address(bad), 0) << bad;
    for (const char* good : {"255.255.255.255", "255.255.255.0", "128.0.0.0"}) EXPECT_EQ(valid_netmask(good), 1) << good;
    for (const char* bad : {"255.0.255.0", "127.0.0.0", "255.255.255.1", "0.0.0.0"}) EXPECT_EQ(valid_netmask(bad), 0) << bad;
}

}  // namespace

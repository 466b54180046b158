/*
 * Runs two tables of cases over the journal of configuration commands, each case on a fresh
 * buildrun file in a scratch directory. The first hands key words, line words and a mode straight
 * to the rewrite, which replaces or drops the lines whose leading words match the key and appends
 * a line when none does. The second passes a request and a key length, and the mode follows from
 * the verb. Whole files are compared, so the order of lines and the untouched ones count as well.
 */
#include "cfgmgrd/journal.h"

#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace cfgtest;
using words = std::vector<const char*>;

struct rewrite_case {
    const char* label;
    const char* before;  // null: no journal
    // Counts the leading words that form the key, the verb included: 3 covers set, lan and ip.
    // Below 2 nothing is done, and a length beyond the key words is cut to them, so 8 with "set
    // lan" still removes "set lan ip 1".
    int key_length;
    words key_words;
    words line_words;
    // In the cases 0 writes a set, 2 an edit and 3 only removes, which is why the line words may
    // be empty with 3.
    int mode;
    const char* after;  // null: no journal
};

TEST(Journal, RewriteTable) {
    const std::string long_line = "set note " + std::string(3000, 'n') + "\n";
    // The cases keep bare pointers into these strings, so they have to outlive the table.
    const std::string with_long = "set a 1\n" + long_line;
    const std::string with_long_after = with_long + "set b\n";
    const rewrite_case cases[] = {
        {"new key appended", "set a 1\n", 3, {"set", "lan", "ip", "1"}, {"set", "lan", "ip", "1"},
         0, "set a 1\nset lan ip 1\n"},
        {"key ending in ip leaves ipx", "set lan ipx 1\nset lan ip 2\n", 3,
         {"set", "lan", "ip", "3"}, {"set", "lan", "ip", "3"}, 0, "set lan ipx 1\nset lan ip 3\n"},
        {"every line of the key replaced", "set lan ip 1\nset b 2\nset lan ip 3\n", 3,
         {"set", "lan", "ip", "9"}, {"set", "lan", "ip", "9"}, 0,
         "set lan ip 9\nset b 2\nset lan ip 9\n"},
        {"del removes every line of the key", "set lan ip 1\nset b 2\nset lan ip 3\n", 3,
         {"del", "lan", "ip"}, {"del", "lan", "ip"}, 3, "set b 2\n"},
        {"edit is written as set", "set lan ip 1\n", 3, {"edit", "lan", "ip", "5"},
         {"edit", "lan", "ip", "5"}, 2, "set lan ip 5\n"},
        {"name key leaves the longer name", "set ipsec vpn psk a\nset ipsec vpn2 psk b\nset ipsec vpn\n",
         3, {"set", "ipsec", "vpn"}, {}, 3, "set ipsec vpn2 psk b\n"},
        {"key length beyond the key words", "set lan ip 1\nset lanx 2\nset wan 3\n", 8,
         {"set", "lan"}, {}, 3, "set lanx 2\nset wan 3\n"},
        {"key length 1 does nothing", "set lan ip 1\n", 1, {"set", "lan"}, {"set", "lan"}, 0,
         "set lan ip 1\n"},
        {"key length 0 does nothing", "set lan ip 1\n", 0, {"set", "lan"}, {"set", "lan"}, 3,
         "set lan ip 1\n"},
        {"last line without newline", "set a 1", 2, {"set", "b", "2"}, {"set", "b", "2"}, 0,
         "set a 1\nset b 2\n"},
        {"long lines stay whole", with_long.c_str(), 2, {"set", "b"}, {"set", "b"}, 0,
         with_long_after.c_str()},
        {"CR in a word is refused", "set a 1\n", 2, {"set", "b", "2\r"}, {"set", "b", "2\r"}, 0,
         "set a 1\n"},
        {"missing journal is not created", nullptr, 2, {"set", "b"}, {"set", "b"}, 0, nullptr},
    };
    for (const rewrite_case& c : cases) {
        scratch_dir dir;
        std::string path = dir.path("buildrun");
        if (c.before) {
            write_file(path, c.before);
            // Starting from 0644 makes a rewrite visible, since a rewritten journal ends up as
            // 0600 and one left alone keeps its mode.
            chmod(path.c_str(), 0644);
        }
        rewrite_running_config_at(path.c_str(), c.key_length, c.key_words, c.line_words, c.mode);
        if (c.after == nullptr) {
            EXPECT_FALSE(fs::exists(path)) << c.label;
            continue;
        }
        EXPECT_EQ(read_file(path), c.after) << c.label;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        bool rewritten = std::string_view(c.after) != c.before;
        EXPECT_EQ(st.st_mode & 0777, rewritten ? 0600u : 0644u) << c.label;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 1)
            << c.label << ": no temporary file is left";
    }
}

TEST(Journal, RecordFollowsTheVerb) {
    // A short "ed" acts as edit and is written as set, but "s" does not replace the set line: it
    // is appended as typed. Verbs that change nothing still return 1.
    const std::pair<words, const char*> cases[] = {
        {{"set", "lan", "ip", "2"}, "set lan ip 2\nset b 1\n"},
        {{"s", "lan", "ip", "2"}, "set lan ip 1\nset b 1\ns lan ip 2\n"},
        {{"ed", "lan", "ip", "4"}, "set lan ip 4\nset b 1\n"},
        {{"edit", "lan", "ip", "3"}, "set lan ip 3\nset b 1\n"},
        {{"del", "lan", "ip"}, "set b 1\n"},
        {{"get", "lan", "ip", "2"}, "set lan ip 1\nset b 1\n"},
        {{"ge", "lan", "ip", "2"}, "set lan ip 1\nset b 1\n"},
        {{"move", "lan", "ip", "2"}, "set lan ip 1\nset b 1\n"},
    };
    for (const auto& [request, expected] : cases) {
        scratch_dir dir;
        std::string path = dir.path("buildrun");
        write_file(path, "set lan ip 1\nset b 1\n");
        EXPECT_EQ(record_running_config_at(path.c_str(), request, 3), 1);
        EXPECT_EQ(read_file(path), expected) << request[0];
    }
}

}  // namespace

/*
 * Checks how a command semantics file becomes the global command tree, and how requests then find
 * their handler in it. Each case writes a file, loads it and routes requests; the reply "E" plus a
 * number names the table entry reached, numbered by the line that bound it, and "ERROR" means that
 * no handler was found. A new load takes the place of the previous tree, so cases can follow each
 * other without freeing. Other tests cover the key length parsing, fatal lines, the lb_conf reset
 * and random input.
 */
#include "cfgmgrd/semantics_loader.h"

#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <utility>

namespace {

using namespace cfgtest;

class SemanticsLoaderTest : public ::testing::Test {
protected:
    void TearDown() override { free_command_tree(); }

    // Rewrites the same file on each call, so a test can load many texts in turn; lb_conf is reset
    // as part of the load.
    semantics_load_result load(std::string_view text) {
        write_file(semantics, text);
        return load_command_semantics_from(semantics.c_str(), lb_conf.c_str(), table);
    }

    // Declared before the two paths, because their initializers call dir.path() and members are
    // initialized in declaration order.
    scratch_dir dir;
    std::string semantics = dir.path("cmsemantics.conf");
    std::string lb_conf = dir.path("lb_conf");
    entry_table_type table = entry_table();
};

struct routing_case {
    const char* label;
    std::string file;
    std::vector<std::pair<const char*, const char*>> requests;  // request -> reply
};

TEST_F(SemanticsLoaderTest, RoutesRequestsToTheEntryOfTheirLine) {
    // Exactly 255 characters, the longest piece the loader takes at once. Whatever follows is
    // handled as a line of its own: a lone newline then counts as an empty line and ends loading,
    // while "set t <v>, tail" binds the next entry.
    const std::string padded_255 = [] {
        std::string line = "set a <v>, first ";
        line.resize(255, 'x');
        return line;
    }();
    // With a group, the walk goes on through the first alternative and the others wait; once the
    // next word is added, they receive the same children. In "(a/b) (c/d) x <v>", b and d both
    // wait until x is added below c, so "b x" and "a d x" match but "b c x" does not. If the group
    // is the last thing walked, nothing is shared and only the first alternative gets the handler.
    // Lookup takes the first matching sibling in file order and does not try another, so an early
    // "[e]" hides a later "eth0".
    const routing_case cases[] = {
        {"placeholder ends the walk", "set lan ip <addr>, h, 3\n",
         {{"set lan ip 10.0.0.1", "E0"}, {"set lan", "ERROR"}, {"get lan ip 1", "ERROR"}}},
        {"last word is never a node", "get lan ip, h\n",
         {{"get lan ip", "E0"}, {"get lan mask", "E0"}, {"get lan", "E0"}, {"get", "ERROR"}}},
        {"prefix node", "set [eth] mtu <n>, h\nset [eth] speed <s>, h\n",
         {{"set eth2 mtu 1400", "E0"}, {"set eth speed 100", "E1"}, {"set xeth mtu 1", "ERROR"}}},
        {"bracket tail dropped, empty prefix matches all", "set [ab]cd x <v>, h\nget []any y <v>, h\n",
         {{"set abz x 1", "E0"}, {"set abcd y 1", "ERROR"}, {"get whatever y 1", "E1"}}},
        {"group graft", "set (wan1/wan2) status <x>, h\n",
         {{"set wan1 status up", "E0"}, {"set wan2 status up", "E0"}, {"set wan3 status", "ERROR"}}},
        {"graft refused when the first alternative has children",
         "set wan1 mode <m>, h\nset (wan1/wan2) status <x>, h\n",
         {{"set wan1 status up", "E1"}, {"set wan1 mode x", "E0"}, {"set wan2 status up", "ERROR"}}},
        {"graft replaces the other alternative's children",
         "set wan2 mode <m>, h\nset (wan1/wan2) status <x>, h\n",
         {{"set wan2 status up", "E1"}, {"set wan2 mode x", "ERROR"}}},
        {"group ending the walk binds its first alternative", "set (on/off) <v>, h\n",
         {{"set on", "E0"}, {"set off", "ERROR"}}},
        {"earlier prefix sibling shadows", "set [e] <v>, h\nset eth0 <v>, h\n",
         {{"set eth0 1", "E0"}, {"set e", "E0"}}},
        {"no backtracking below the first match", "set [e] x <v>, h\nset eth0 y <v>, h\n",
         {{"set eth0 y 1", "ERROR"}, {"set e1 x 1", "E0"}}},
        {"fallback to the nearest ancestor with a handler",
         "set lan <v>, h\nset lan ip <v>, h\nset wan ip <v>, h\n",
         {{"set lan mask 1", "E0"}, {"set lan ip 1", "E1"}, {"set wan mask 1", "ERROR"},
          {"set wan ip 1", "E2"}}},
        {"comment, then a line without ',' ends loading",
         "# comment, with commas, 5\nno comma\nset x <v>, h\n", {{"set x 1", "ERROR"}}},
        {"empty line ends loading", "set a <v>, h\n\nset b <v>, h\n",
         {{"set a 1", "E0"}, {"set b 1", "ERROR"}}},
        {"later line wins, earlier consumed its entry", "set x <v>, h\nset x <w>, h\n",
         {{"set x 1", "E1"}}},
        {"one-word pattern binds the root only", "set, h\nget x <v>, h\n",
         {{"set", "ERROR"}, {"get x 1", "E1"}}},
        {"case-sensitive names", "set Lan <v>, h\n", {{"set lan 1", "ERROR"}, {"set Lan 1", "E0"}}},
        {"tab is part of a name", "set a\tb <v>, h\n", {{"set a\tb 1", "E0"}, {"set a b 1", "ERROR"}}},
        {"verb group shares one list", "(set/get/del/edit/move) lan <v>, h\nset wan <v>, h\n",
         {{"get wan 1", "E1"}, {"del lan", "E0"}, {"move wan x", "E1"}, {"edit lan 2", "E0"}}},
        {"verb group ending the walk shares nothing", "(set/get) <v>, h\nset wan <v>, h\n",
         {{"set wan 1", "E1"}, {"get wan 1", "ERROR"}, {"set", "E0"}}},
        {"pending alternatives pile up across groups", "(a/b) (c/d) x <v>, h\n",
         {{"a c x 1", "E0"}, {"b x 1", "E0"}, {"a d x 1", "E0"}, {"b c x 1", "ERROR"}}},
        {"ten pending alternatives", "set (a0/a1/a2/a3/a4/a5/a6/a7/a8/a9/a10) x <v>, h\n",
         {{"set a10 x 1", "E0"}, {"set a0 x 1", "E0"}}},
        {"fifteen pattern words", "a b c d e f g h i j k l m n o, h\n", {{"a b c d e f g h i j k l", "ERROR"}}},
        {"nineteen-character names", "set abcdefghijklmnopqr9 <v>, h\nset [implicit_save_perio] <v>, h\n",
         {{"set abcdefghijklmnopqr9 1", "E0"}, {"set implicit_save_period 1", "E1"}}},
        {"255-character line leaves a lone newline piece", padded_255 + "\nset b <v>, h\n",
         {{"set a 1", "E0"}, {"set b 1", "ERROR"}}},
        {"a longer line's tail is a line of its own",
         padded_255 + "set t <v>, tail\nset c <v>, h\n",
         {{"set a 1", "E0"}, {"set t 1", "E1"}, {"set c 1", "E2"}}},
    };
    for (const routing_case& c : cases) {
        // Entry numbers restart at E0 with each load.
        semantics_load_result result = load(c.file);
        ASSERT_FALSE(result.fatal) << c.label << ": " << result.fatal_reason;
        for (const auto& [request, reply] : c.requests) {
            // A request that leaves the known path falls back to the nearest handler above it:
            // "set lan mask 1" reaches the handler of "set lan", while "set wan mask 1" fails
            // because wan has none.
            EXPECT_EQ(route(request), reply) << c.label << ": " << request;
        }
    }
}

TEST_F(SemanticsLoaderTest, HandlerGetsEveryRequestWord) {
    load("set lan ip <addr>, h, 3\n");
    // Routing has to happen first, since it is the handler call that fills last_call.
    ASSERT_EQ(route("set lan ip 10.0.0.1"), "E0");
    EXPECT_EQ(last_call.words, (std::vector<std::string>{"set", "lan", "ip", "10.0.0.1"}));
}

TEST_F(SemanticsLoaderTest, KeyLengthAndFreeField) {
    // The number keeps its low eight bits, so 300 becomes 300 - 256 = 44. Text after the digits is
    // ignored; a missing, non-numeric or negative value gives 0, and one too large for 64 bits
    // gives 255. An empty name between two commas is accepted and the number after it still
    // counts.
    semantics_load_result result = load(
        "set a <v>, name_a, 300\n"
        "set b <v>, name_b, 3 trailing words\n"
        "set c <v>,name_c,7\n"
        "set d <v>, name_d, none\n"
        "set e <v>, name_e, -5\n"
        "set f <v>, name_f\n"
        "set g <v>, name_g, 99999999999999999999\n"
        "set h <v>,,   12\n");
    ASSERT_TRUE(result.reached_end);
    const std::pair<const char*, int> expected[] = {{"name_a", 44}, {"name_b", 3}, {"name_c", 7},
                                                    {"name_d", 0},  {"name_e", 0}, {"name_f", 0},
                                                    {"name_g", 255}, {"", 12}};
    ASSERT_EQ(result.lines.size(), std::size(expected));
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        EXPECT_EQ(result.lines[i].free_field, expected[i].first) << i;
        EXPECT_EQ(result.lines[i].key_length, expected[i].second) << i;
        // The same length is kept on the tree node, so the report and the tree have to agree.
        EXPECT_EQ(result.lines[i].node->key_length, expected[i].second) << i;
    }
}

TEST_F(SemanticsLoaderTest, FatalLineLeavesNoTree) {
    std::string lines_138;
    // Distinct names give each of these lines a node of its own.
    for (int i = 0; i < 138; ++i) lines_138 += "set x" + std::to_string(i) + " <v>, h\n";
    // These sit one step past limits that the routing cases still accept: 19 characters in a name,
    // 15 pattern words and ten waiting alternatives. The first alternative does not wait, so a0 to
    // a11 leave 11. Over two groups the count adds up: 5 from the first and 6 from the second.
    const std::pair<const char*, std::string> cases[] = {
        {"no ']'", "set [eth mtu <n>, h\n"},
        {"no ')'", "set (a/b x <v>, h\n"},
        {"empty group", "set () x <v>, h\n"},
        {"group of slashes", "set (/) x <v>, h\n"},
        {"20-character name", "set abcdefghijklmnopqrst x <v>, h\n"},
        {"20-character prefix name", "set [abcdefghijklmnopqrst] x <v>, h\n"},
        {"20-character alternative", "set (a/abcdefghijklmnopqrst) x <v>, h\n"},
        {"11 pending alternatives", "set (a0/a1/a2/a3/a4/a5/a6/a7/a8/a9/a10/a11) x <v>, h\n"},
        {"11 pending over two groups", "set (a/b/c/d/e/f) (g/h/i/j/k/l/m) x <v>, h\n"},
        {"16 pattern words", "a b c d e f g h i j k l m n o p, h\n"},
        {"138 lines", lines_138},
    };
    for (const auto& [label, bad] : cases) {
        testing::internal::CaptureStderr();
        // Good lines on both sides show that a fatal line also discards what was loaded before it
        // and stops what comes after.
        semantics_load_result result = load("set ok <v>, h\n" + bad + "set after <v>, h\n");
        std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.fatal) << label;
        EXPECT_EQ(command_tree_root(), nullptr) << label;
        // One newline means one diagnostic, and it has to carry the same line number as the
        // result.
        EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << label;
        EXPECT_NE(diagnostics.find("line " + std::to_string(result.fatal_line) + ":"),
                  std::string::npos) << label << ": " << diagnostics;
        for (const char* request : {"set ok 1", "set after 1", "set x0 1"}) {
            EXPECT_EQ(route(request), "ERROR") << label << ": " << request;
        }
    }
}

TEST_F(SemanticsLoaderTest, FileMissingLeavesNoTreeButResetsLbConf) {
    write_file(lb_conf, "master enable\nslave 10.0.0.2 secret\n");
    load("set x <v>, h\n");
    ASSERT_NE(command_tree_root(), nullptr);
    semantics_load_result result = load_command_semantics_from(
        dir.path("absent.conf").c_str(), lb_conf.c_str(), table);
    // A file that cannot be opened is reported through opened, and the tree of the previous load
    // is gone as well.
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(command_tree_root(), nullptr);
    EXPECT_EQ(route("set x 1"), "ERROR");
    EXPECT_EQ(read_file(lb_conf), "master disable\n");
}

TEST_F(SemanticsLoaderTest, LbConfBecomesMasterDisable) {
    for (bool existing : {true, false}) {
        std::filesystem::remove(lb_conf);
        if (existing) {
            write_file(lb_conf, "master enable\nslave1 10.0.0.2 user password\n");
            // Sets wider permissions explicitly, so the 0600 check below does not depend on the
            // umask and shows that an existing file's mode is tightened.
            chmod(lb_conf.c_str(), 0644);
        }
        load("set x <v>, h\n");
        EXPECT_EQ(read_file(lb_conf), "master disable\n") << existing;
        struct stat st {};
        ASSERT_EQ(stat(lb_conf.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << existing;
        // The two entries are the semantics file and lb_conf.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 2)
            << "no temporary file is left";
    }
}

TEST_F(SemanticsLoaderTest, RandomLinesStayInBounds) {
    // Mixes valid words with unclosed brackets, empty groups, names over the 19-character limit,
    // and blank or empty pieces that produce runs of spaces.
    const char* pieces[] = {"set", "get", "lan", "ip", "[eth]", "[e", "[]", "(a/b)", "(c/d/e)",
                            "(x/y", "()", "(/)", "<v>", "<", "abcdefghijklmnopqrstu",
                            "abcdefghijklmnopqrs", "[abcdefghijklmnopqrstuv]", "(p/q/r/s/t/u/v/w)",
                            "a\tb", "", "  "};
    // A fixed seed with a plain modulo gives the same files on every run and with any standard
    // library, which the standard distributions would not guarantee. Changing the order of the
    // pick calls changes all the inputs after that point.
    std::mt19937 random(12345);
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    for (int file = 0; file < 300; ++file) {
        std::string text;
        int line_count = int(pick(40));
        for (int i = 0; i < line_count; ++i) {
            // Up to 17 pieces, enough to pass the limit of 15 pattern words.
            int words = int(pick(18));
            for (int w = 0; w < words; ++w) (text += pieces[pick(std::size(pieces))]) += ' ';
            // About one line in twenty lacks its comma and so ends loading early; key lengths run
            // up to 399, past what eight bits hold.
            text += pick(20) == 0 ? "\n" : ", h, " + std::to_string(pick(400)) + "\n";
        }
        // Many of these files are fatal, so their diagnostics are captured and dropped to keep the
        // test output readable.
        testing::internal::CaptureStderr();
        semantics_load_result result = load(text);
        testing::internal::GetCapturedStderr();
        // Holds in both directions: a fatal load leaves no tree, and a load that merely stops
        // early still leaves one.
        EXPECT_EQ(result.fatal, command_tree_root() == nullptr) << text;
        for (int r = 0; r < 20; ++r) {
            std::string request;
            int words = int(pick(14));
            for (int w = 0; w < words; ++w) (request += pieces[pick(std::size(pieces))]) += ' ';
            std::string reply = route(request);
            if (reply != "ERROR") {
                // "E7" becomes 7, which has to index a line reported by this load; a larger number
                // would mean that the tree refers to an entry never bound.
                int entry = std::stoi(reply.substr(1));
                EXPECT_LT(std::size_t(entry), result.lines.size()) << text << request;
            }
        }
    }
}

}  // namespace

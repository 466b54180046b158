// The project's semantics file, loaded with the real loader and bound to the real table.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/semantics_loader.h"
#include "common/split_command_words.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

using namespace cfgtest;

// Sample requests of entry i; each must reach exactly the node of entry i's line.
std::vector<std::string> routing_samples(int entry) {
    char word[16];
    std::snprintf(word, sizeof word, "stub%03d", entry);
    return {std::string("get ") + word + " value", std::string("set ") + word + " a b c",
            std::string("del ") + word, std::string("edit ") + word + " 1 2",
            std::string("move ") + word + " 3"};
}

// Handlers that are built for real, so they no longer answer as stubs.
const std::set<std::string_view> built_handlers = {};

class ProjectSemanticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        result = load_command_semantics_from(SMSROUTER_SOURCE_DIR "/cfgmgrd/cmsemantics.conf",
                                             dir.file("lb_conf").c_str(), handler_table);
    }
    void TearDown() override { free_command_tree(); }

    const command_tree_node* match(const std::string& request) {
        std::string text = request;
        std::array<char*, 12> words{};
        int count = split_command_words(text.data(), words);
        return match_command(command_tree_root()->first_child, words.data(), count);
    }

    temp_dir dir;
    semantics_load_result result;
};

TEST_F(ProjectSemanticsTest, OneLinePerTableEntryInTableOrder) {
    ASSERT_TRUE(result.opened);
    ASSERT_FALSE(result.fatal) << "line " << result.fatal_line << ": " << result.fatal_reason;
    EXPECT_TRUE(result.reached_end);
    EXPECT_FALSE(result.saw_cr);
    EXPECT_FALSE(result.saw_cut_piece);
    ASSERT_EQ(result.lines.size(), std::size_t(handler_table_size));
    EXPECT_EQ(result.lines[0].pattern.front(), '(') << "the first line begins with a verb group";
    for (int i = 0; i < handler_table_size; ++i) {
        EXPECT_EQ(result.lines[i].free_field, handler_table[i].name) << "line " << result.lines[i].line_number;
    }
}

TEST_F(ProjectSemanticsTest, SamplesReachTheNodeOfTheirEntry) {
    ASSERT_EQ(result.lines.size(), std::size_t(handler_table_size));
    for (int i = 0; i < handler_table_size; ++i) {
        const command_tree_node* node = result.lines[i].node;
        EXPECT_EQ(node->handler, handler_table[i].handler) << "entry " << i << " was rebound";
        for (const std::string& sample : routing_samples(i)) {
            EXPECT_EQ(match(sample), node) << "entry " << i << ": " << sample;
        }
    }
}

TEST_F(ProjectSemanticsTest, StubsAnswerTheirName) {
    for (int i = 0; i < handler_table_size; ++i) {
        if (built_handlers.contains(handler_table[i].name)) continue;
        EXPECT_EQ(route(routing_samples(i).front()), "ERROR:" + std::string(handler_table[i].name));
    }
}

TEST(HandlerTable, EveryEntryHasAHandler) {
    std::set<config_handler> distinct;
    for (const handler_table_entry& entry : handler_table) {
        ASSERT_NE(entry.handler, nullptr) << entry.name;
        distinct.insert(entry.handler);
    }
    EXPECT_EQ(distinct.size(), 117u);
    EXPECT_EQ(handler_table[83].handler, handler_table[86].handler);
    EXPECT_EQ(handler_table[83].handler, &apps_modifyportnumber);
}

}  // namespace

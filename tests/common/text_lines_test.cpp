/*
 * Contrasts two ways to cut a line. split_words takes a run of the given blank characters as one
 * separator and drops empty words, while split_at cuts at each separator and keeps empty fields,
 * so a::b gives three fields and an empty line gives one.
 */
#include "common/text_lines.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::string>;

TEST(TextLinesTest, SplitsWordsAtRunsOfBlanks) {
    const std::tuple<std::string, std::string, words> rows[] = {
        {"  a\tb  c ", " \t\r", {"a", "b", "c"}},
        {"", " \t\r", {}},
        {" \t ", " \t\r", {}},
        {"a b\r", " \t\r", {"a", "b"}},
        {"a b\r", " \t", {"a", "b\r"}},          // a CR kept where the caller splits at blanks only
        {"a\rb c", " \t", {"a\rb", "c"}},
    };
    for (const auto& [line, blanks, expected] : rows) EXPECT_EQ(split_words(line, blanks), expected) << line;
}

TEST(TextLinesTest, SplitsFieldsKeepingEmptyOnes) {
    const std::pair<std::string, words> rows[] = {
        {"a:b:c", {"a", "b", "c"}},
        {"", {""}},
        {"a::b", {"a", "", "b"}},
        {"a:", {"a", ""}},
        {":a", {"", "a"}},
        {"a:b\r", {"a", "b\r"}},
    };
    for (const auto& [line, expected] : rows) EXPECT_EQ(split_at(line, ':'), expected) << line;
}

}  // namespace

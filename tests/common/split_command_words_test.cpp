/*
 * Checks how split_command_words cuts a mutable text into words in place and stores pointers to
 * them in a span sized by the caller. A table pairs each text and bound with the words expected,
 * and a second test looks at the raw bytes left in the text.
 */
#include "common/split_command_words.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct split_case {
    const char* text;
    std::size_t bound;
    std::vector<std::string> words;
};

TEST(SplitCommandWords, SplitsInPlaceAtBlanksWithinTheBound) {
    const split_case cases[] = {
        {"set lan ip 10.0.0.1", 12, {"set", "lan", "ip", "10.0.0.1"}},
        {"   set    lan  ", 12, {"set", "lan"}},
        {"set\tlan ip", 12, {"set\tlan", "ip"}},
        {"set lan\nget wan", 12, {"set", "lan"}},
        {"nosuch\nset x 1", 12, {"nosuch"}},
        {"get x\r", 12, {"get", "x\r"}},
        {"", 12, {}},
        {"     ", 12, {}},
        {"\n", 12, {}},
        {"a b c d e", 3, {"a", "b", "c"}},
        {"a b c   d e", 3, {"a", "b", "c"}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14", 12,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
    };
    for (const split_case& c : cases) {
        std::string text = c.text;
        std::array<char*, 16> storage{};
        // The span covers only the first bound slots of 16 zeroed ones, so with bound 3 a fourth
        // word would show as a non-null storage[3].
        std::span<char*> words(storage.data(), c.bound);
        int count = split_command_words(text.data(), words);
        std::vector<std::string> got(storage.begin(), storage.begin() + count);
        EXPECT_EQ(got, c.words) << '"' << c.text << '"';
        // Nothing is stored past the caller's bound.
        for (std::size_t i = c.bound; i < storage.size(); ++i) EXPECT_EQ(storage[i], nullptr);
    }
}

TEST(SplitCommandWords, EveryNewlineBecomesNul) {
    char text[] = "a\nb\nc";
    std::array<char*, 4> words{};
    EXPECT_EQ(split_command_words(text, words), 1);
    // The explicit lengths keep the embedded NULs; a comparison of C strings would stop after the
    // a.
    EXPECT_EQ(std::string(text, sizeof text - 1), std::string("a\0b\0c", 5));
}

}  // namespace

/*
 * Checks a size query and two ways of shortening a file from its front, using real files in a
 * scratch directory. The cutting tests look at the directory listing as well as the content, so a
 * stray working file fails them too.
 */
#include "common/file_cut.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

TEST(FileCutTest, GetFileSize) {
    scratch_dir dir;
    EXPECT_EQ(get_file_size(dir.write("log", "12345")), 5);
    EXPECT_EQ(get_file_size(dir.write("empty", "")), 0);
    EXPECT_EQ(get_file_size(dir.path("missing")), -1);
}

TEST(FileCutTest, CutFileHead) {
    struct row {
        std::string content;
        long long n;
        int result;
        std::optional<std::string> after;  // nullopt: removed
    };
    // Longer than one copy chunk, so the tail crosses chunk boundaries.
    std::string big;
    for (int i = 0; i < 5000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    // Cutting 10 of 10 bytes leaves nothing, so the file is removed and the result is 1, not 0.
    const row rows[] = {
        {"0123456789", 0, 0, "0123456789"},
        {"0123456789", 4, 0, "456789"},
        {"0123456789", 10, 1, std::nullopt},
        {"0123456789", 11, 1, std::nullopt},
        {big, 3, 0, big.substr(3)},
    };
    scratch_dir dir;
    for (const row& r : rows) {
        std::string path = dir.write("ring", r.content);
        // A mode of 0640 shows whether the permissions survive the cut, as they might not if the
        // file were replaced.
        chmod(path.c_str(), 0640);
        EXPECT_EQ(cut_file_head(path, r.n), r.result) << r.n;
        if (r.after) {
            EXPECT_EQ(scratch_dir::read(path), *r.after) << r.n;
            struct stat st {};
            stat(path.c_str(), &st);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << r.n;
        }
        EXPECT_LE(dir.entries().size(), 1u);
    }
    EXPECT_EQ(cut_file_head(dir.path("missing"), 3), 1);
}

TEST(FileCutTest, DropFilePrefixStartsAfterByteN) {
    scratch_dir dir;
    std::string path = dir.write("log", "0123456789");
    // Byte 3 itself goes too: four bytes are dropped, while cut_file_head with 3 would keep
    // "3456789".
    EXPECT_TRUE(drop_file_prefix(path, 3));
    EXPECT_EQ(scratch_dir::read(path), "456789");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"log"});
    EXPECT_FALSE(drop_file_prefix(dir.path("missing"), 3));
}

}  // namespace

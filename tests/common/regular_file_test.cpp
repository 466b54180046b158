/*
 * Checks that the open helpers accept a regular file alone, keep its contents when opened for
 * writing, and work relative to an open directory.
 */
#include "common/regular_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a regular file opens: a link to one, a directory, a FIFO (which must not block the
// open) and a missing name are all refused.
TEST(RegularFileTest, OpensOnlyARegularFileWithoutFollowingALink) {
    scratch_dir dir;
    std::string file = dir.write("job", "text");
    // The link points to a file that opens under its own name, so the refusal is due to the link
    // itself.
    ASSERT_EQ(symlink(file.c_str(), dir.path("link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const std::pair<std::string, bool> rows[] = {
        {"job", true}, {"link", false}, {"folder", false}, {"fifo", false}, {"missing", false},
    };
    for (const auto& [name, opens] : rows) {
        int fd = open_regular_file(dir.path(name));
        EXPECT_EQ(fd >= 0, opens) << name;
        if (fd >= 0) close(fd);
    }
}

TEST(RegularFileTest, OpensForWritingAndInsideADirectoryWithItsStatus) {
    scratch_dir dir;
    std::string file = dir.write("job", "text");
    int fd = open_regular_file(file, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "new", 3), 3);
    close(fd);
    // The open does not truncate: three bytes written over "text" leave its last letter.
    EXPECT_EQ(scratch_dir::read(file), "newt");

    int directory = open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    struct stat info{};
    // The name is resolved against the directory descriptor, and the status filled in belongs to
    // the opened file, here the four bytes of "newt".
    fd = open_regular_file_at(directory, "job", &info);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(info.st_size, 4);
    close(fd);
    close(directory);
}

}  // namespace

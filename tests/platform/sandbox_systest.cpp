#include <gtest/gtest.h>

#include <unistd.h>

TEST(Sandbox, RunsInItsOwnProcessTable) {
    EXPECT_NE(getpid(), 1);
    EXPECT_EQ(getppid(), 1);
}

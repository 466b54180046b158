/*
 * Checks that while a command_recorder exists, run_command and run_shell hand it their arguments
 * and return its status instead of starting anything, and that commands run again once it is
 * destroyed.
 */
#include "common/runner.h"

#include "tests/support/command_recorder.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(CommandHookTest, HookedCommandsAreRecordedAndNotRun) {
    scratch_dir dir;
    std::string marker = dir.path("marker");
    {
        command_recorder recorder(7);
        EXPECT_EQ(run_command({"touch", marker}), 7);
        // The path travels as $1, with "sh" filling $0, so the shell never parses it as script
        // text.
        EXPECT_EQ(run_shell("touch \"$1\"", {marker}), 7);
        EXPECT_EQ(recorder.argvs(), (std::vector<std::vector<std::string>>{
                                        {"touch", marker}, {"/bin/sh", "-c", "touch \"$1\"", "sh", marker}}));
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    // With the hook gone, commands run again.
    EXPECT_EQ(run_command({"touch", marker}), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace

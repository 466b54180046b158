// The lock through a lock file that each side removes after use: two sides that follow the
// protocol never hold it at once, even while the file is removed and made anew under them.
#include "common/lock_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>

TEST(LockFile, TwoSidesThatRemoveTheFileAfterUseNeverHoldItAtOnce) {
    scratch_dir dir;
    const std::string lock_path = dir.path("counter_lock");
    const std::string counter = dir.write("counter", "0");
    constexpr int rounds = 300;
    // Each round reads the counter, pauses and writes it back one higher: a round that ran
    // beside another would lose an increment.
    auto side = [&](int open_flags) {
        for (int i = 0; i < rounds; ++i) {
            lock_file lock(lock_path, open_flags, 0700);
            ASSERT_TRUE(lock.held());
            int value = std::atoi(scratch_dir::read(counter).c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            dir.write("counter", std::to_string(value + 1));
            lock.remove_and_release();
        }
    };
    std::thread writer(side, O_WRONLY | O_CREAT | O_APPEND);
    std::thread rotator(side, O_WRONLY | O_CREAT | O_TRUNC);
    writer.join();
    rotator.join();
    EXPECT_EQ(scratch_dir::read(counter), std::to_string(2 * rounds));
    EXPECT_FALSE(std::filesystem::exists(lock_path));
}

TEST(LockFile, ALockFileThatCannotBeOpenedIsNotHeld) {
    scratch_dir dir;
    EXPECT_FALSE(lock_file(dir.path("missing/lock"), O_WRONLY | O_CREAT, 0700).held());
    // A link at the lock's name is not followed.
    std::filesystem::create_symlink(dir.path("elsewhere"), dir.path("link"));
    EXPECT_FALSE(lock_file(dir.path("link"), O_WRONLY | O_CREAT, 0700).held());
    EXPECT_FALSE(std::filesystem::exists(dir.path("elsewhere")));
}

// The SMS server's tests watch its workers through the modem worker's stand-in, which records
// what it is asked and never opens a line. Every test of this binary runs in a sandbox of its
// own, so the stand-in is placed at "/bin/modemio" inside the sandbox before each test.
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class worker_standin : public ::testing::Environment {
public:
    void SetUp() override {
        unlink("/bin/modemio");
        ASSERT_EQ(symlink(SMSHUBD_TEST_WORKER, "/bin/modemio"), 0) << "cannot place the worker stand-in";
    }
};

const ::testing::Environment* const placed = ::testing::AddGlobalTestEnvironment(new worker_standin);

}  // namespace

#include "named_child.h"

#include "tests/support/child_exit.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace cfgtest {

named_child::named_child(const std::string& name) {
    const std::string program = "/tmp/" + name;
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    pid_ = fork();
    if (pid_ == 0) {
        execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
    polling::wait_until([&] { return file_text::read_file(comm) == name + "\n"; }, 30);
}

named_child::~named_child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    polling::reap(pid_, 30);
}

bool named_child::running() {
    if (!status_) status_ = polling::reap(pid_, 0);
    return !status_;
}

std::optional<int> named_child::end_status() {
    if (!status_) status_ = polling::reap(pid_, 30);
    return status_;
}

}  // namespace cfgtest

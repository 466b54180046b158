/*
 * Makes a process findable by name by running a renamed copy of sleep and waiting until the kernel
 * reports that name.
 */
#include "named_child.h"

#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <filesystem>

namespace cfgtest {

named_child::named_child(const std::string& name) {
    const std::string program = "/tmp/" + name;
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    child_.start(test_child::launch(program, {"600"}).named(name));
    const std::string comm = "/proc/" + std::to_string(child_.pid()) + "/comm";
    // The kernel keeps 15 characters of comm, so a longer name never matches.
    polling::wait_until([&] { return file_text::read_file(comm) == name + "\n"; }, 30);
}

}  // namespace cfgtest

/*
 * Captures a command's standard output through a temporary file, removed afterwards; without that
 * file the status is -1.
 */
#include "platform_support.h"

#include "common/runner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

captured run_capturing(const std::vector<std::string>& argv) {
    char path[] = "/tmp/platform_test_out.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {-1, ""};
    close(fd);
    run_options options;
    options.stdout_path = path;
    // Braced initialisers are evaluated left to right, so the command has ended before the file is
    // read.
    captured result{run_command(argv, options), read_file(path)};
    unlink(path);
    return result;
}

#include "platform_support.h"

#include "common/runner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

captured run_capturing(const std::vector<std::string>& argv) {
    char path[] = "/tmp/platform_test_out.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {-1, ""};
    close(fd);
    run_options options;
    options.stdout_path = path;
    captured result{run_command(argv, options), read_file(path)};
    unlink(path);
    return result;
}

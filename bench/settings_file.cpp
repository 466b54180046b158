// Reading and rewriting one key of a key=value settings file of 60 lines.
//
// get_config_value of the last key (the longest scan) beside reading the same file whole with
// one open/read/close; set_config_value of the middle key beside writing the file's bytes to a
// mkstemp file in the same directory and renaming it over a copy of the file.
#include "bench_support.h"

#include "common/config_file.h"
#include "tests/support/scratch_dir.h"

#include <fcntl.h>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string line_key(int i) { return "setting" + std::to_string(i); }

// Values of a few lengths, as real settings files mix flags, addresses and names.
std::string line_value(int i) {
    static const char* const values[] = {"enable", "192.168.10.254", "255.255.255.0",
                                         "gateway-office-north", "1500", "disable"};
    return values[i % 6];
}

std::string settings_text(int lines) {
    std::ostringstream text;
    for (int i = 0; i < lines; ++i) text << line_key(i) << '=' << line_value(i) << '\n';
    return text.str();
}

// The read baseline: the whole file in one read() into a buffer larger than the file.
std::size_t read_whole(const std::string& path) {
    static char buffer[65536];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the settings file");
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) throw std::runtime_error("cannot read the settings file");
    return std::size_t(n);
}

// The write baseline: the bytes into a mkstemp file beside the target, then rename().
void write_and_rename(const std::string& path, const std::string& bytes) {
    std::string temp = path + "_newXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error("cannot make the temporary file");
    ssize_t n = write(fd, bytes.data(), bytes.size());
    close(fd);
    if (n != ssize_t(bytes.size()) || rename(temp.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot replace the settings file");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::options options = bench::parse_options(argc, argv);
    scratch_dir dir;

    const int lines = options.smoke ? 6 : 60;
    const std::string text = settings_text(lines);
    const std::string settings = dir.write("wan1_settings", text);
    const std::string copy = dir.write("wan1_settings_copy", text);
    const std::string size = std::to_string(lines) + " lines";

    // Reads: the last key.
    const std::string last_key = line_key(lines - 1);
    std::string value;
    if (get_config_value(settings, last_key, value) != 1 || value != line_value(lines - 1) ||
        read_whole(settings) != text.size()) {
        std::fprintf(stderr, "bench_settings_file: the last key did not read back\n");
        return 1;
    }
    bench::pair_result get = bench::best_of_batches(
        options.smoke ? 1 : 7, options.smoke ? 10 : 20000, [&] { get_config_value(settings, last_key, value); },
        [&] { read_whole(settings); });
    bench::report("get_config_value, last key, " + size, "open/read/close, " + size, get, 1.5,
                  options.smoke);

    // Writes: the middle key, alternating between two values of one length so the file keeps
    // its size; the baseline writes the bytes the rewrite produces. File creation and rename
    // times swing with the rest of the machine's disk traffic, so many short batches give each
    // side its quiet moments.
    const std::string middle_key = line_key(lines / 2);
    const std::string values[2] = {"value-a", "value-b"};
    if (set_config_value(settings, middle_key, values[0]) != 1) {
        std::fprintf(stderr, "bench_settings_file: the middle key was not written\n");
        return 1;
    }
    const std::string rewritten = scratch_dir::read(settings);
    std::string expected = text;
    std::string old_line = middle_key + "=" + line_value(lines / 2) + "\n";
    expected.replace(expected.find(old_line), old_line.size(), middle_key + "=" + values[0] + "\n");
    if (rewritten != expected) {
        std::fprintf(stderr, "bench_settings_file: the rewrite changed more than its line\n");
        return 1;
    }
    int turn = 0;
    bench::pair_result set = bench::best_of_batches(
        options.smoke ? 1 : 25, options.smoke ? 10 : 200,
        [&] { set_config_value(settings, middle_key, values[++turn & 1]); },
        [&] { write_and_rename(copy, rewritten); });
    bench::report("set_config_value, middle key, " + size, "mkstemp/write/rename, " + size, set,
                  1.5, options.smoke);

    return 0;
}

// One journaled "set" against journals of 1000 and 10000 lines, its key matching the middle
// line, beside copying the same file into a mkstemp file in its directory and renaming it over
// the original.
#include "bench_support.h"

#include "cfgmgrd/journal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// Zero padding to five digits keeps the keys, and so the journal lines, equally long: 500 gives
// key00500.
std::string line_key(int i) {
    char key[16];
    std::snprintf(key, sizeof key, "key%05d", i);
    return key;
}

// Replaces the file's content with lines of 35 bytes each, such as "set key00500 item value0
// option on" and its newline, so 1000 lines make 35000 bytes.
void write_journal(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::trunc);
    for (int i = 0; i < lines; ++i) {
        out << "set " << line_key(i) << " item value" << i % 10 << " option on\n";
    }
}

// The baseline: a plain copy into a mkstemp file beside the original, then rename().
void copy_and_rename(const std::string& path) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string temp = path + "_copyXXXXXX";
    // mkstemp writes the name it chose over the X's in temp, which is the name rename() needs
    // below. Being beside the original keeps both on one file system, as rename() requires.
    int out = mkstemp(temp.data());
    if (in < 0 || out < 0) throw std::runtime_error("cannot open the journal copy");
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (write(out, buffer, std::size_t(n)) != n) throw std::runtime_error("short write");
    }
    close(in);
    close(out);
    if (rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
}

}  // namespace

int main(int argc, char** argv) {
    bench::options options = bench::parse_options(argc, argv);
    char dir_template[] = "/tmp/bench_journal.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return 1;
    std::filesystem::path dir = dir_template;
    std::string journal = (dir / "buildrun").string();
    std::string copy = (dir / "copy").string();

    struct size_run {
        int lines;
        int iterations;
    };
    // The larger journal gets fewer calls, so that a batch covers a similar amount of text: 2
    // million lines against 3 million.
    const size_run full[] = {{1000, 2000}, {10000, 300}};
    const size_run smoke[] = {{100, 1}};
    // The two arrays differ in length and so in type; both branches are turned into the same span
    // type so that the conditional compiles.
    std::span<const size_run> runs = options.smoke ? std::span<const size_run>(smoke)
                                                   : std::span<const size_run>(full);
    for (const size_run& run : runs) {
        write_journal(journal, run.lines);
        write_journal(copy, run.lines);
        std::string key = line_key(run.lines / 2);
        const char* words[] = {"set", key.c_str(), "item", "value7", "option", "off"};
        // Checks one rewrite before timing. Turning "value0 option on" into "value7 option off"
        // adds one byte, 35000 to 35001, while an appended line would add 36 and an untouched file
        // none.
        if (rewrite_running_config_at(journal.c_str(), 3, words, words, journal_mode_set) != 1 ||
            std::filesystem::file_size(journal) != std::filesystem::file_size(copy) + 1) {
            std::fprintf(stderr, "bench_journal_rewrite: the rewrite did not replace its line\n");
            return 1;
        }
        // The timed calls pass the same words as the check did, so the line already holds the new
        // value when they start. The baseline works on its own file and leaves the journal alone.
        bench::pair_result r = bench::best_of_batches(
            options.smoke ? 1 : 5, run.iterations,
            [&] { rewrite_running_config_at(journal.c_str(), 3, words, words, journal_mode_set); },
            [&] { copy_and_rename(copy); });
        std::string size = std::to_string(run.lines) + " lines";
        bench::report("journal rewrite, " + size, "copy + rename, " + size, r, 1.5, options.smoke);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

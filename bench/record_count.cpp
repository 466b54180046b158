// Counting the records of an inbox file (count_length_prefixed_records) beside one sequential
// read of the same file in 4 KiB blocks.
//
// The records are shaped like inbox messages: sender, date, time and a text of varying length,
// each field ended by "^|^", behind a 32-bit length.
#include "bench_support.h"

#include "common/byte_codec.h"
#include "common/length_prefixed_records.h"
#include "tests/support/scratch_dir.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string inbox_bytes(int records) {
    std::string file;
    for (int i = 0; i < records; ++i) {
        std::string body = "+4917" + std::to_string(10000000 + i * 7919 % 9000000) + "^|^24/03/05^|^07:04:09^|^";
        body.append(std::size_t(10 + i * 37 % 150), char('a' + i % 26));
        body.append("^|^");
        append_int32(file, std::int32_t(body.size()));
        file.append(body);
    }
    return file;
}

// The baseline: every byte of the file read once, 4 KiB at a time.
std::size_t read_in_blocks(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the inbox");
    char block[4096];
    std::size_t total = 0;
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) total += std::size_t(n);
    close(fd);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    bench::options options = bench::parse_options(argc, argv);
    scratch_dir dir;
    const int records = options.smoke ? 200 : 20000;
    const std::string inbox = dir.write("smsinbox.dat", inbox_bytes(records));
    if (count_length_prefixed_records(inbox) != records ||
        read_in_blocks(inbox) != std::filesystem::file_size(inbox)) {
        std::fprintf(stderr, "bench_record_count: the inbox did not count right\n");
        return 1;
    }
    bench::pair_result r = bench::best_of_batches(
        options.smoke ? 1 : 7, options.smoke ? 1 : 100, [&] { count_length_prefixed_records(inbox); },
        [&] { read_in_blocks(inbox); });
    std::string size = std::to_string(records) + " records (" +
                       std::to_string(std::filesystem::file_size(inbox) / 1024) + " KiB)";
    bench::report("record count, " + size, "4 KiB block read, same file", r, 1.5, options.smoke);
    return 0;
}

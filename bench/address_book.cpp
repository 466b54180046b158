// The address book of 20000 entries in memory: a name lookup and the last contact page, each
// beside one sequential read of the saved address-book file, which is what answering from the
// file would cost per request.
#include "bench_support.h"

#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

std::string name_of(int i) {
    static const char* const first[] = {"Anna", "Ben", "Carla", "David", "Eva", "Frank", "Gina", "Hugo"};
    char text[64];
    std::snprintf(text, sizeof text, "%s Smith%05d", first[i % 8], i);
    return text;
}

// One read of the whole file through a 64 KiB buffer; the bytes read.
std::size_t read_whole(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the address-book file");
    char buffer[65536];
    std::size_t total = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += std::size_t(n);
    close(fd);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    bench::options options = bench::parse_options(argc, argv);
    const int entries = options.smoke ? 200 : address_book_max_entries;
    char dir_template[] = "/tmp/bench_address_book.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return 1;
    std::filesystem::path dir = dir_template;
    const std::string book_path = (dir / "Address_Book").string();

    for (int i = 0; i < entries; ++i) add_contact(name_of(i), "+49170" + std::to_string(1000000 + i), "customer");
    {
        std::FILE* out = std::fopen(book_path.c_str(), "we");
        if (out == nullptr) return 1;
        save_address_book(out);
        std::fclose(out);
    }
    std::FILE* sink = std::fopen("/dev/null", "we");
    if (sink == nullptr) return 1;

    const int batches = options.smoke ? 1 : 7;
    const int reads = options.smoke ? 2 : 200;
    volatile std::size_t keep = 0;
    auto file_read = [&] { keep = keep + read_whole(book_path); };

    int probe = 0;
    bench::pair_result lookup = bench::best_of_batches(batches, reads, [&] {
        keep = keep + (find_contact(name_of(probe = (probe + 7919) % entries)) != nullptr);
    }, file_read);
    bench::report("name lookup, " + std::to_string(entries) + " entries", "one read of the book file", lookup, 0.1,
                  options.smoke);

    bench::pair_result page = bench::best_of_batches(batches, reads, [&] { list_contacts_page(sink, entries - 9); },
                                                     file_read);
    bench::report("last contact page", "one read of the book file", page, 0.1, options.smoke);

    std::fclose(sink);
    std::filesystem::remove_all(dir);
    return 0;
}

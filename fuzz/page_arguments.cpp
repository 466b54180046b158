// The page renderer's request side: the page path and query fields it is started with, and
// the "webscript" markers of a template line split into words.
#include "web/pagefill/pagefill.h"

#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string path = in.ConsumeRandomLengthString(64);
    std::vector<std::string> fields;
    while (fields.size() < 12 && in.remaining_bytes() > 0 && in.ConsumeBool())
        fields.push_back(in.ConsumeRandomLengthString(128));
    std::string marker = in.ConsumeRemainingBytesAsString();

    std::vector<char*> field_pointers;
    for (std::string& f : fields) field_pointers.push_back(f.data());
    fill_page_args(path, field_pointers);

    std::array<char*, webscript_word_count> words{};
    marker.push_back('\0');
    const int count = split_webscript(marker.data(), words);
    if (count < 0 || std::size_t(count) > webscript_word_count) __builtin_trap();
    if (count > 1) find_generator(words[1]);
    return 0;
}

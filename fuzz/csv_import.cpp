// The address-book CSV import on an upload of any bytes with any column choice: the first
// four bytes are the columns of first name, last name, number and description (0: none).
#include "smshubd/contact_store.h"
#include "smshubd/csv_import.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    if (std::FILE* format = std::fopen(csv_format_file_path, "w")) {
        for (int i = 0; i < 4; ++i) std::fprintf(format, "%d\n", data[i] % 6 == 5 ? -1 : data[i] % 6);
        std::fclose(format);
    }
    const std::string upload = "/var/run/AddressBook.csv";
    if (std::FILE* f = std::fopen(upload.c_str(), "wb")) {
        std::fwrite(data + 4, 1, size - 4, f);
        std::fclose(f);
    }
    clear_address_book();
    import_address_book_csv(upload);
    std::remove(csv_empty_marker_path);
    std::remove(csv_invalid_marker_path);
    return 0;
}

/*
 * Turns what the address book writes to a stream or returns as a page into text and items that
 * tests can compare, and adds single entries. The book is global to the process, so the fixture
 * clears it before and after each test.
 */
#include "tests/smshubd/support/book_support.h"

#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"

#include <cstdlib>
#include <filesystem>

namespace book {

std::string captured(const std::function<void(std::FILE*)>& writer) {
    std::FILE* out = std::tmpfile();
    if (out == nullptr) return "<no stream>";
    writer(out);
    std::string text;
    std::rewind(out);
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
}

std::vector<std::string> record_items(const std::string& page) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t body = page.find("^|^", at);
        if (body == std::string::npos) break;
        // The length counts from the separator behind it: "15^|^Bob^|^111^|^" has a 15-byte record
        // that gives "Bob/111", and the next length starts right after it.
        std::size_t length = std::stoul(page.substr(at, body - at));
        std::string record = page.substr(body, length);
        at = body + length;
        if (record.starts_with("^|^MAX_ELEMENTS=")) continue;
        std::size_t number = record.find("^|^", 3);
        std::size_t end = record.find("^|^", number + 3);
        items.push_back(record.substr(3, number - 3) + "/" + record.substr(number + 3, end - number - 3));
    }
    return items;
}

contact_entry* added_entry(std::string_view name, std::string_view number, std::string_view description) {
    return find_contact_number(add_contact(name, number, description), number);
}

scratch_dir::scratch_dir() {
    char pattern[] = "/tmp/book_test.XXXXXX";
    const char* made = mkdtemp(pattern);
    dir_ = made != nullptr ? made : "/tmp";
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    // When mkdtemp fails dir_ is /tmp itself, which must not be deleted.
    if (dir_ != "/tmp") std::filesystem::remove_all(dir_, ignored);
}

void clean_book::SetUp() {
    clear_address_book();
}

void clean_book::TearDown() { clear_address_book(); }

}  // namespace book

// The CSV import in-process inside the sandbox, over the address book: the contacts added, the
// error markers set and what becomes of the upload.
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/csv_import.h"
#include "tests/smshubd/support/hub_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::exists;
using hub::read_file;
using hub::write_file;

// Runs the import on files placed at fixed paths and checks three outcomes together: the entries
// in the book, the marker files and the content of the upload. A format file says which column
// holds each contact field. The import takes effect as a whole, so one bad line leaves the book
// empty, sets one of two markers and empties the upload.
constexpr const char* upload = "/var/run/AddressBook.csv";

// The entries of the book in listing order, as "name, number, description".
std::vector<std::string> book_entries() {
    std::vector<std::string> found;
    for_each_contact_entry([&found](contact_entry* entry) {
        found.push_back(entry->name + ", " + entry->number + ", " + entry->description);
        return true;
    });
    return found;
}

struct import_case {
    std::string name;
    std::optional<std::string> format;  // "/var/run/csv_frmt.dat", none: missing
    std::optional<std::string> csv;     // the upload, none: missing
    std::vector<std::string> added;     // the book afterwards: "name, number, description"
    const char* marker = nullptr;       // the error marker set, if any
};

TEST(CsvImport, AddsEachLineOrNothingAtAll) {
    const std::string plan = "1\n2\n3\n4\n";
    const std::string long49(49, 'n');
    const import_case cases[] = {
        {"header row skipped", plan, "Firstname,Lastname,Phone-Number,Description\nBob,Smith,+12345,work\n",
         {"Bob Smith, +12345, work"}},
        {"columns in another order", "3\n1\n2\n4\n", "Smith,+12345,Bob,work\n",
         {"Bob Smith, +12345, work"}},
        {"quotes, no last name", plan, "Ann,,\"555, ext 1\",\"said \"\"hi\"\"\"\nCy,Lo,7,\"a\rb\"\n",
         {"Ann, 555, ext 1, said  hi ", "Cy Lo, 7, a b"}},
        {"columns not chosen", "1\n-1\n2\n-1\n", "Ann,555,x\n", {"Ann, 555, "}},
        {"long name and description cut", plan,
         std::string(30, 'f') + "," + std::string(30, 'l') + ",1," + std::string(250, 'd') + "\n",
         {std::string(30, 'f') + " " + std::string(18, 'l') + ", 1, " +
          std::string(199, 'd')}},
        {"empty number after good lines", plan, "Ann,A,1,x\nBob,B,2,y\nCy,C,,z\nDi,D,4,w\n", {},
         csv_empty_marker_path},
        {"empty first name", plan, "Ann,A,1,x\n,B,2,y\n", {}, csv_empty_marker_path},
        {"fewer format lines leave the number unchosen", "1\n2\n", "Ann,A,1,x\n", {}, csv_empty_marker_path},
        {"first name with a leading blank", plan, "Ann,A,1,x\n Bob,B,2,y\n", {}, csv_invalid_marker_path},
        {"number with a leading blank", plan, "Ann,A, 1,x\n", {}, csv_invalid_marker_path},
        {"separator inside a field", plan, "Ann,A,1,x^|^y\n", {}, csv_invalid_marker_path},
        {"number longer than a contact field", plan, "Ann,A," + long49 + "1,x\n", {}, csv_invalid_marker_path},
        {"lines ended by a CR alone", plan, "Firstname,Lastname,Phone-Number,Description\rBob,Smith,+1,work\rAnn,,2,x\r",
         {"Ann, 2, x", "Bob Smith, +1, work"}},
        {"empty lines skipped", plan, "\nAnn,A,1,x\n\r\n\nBob,,2,y\n\n", {"Ann A, 1, x", "Bob, 2, y"}},
        {"value wrapped in doubled quotes", plan, "\"\"\"Bob\"\"\",,1,\"\"\"x\"\n", {"Bob, 1,  x"}},
        // Values the book could not store whole refuse the file before anything is added.
        {"number ending in half a separator", plan, "Ann,A,1,x\nBob,B,2^|,y\n", {}, csv_invalid_marker_path},
        {"description ending in half a separator", plan, "Ann,A,1,x^|\n", {}, csv_invalid_marker_path},
        {"item separator in a name", plan, "Ann,A]|[B,1,x\n", {}, csv_invalid_marker_path},
        {"NUL in a name", plan, std::string("An\0n,A,1,x\n", 11), {}, csv_invalid_marker_path},
        {"the empty-list marker as a name", plan, "[null],,1,x\n", {}, csv_invalid_marker_path},
        {"no format file", std::nullopt, "Ann,A,1,x\n", {}},
        {"no upload", plan, std::nullopt, {}},
    };
    for (const import_case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_address_book();
        for (const char* path : {csv_format_file_path, upload}) unlink(path);
        // Markers of an earlier import: only this import's own may be left.
        for (const char* path : {csv_empty_marker_path, csv_invalid_marker_path}) write_file(path, "");
        if (c.format) write_file(csv_format_file_path, *c.format);
        if (c.csv) write_file(upload, *c.csv);

        import_address_book_csv(upload);

        EXPECT_EQ(book_entries(), c.added);
        EXPECT_EQ(exists(csv_empty_marker_path), c.marker == csv_empty_marker_path);
        EXPECT_EQ(exists(csv_invalid_marker_path), c.marker == csv_invalid_marker_path);
        // The upload and the column plan are used up.
        if (c.csv) {
            EXPECT_EQ(read_file(upload), "");
        }
        EXPECT_FALSE(exists(csv_format_file_path));
    }
}

TEST(CsvImport, LinksInPlaceOfTheHandedOverFilesAreNeitherReadNorEmptied) {
    clear_address_book();
    write_file(csv_format_file_path, "1\n2\n3\n4\n");
    write_file("/var/tmp/elsewhere.csv", "Ann,A,,x\nBob,B,2,y\n");
    unlink(upload);
    ASSERT_EQ(symlink("/var/tmp/elsewhere.csv", upload), 0);

    import_address_book_csv(upload);

    EXPECT_TRUE(book_entries().empty());
    EXPECT_FALSE(exists(csv_empty_marker_path));
    EXPECT_EQ(read_file("/var/tmp/elsewhere.csv"), "Ann,A,,x\nBob,B,2,y\n");

    unlink(upload);
    write_file(upload, "Bob,B,2,y\n");
    write_file("/var/tmp/plan", "1\n2\n3\n4\n");
    ASSERT_EQ(symlink("/var/tmp/plan", csv_format_file_path), 0);
    ASSERT_EQ(mkfifo("/var/tmp/fifo", 0600), 0);

    import_address_book_csv(upload);

    EXPECT_TRUE(book_entries().empty());
    unlink(csv_format_file_path);
    ASSERT_EQ(symlink("/var/tmp/fifo", csv_format_file_path), 0);
    unlink(upload);
    ASSERT_EQ(mkfifo(upload, 0600), 0);
    import_address_book_csv(upload);  // neither blocks
    EXPECT_TRUE(book_entries().empty());
}

// The book's own export reads back as the same book: each contact is a duplicate of itself.
TEST(CsvImport, TheExportReadsBackWithoutDuplicates) {
    clear_address_book();
    add_contact("Mary Ann Smith", "+1", "two\nlines");
    add_contact("solo", "2", "");
    add_contact("solo", "3", "x");
    ASSERT_TRUE(export_address_book_csv(upload));
    write_file(csv_format_file_path, "1\n2\n4\n3\n");
    const std::vector<std::string> before = book_entries();

    import_address_book_csv(upload);
    EXPECT_EQ(book_entries(), before);
    EXPECT_FALSE(exists(csv_empty_marker_path));
    EXPECT_FALSE(exists(csv_invalid_marker_path));
}

// Lets the process map at most room bytes beyond what it has mapped now.
void limit_address_space(std::size_t room) {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kilobytes = 0;
    while (status >> key && key != "VmSize:") status.ignore(256, '\n');
    status >> kilobytes;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = kilobytes * 1024 + room;
    setrlimit(RLIMIT_AS, &limit);
}

// An upload costs the server little more memory than its own size, however wide its lines or
// however many of them: a few MiB must not take the appliance's memory.
TEST(CsvImport, AnUploadNeedsLittleMemoryBeyondItsSize) {
    constexpr std::size_t upload_size = 8 << 20;
    std::string short_lines;
    while (short_lines.size() < upload_size) short_lines += "a\n";
    const import_case cases[] = {
        {"one line of many columns", "1\n2\n3\n4\n", "Bob,Smith,+1,work" + std::string(upload_size, ',') + "\n",
         {"Bob Smith, +1, work"}},
        {"many short lines", "1\n2\n3\n4\n", short_lines, {}, csv_empty_marker_path},
    };
    for (const import_case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_address_book();
        for (const char* path : {csv_empty_marker_path, csv_invalid_marker_path}) unlink(path);
        write_file(csv_format_file_path, *c.format);
        write_file(upload, *c.csv);
        EXPECT_EXIT(
            {
                limit_address_space(10 * upload_size);
                import_address_book_csv(upload);
                bool as_expected = book_entries() == c.added && exists(csv_empty_marker_path) == (c.marker != nullptr);
                std::_Exit(as_expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

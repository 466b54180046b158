// The address book's fixed files in the sandbox: a save replaces the book and the groups whole or
// not at all, a start loads them back with every membership and keeps them.
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "tests/smshubd/support/hub_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::exists;
using hub::read_file;

// Checks the path from the book in memory to its files under /var/AddressBook and back, and from
// edits in the book to the trigger stores. A save writes entries with their group positions beside
// a list of group names; clearing the book and starting again must rebuild the same memberships
// from those two files. The trigger stores are written by hand, so the expected text shows exactly
// which names an edit or rename replaced.
contact_entry* entry(std::string_view name, std::string_view number) {
    return find_contact_number(add_contact(name, number, "d"), number);
}

class AddressBookFiles : public ::testing::Test {
protected:
    // The result of mkdir is ignored because the directory may be left from an earlier test. The
    // book outlives each test, so it has to be emptied here.
    void SetUp() override {
        mkdir("/var/AddressBook", 0755);
        clear_address_book();
    }
};

TEST_F(AddressBookFiles, ASavedBookSurvivesEveryRestartWithoutASave) {
    contact_entry* ann = entry("ann", "1");
    contact_entry* bob = entry("bob", "2");
    add_member(add_group("a"), ann);
    group_record* b = add_group("b");
    add_member(b, ann);
    add_member(b, bob);
    EXPECT_EQ(save_address_book_files(), "SUCCESS");
    const std::string book_file = "ann^|^1^|^d^|^1,2,^|^\nbob^|^2^|^d^|^2,^|^\n";
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), book_file);
    EXPECT_EQ(read_file("/var/AddressBook/groups"), "a\nb\n");
    struct stat st {};
    ASSERT_EQ(stat("/var/AddressBook/Address_Book", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Two starts in a row: each loads the same book; only what else lay in the directory goes.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        clear_address_book();
        hub::write_file("/var/run/init_address_book", "");
        hub::write_file("/var/AddressBook/Address_Book.x1Y2z3", "left by a save");
        init_address_book();
        EXPECT_EQ(address_book_entry_count(), 2);
        EXPECT_EQ(group_member_count(find_group("a")), 1);
        EXPECT_EQ(group_member_count(find_group("b")), 2);
        EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), book_file);
        EXPECT_EQ(read_file("/var/AddressBook/groups"), "a\nb\n");
        EXPECT_FALSE(exists("/var/AddressBook/Address_Book.x1Y2z3"));
        EXPECT_FALSE(exists("/var/run/init_address_book"));
    }
}

TEST_F(AddressBookFiles, TheStartRemovesNothingThroughALinkedDirectory) {
    ASSERT_EQ(mkdir("/var/elsewhere", 0755), 0);
    hub::write_file("/var/elsewhere/kept", "x");
    ASSERT_EQ(rmdir("/var/AddressBook"), 0);
    ASSERT_EQ(symlink("/var/elsewhere", "/var/AddressBook"), 0);
    init_address_book();
    EXPECT_TRUE(exists("/var/elsewhere/kept"));
}

TEST_F(AddressBookFiles, WithoutGroupsTheSaveRemovesTheGroupsFile) {
    for (const char* name : {"a", "b", "c"}) add_group(name);
    entry("ann", "1");
    EXPECT_EQ(save_address_book_files(), "SUCCESS");
    for (const char* name : {"a", "b", "c"}) delete_group(name, 0);
    delete_contact("ann");
    EXPECT_EQ(save_address_book_files(), "SUCCESS");
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "");
    EXPECT_FALSE(exists("/var/AddressBook/groups"));
    clear_address_book();
    init_address_book();
    EXPECT_EQ(group_count(), 0);
}

// On a file system that cannot take the new book, the save answers "ERROR" and the last saved
// book stays whole, with no temporary left beside it.
TEST_F(AddressBookFiles, ASaveThatCannotBeWrittenWholeKeepsTheLastOne) {
    ASSERT_EQ(mount("tmpfs", "/var/AddressBook", "tmpfs", 0, "size=64k"), 0);
    struct unmount {
        ~unmount() { umount("/var/AddressBook"); }
    } unmount_at_end;
    add_member(add_group("g"), entry("ann", "1"));
    ASSERT_EQ(save_address_book_files(), "SUCCESS");
    const std::string book_file = read_file("/var/AddressBook/Address_Book");
    for (int i = 0; i < 2000; ++i) entry("contact" + std::to_string(i), "+4917000" + std::to_string(i));
    add_group("h");

    EXPECT_EQ(save_address_book_files(), "ERROR");
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), book_file);
    EXPECT_EQ(read_file("/var/AddressBook/groups"), "g\n");
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator("/var/AddressBook")) {
        names.push_back(file.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Address_Book", "groups"}));
}

}  // namespace

// The address book's fixed files in the sandbox: a save writes the book and the groups, a start
// loads them back with every membership and removes them.
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "tests/smshubd/support/hub_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using hub::exists;
using hub::read_file;

contact_entry* entry(std::string_view name, std::string_view number) {
    return find_contact_number(add_contact(name, number, "d"), number);
}

class AddressBookFiles : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir("/var/AddressBook", 0755);
        clear_address_book();
    }
};

TEST_F(AddressBookFiles, ASaveAndAStartRestoreEveryMembership) {
    contact_entry* ann = entry("ann", "1");
    contact_entry* bob = entry("bob", "2");
    add_member(add_group("a"), ann);
    group_record* b = add_group("b");
    add_member(b, ann);
    add_member(b, bob);
    EXPECT_EQ(save_address_book_files(), "SUCCESS");
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "ann^|^1^|^d^|^1,2,^|^\nbob^|^2^|^d^|^2,^|^\n");
    EXPECT_EQ(read_file("/var/AddressBook/groups"), "a\nb\n");

    clear_address_book();
    hub::write_file("/var/run/init_address_book", "");
    hub::write_file("/var/AddressBook/other", "x");
    init_address_book();
    EXPECT_EQ(address_book_entry_count(), 2);
    EXPECT_EQ(group_member_count(find_group("a")), 1);
    EXPECT_EQ(group_member_count(find_group("b")), 2);
    for (const char* gone : {"/var/AddressBook/Address_Book", "/var/AddressBook/groups", "/var/AddressBook/other",
                             "/var/run/init_address_book"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    EXPECT_TRUE(exists("/var/AddressBook"));
}

TEST_F(AddressBookFiles, WithoutGroupsTheGroupsFileIsLeftAlone) {
    hub::write_file("/var/AddressBook/groups", "kept\n");
    hub::write_file("/var/AddressBook/Address_Book", "old^|^1^|^^|^^|^\n");
    EXPECT_EQ(save_address_book_files(), "SUCCESS");
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "");
    EXPECT_EQ(read_file("/var/AddressBook/groups"), "kept\n");
}

}  // namespace

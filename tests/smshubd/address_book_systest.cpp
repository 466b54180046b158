// The address book's fixed files in the sandbox: a save writes the book and the groups, a start
// loads them back with every membership and removes them; edits and renames follow into the
// trigger stores.
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/interpreter.h"
#include "smshubd/trigger_stores.h"
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/trigger_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    // These two files are planted to show that the start clears them away too, while the directory
    // itself stays.
    hub::write_file("/var/run/init_address_book", "");
    hub::write_file("/var/AddressBook/other", "x");
    init_address_book();
    EXPECT_EQ(address_book_entry_count(), 2);
    // The groups are looked up again by name, since the pointers taken before the clear belong to
    // the old book.
    EXPECT_EQ(group_member_count(find_group("a")), 1);
    EXPECT_EQ(group_member_count(find_group("b")), 2);
    for (const char* gone : {"/var/AddressBook/Address_Book", "/var/AddressBook/groups", "/var/AddressBook/other",
                             "/var/run/init_address_book"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    EXPECT_TRUE(exists("/var/AddressBook"));
}

// An empty book still overwrites its old file with nothing, but with no groups in memory the save
// does not touch the groups file.
TEST_F(AddressBookFiles, WithoutGroupsTheGroupsFileIsLeftAlone) {
    hub::write_file("/var/AddressBook/groups", "kept\n");
    hub::write_file("/var/AddressBook/Address_Book", "old^|^1^|^^|^^|^\n");
    EXPECT_EQ(save_address_book_files(), "SUCCESS");
    EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "");
    EXPECT_EQ(read_file("/var/AddressBook/groups"), "kept\n");
}

TEST_F(AddressBookFiles, EditsAndRenamesFollowIntoTheTriggerStores) {
    entry("ann", "1");
    add_member(add_group("old"), entry("bob", "2"));
    hub::write_file(broadcast_trigger_store_path,
                    hub::store_record({"kw", "hi", "old]|[", "YES", "ann]|[1]|[bob]|[2]|["}));
    hub::write_file(preconf_store_path, hub::store_record({"m", "old]|["}));

    // Names are found ignoring case; the stores hold the name as it was stored.
    edit_contact("ANN", "1", "zoe", "9", "");
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_EQ(rename_group("OLD", "abc"), "SUCCESS");
    // Only the pair ann and 1 becomes zoe and 9; bob and 2 beside it stay, as do the other fields.
    EXPECT_EQ(read_file(broadcast_trigger_store_path),
              hub::store_record({"kw", "hi", "abc]|[", "YES", "zoe]|[9]|[bob]|[2]|["}));
    EXPECT_EQ(read_file(preconf_store_path), hub::store_record({"m", "abc]|["}));

    // Refused renames leave the stores alone.
    add_group("mid");
    EXPECT_EQ(rename_group("nosuch", "x"), "ERROR:Group Doesnot Exist");
    // MID clashes with mid because group names are compared without case.
    EXPECT_EQ(rename_group("abc", "MID"), "ERROR:Group Already exists with the name");
    EXPECT_EQ(read_file(preconf_store_path), hub::store_record({"m", "abc]|["}));
}

}  // namespace

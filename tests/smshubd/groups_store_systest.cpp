// The group list: sorted creation and its refusals, group and member pages, member order and
// messages, deletion and renaming with the trigger stores told.
// In a sandbox: deletions and renames tell the trigger stores in /var/config.
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/reply.h"
#include "tests/smshubd/support/book_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using book::captured;
using book::record_items;

using Groups = book::clean_book;

// Checks the group list by calling its functions directly and comparing return values, the text in
// the result buffer and the pages written to a captured stream. The result buffer is shared state,
// so a message is compared right after the call that should have set it. Members are contact
// entries, one per number, so tests first put a contact in the book and then pass its entry to the
// group calls. The last test takes the list through a file: save, empty the book, load, and
// compare names and positions.
contact_entry* entry(std::string_view name, std::string_view number) {
    return find_contact_number(add_contact(name, number, ""), number);
}

// Joins the names in list order with a blank after each, so one string comparison covers order,
// spelling and number of groups.
std::string group_names() {
    std::string names;
    for_each_group([&](group_record* g) { names += g->name + " "; });
    return names;
}

// The leading zero makes text order equal number order up to 99: g02 sorts before g10, while g2
// would sort after it.
std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

TEST_F(Groups, GroupsAreKeptSortedAndUniqueIgnoringCase) {
    for (const char* name : {"beta", "Alpha", "gamma"}) ASSERT_NE(add_group(name), nullptr) << name;
    EXPECT_EQ(group_names(), "Alpha beta gamma ");
    for (const char* name : {"ALPHA", ""}) {
        // Preset so that the text of the previous refusal cannot pass for this one.
        set_result_buffer("unchanged");
        EXPECT_EQ(add_group(name), nullptr);
        EXPECT_EQ(result_buffer(), "ERROR:Group Already exists with the name") << name;
    }
    EXPECT_NE(find_group("GAMMA"), nullptr);
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_EQ(find_group(""), nullptr);
    EXPECT_EQ(result_buffer(), "ERROR:Search is Insucessfull");

    while (group_count() < 50) add_group("g" + two_digits(group_count()));
    // At the limit of 50 the refusal leaves the buffer untouched, so nullptr is the only sign of
    // it; a duplicate name does set a text.
    set_result_buffer("unchanged");
    EXPECT_EQ(add_group("one too many"), nullptr);
    EXPECT_EQ(result_buffer(), "unchanged");
    append_group("loaded");
    EXPECT_EQ(group_count(), 50);
}

// A page ends at start / 10 * 10 + 10 or at the end of the list: 11 runs to 20, 21 stops at 25,
// and 10 runs to 20, which makes eleven names.
TEST_F(Groups, GroupPagesRunToTheEndOfTheirTen) {
    for (int i = 1; i <= 25; ++i) add_group("g" + two_digits(i));
    struct page_case {
        int start, first, last;
    };
    // The pair 0, -1 keeps the loop below from running, so nothing is expected. Start 2147483647
    // is the largest 32-bit int, where adding to the start would overflow.
    for (page_case c : {page_case{1, 1, 10}, {11, 11, 20}, {10, 10, 20}, {21, 21, 25}, {30, 0, -1},
                        {2147483647, 0, -1}}) {
        std::string expected;
        for (int i = c.first; i <= c.last; ++i) expected += "g" + two_digits(i) + "\n";
        EXPECT_EQ(captured([&](std::FILE* out) { write_groups_page(out, c.start); }), expected) << c.start;
    }
}

TEST_F(Groups, MembersAreOrderedOnceAndAnswerWithTheirMessages) {
    group_record* g = add_group("g");
    contact_entry* bob = entry("bob", "2");
    contact_entry* ann2 = entry("Ann", "2");
    contact_entry* ann1 = entry("ann", "1");
    for (contact_entry* e : {bob, ann2, ann1}) EXPECT_EQ(add_member(g, e), 1);
    // Order is by name ignoring case, then by number: ann/1 comes before Ann/2 although it was
    // added last.
    EXPECT_EQ(record_items(captured([&](std::FILE* out) { write_group_members_page(out, g, 1); })),
              (std::vector<std::string>{"ann/1", "Ann/2", "bob/2"}));
    EXPECT_EQ(record_items(captured([&](std::FILE* out) { write_group_members_page(out, g, 3); })),
              std::vector<std::string>{"bob/2"});
    EXPECT_EQ(captured([&](std::FILE* out) { write_group_members_page(out, g, 2147483647); }), "");

    // The call is stored and not its result, so it runs just before its message is compared; calls
    // made while the table is built would leave only the last message.
    struct add_case {
        std::function<int()> add;
        std::string message;
    };
    // The two add functions word the duplicate refusal differently, "in  the" with two blanks and
    // "int the", and the texts must match to the letter.
    for (const add_case& c : std::vector<add_case>{
             {[&] { return add_member(g, ann1); }, "ERROR:Contact is already in  the group"},
             {[&] { return add_member_by_group_name("G", bob); }, "ERROR:Contact is already int the group"},
             {[&] { return add_member(g, nullptr); }, "ERROR:Key Not Found"},
             {[&] { return add_member(nullptr, bob); }, "ERROR:Group name doesnot exist"},
             {[&] { return add_member_by_group_name("none", bob); }, "ERROR:Group name doesnot exist"},
         }) {
        EXPECT_EQ(c.add(), 0);
        EXPECT_EQ(result_buffer(), c.message);
    }
    EXPECT_EQ(group_member_count(g), 3);

    EXPECT_EQ(remove_member(nullptr, bob), "ERROR:Group name doesnot exist");
    // cy is in the book but never joined g, which is answered differently from a missing group.
    EXPECT_EQ(remove_member(g, entry("cy", "3")), "ERROR:Key is not Present");
    EXPECT_EQ(remove_member(g, ann2), "SUCCESS");
    EXPECT_EQ(add_member(g, entry("zed", "9")), 1);  // the tail still follows the list
    EXPECT_EQ(record_items(captured([&](std::FILE* out) { write_group_members_page(out, g, 1); })),
              (std::vector<std::string>{"ann/1", "bob/2", "zed/9"}));
    EXPECT_EQ(group_member_count(g), 3);
}

TEST_F(Groups, DeletingAGroupKeepsItsEntries) {
    // With no groups at all the refusal differs from the one for an unknown name, tested below
    // with "h".
    EXPECT_EQ(delete_group("g", 0), 0);
    EXPECT_EQ(result_buffer(), "ERROR:No elements are there in group");
    group_record* g = add_group("g");
    add_member(g, entry("ann", "1"));
    EXPECT_EQ(delete_group("h", 0), 0);
    EXPECT_EQ(result_buffer(), "ERROR:Element Not Found in the Group");
    EXPECT_EQ(delete_group("G", 0), 1);
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_EQ(group_count(), 0);
    EXPECT_NE(find_contact_number(find_contact("ann"), "1"), nullptr);
}

TEST_F(Groups, RenamingKeepsTheMembers) {
    group_record* old_group = add_group("old");
    add_member(old_group, entry("ann", "1"));
    add_member(old_group, entry("bob", "2"));
    add_group("mid");
    while (group_count() < 50) add_group("z" + two_digits(group_count()));

    // The list is full here: old, mid and 48 fillers. A rename that added the new name before
    // dropping the old one would be refused.
    EXPECT_EQ(rename_group("OLD", "abc"), "SUCCESS");
    EXPECT_EQ(find_group("old"), nullptr);
    group_record* renamed = find_group("abc");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(group_member_count(renamed), 2);
    EXPECT_EQ(record_items(captured([&](std::FILE* out) { write_group_members_page(out, renamed, 1); })),
              (std::vector<std::string>{"ann/1", "bob/2"}));
    // "old" stood after "mid", and "abc" must stand before it, so the rename also moves the group
    // to its sorted place.
    EXPECT_EQ(group_names().substr(0, 8), "abc mid ");
    EXPECT_EQ(group_count(), 50);

    EXPECT_EQ(rename_group("nosuch", "x"), "ERROR:Group Doesnot Exist");
    EXPECT_EQ(rename_group("abc", "MID"), "ERROR:Group Already exists with the name");
    EXPECT_EQ(rename_group("abc", "ABC"), "ERROR:Group Already exists with the name");  // case alone
    EXPECT_EQ(group_member_count(find_group("abc")), 2);
}

TEST_F(Groups, GroupsFileListsTheNamesAndLoadsInItsOrder) {
    book::scratch_dir dir;
    add_group("b");
    add_group("a");
    std::string saved = captured(save_groups);
    EXPECT_EQ(saved, "a\nb\n");
    // Emptied so that the groups found below can come from the file alone.
    clear_address_book();
    {
        std::FILE* f = std::fopen(dir.path("groups").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // An empty line is no position; a name no group may have holds its position, empty.
        std::fputs((saved + "\nzz\nCRLF\r\n0first\n").c_str(), f);
        std::fclose(f);
    }
    std::vector<group_record*> positions = load_groups(dir.path("groups"));
    // Loading keeps the file's order and does not sort: 0first stays last, though it would sort to
    // the front.
    EXPECT_EQ(group_names(), "a b zz 0first ");
    // Positions 0 to 4 are a, b, zz, the refused name and 0first. The nullptr at 3 keeps the index
    // of the names after it right.
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_EQ(positions[2], find_group("zz"));
    EXPECT_EQ(positions[3], nullptr);
    EXPECT_EQ(positions[4], find_group("0first"));
}

}  // namespace

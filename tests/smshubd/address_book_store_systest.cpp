// The address book in memory: the case-folding trie and its listing order, pages and searches,
// edits and deletions with their groups, the address-book file and the CSV export.
// In a sandbox: edits and deletions tell the trigger stores in /var/config.
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/reply.h"
#include "tests/smshubd/support/book_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

using book::captured;
using book::record_items;

using AddressBook = book::clean_book;

// Flattens the book into name/number strings in walk order, so that one comparison checks content
// and order together. The callback returns true each time to keep the walk going to the last
// entry.
std::vector<std::string> listing() {
    std::vector<std::string> items;
    for_each_contact_entry([&](contact_entry* e) {
        items.push_back(e->name + "/" + e->number);
        return true;
    });
    return items;
}

// A failed find_contact writes "ERROR:Key Not Found" to the result buffer, so a test that checks
// the answer of an earlier call has to do so before it calls this.
contact_entry* entry_of(std::string_view name, std::string_view number) {
    return find_contact_number(find_contact(name), number);
}

// Reads the member cells directly, in the order in which the group holds them. An unknown group
// and a group without members both give an empty list, so tests that care about the difference
// also check group_count() or group_member_count().
std::vector<std::string> members(std::string_view group) {
    std::vector<std::string> items;
    for_each_group([&](group_record* g) {
        if (g->name != group) return;
        for (member_cell* c = g->head.get(); c != nullptr; c = c->next.get()) {
            items.push_back(c->entry->name + "/" + c->entry->number);
        }
    });
    return items;
}

// A file that cannot be opened reads as empty text. Carriage returns are kept, which the CSV
// comparison depends on.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An entry is identified by its name without regard to case, plus its number. Each entry keeps the
// spelling it was added with: Ann/1 and ANN/3 hang on one contact, yet are listed as they were
// typed.
TEST_F(AddressBook, NamesDifferingInCaseAreOneContactInListingOrder) {
    ASSERT_NE(add_contact("Ann", "1", ""), nullptr);
    ASSERT_NE(add_contact("anna", "2", ""), nullptr);
    contact_node* ann = add_contact("ANN", "3", "");
    ASSERT_NE(ann, nullptr);
    // Compares node addresses: the third add has to return the existing contact, not a second one
    // with the same folded name.
    EXPECT_EQ(find_contact("aNn"), ann);
    EXPECT_EQ(listing(), (std::vector<std::string>{"Ann/1", "ANN/3", "anna/2"}));
    EXPECT_EQ(address_book_entry_count(), 3);

    // The description is no part of the key, so a different one does not make this entry new. Bob
    // may take the same number below because his name differs.
    EXPECT_EQ(add_contact("ann", "1", "other"), nullptr);
    EXPECT_EQ(result_buffer(), "ERROR:Rejected - Duplicate Entry");
    EXPECT_NE(add_contact("bob", "1", ""), nullptr);
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_EQ(address_book_entry_count(), 4);

    // "an" and "b" are only beginnings of stored names, "annab" runs past the end of one, and the
    // empty name stops at the root. A lookup must not take a partly matched path for a contact.
    for (const char* unknown : {"an", "annab", "b", ""}) {
        EXPECT_EQ(find_contact(unknown), nullptr) << unknown;
        EXPECT_EQ(result_buffer(), "ERROR:Key Not Found");
    }
}

// Random names over a small alphabet share many prefixes, so every split and merge of the trie
// is exercised; the listing must always match a sorted reference.
TEST_F(AddressBook, ListingFollowsEveryInsertAndDeleteInAnyOrder) {
    // The fixed seed makes the engine deliver the same numbers in every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    const std::string letters = "abAB";
    auto lowered = [](std::string s) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The map sorts by lowered name and then by number, which is the listing order expected of the
    // book. The value keeps the spelling of the entry for the comparison.
    std::map<std::pair<std::string, std::string>, std::string> reference;  // (lowered name, number) -> name
    // Names have one to five letters and numbers run from 0 to 3. Folded, that leaves 2+4+8+16+32
    // = 62 names and at most 248 keys, so at least 352 of the 600 adds must be refused as
    // duplicates.
    for (int i = 0; i < 600; ++i) {
        std::string name;
        for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) name += letters[random() % letters.size()];
        std::string number = std::to_string(random() % 4);
        // emplace leaves an existing key alone, as the book does: after "aB" with number 2, an add
        // of "Ab" with number 2 is refused and the listing still shows "aB".
        bool fresh = reference.emplace(std::make_pair(lowered(name), number), name).second;
        EXPECT_EQ(add_contact(name, number, "") != nullptr, fresh) << name << " " << number;
    }
    auto expected = [&] {
        std::vector<std::string> items;
        for (const auto& [key, name] : reference) items.push_back(name + "/" + key.second);
        return items;
    };
    ASSERT_EQ(listing(), expected());
    // Pages and search totals skip whole subtrees by their counts; they must agree with the list.
    auto check_pages = [&] {
        std::vector<std::string> all = expected();
        // Starts count from 1, and the last one leaves a page of four entries. As deletions shrink
        // the book, 11 and 37 come to lie past its end and must give empty pages.
        for (int start : {1, 2, 11, 37, static_cast<int>(all.size()) - 3}) {
            std::vector<std::string> page;
            // With fewer than four entries left, the last start is zero or negative. The expected
            // page then begins at entry 1 but still ends before start + 10: with two entries the
            // start is -1 and both are expected.
            for (int i = std::max(start, 1); i < start + 10 && i <= static_cast<int>(all.size()); ++i) {
                page.push_back(all[i - 1]);
            }
            EXPECT_EQ(record_items(captured([&](std::FILE* out) { list_contacts_page(out, start); })), page) << start;
        }
        for (const char* prefix : {"a", "Ab", "bab", "aaaa"}) {
            // Counts by scanning every key, independently of the subtree counts that the search
            // uses. The prefix is lowered as well, so "Ab" has to find the same names as "ab".
            auto matches = static_cast<int>(std::count_if(reference.begin(), reference.end(), [&](const auto& item) {
                return item.first.first.starts_with(lowered(prefix));
            }));
            set_remembered_search_total(0);  // stays 0 when the search cannot start
            std::string ignored = captured([&](std::FILE* out) { search_contacts_page(out, prefix, 1); });
            EXPECT_EQ(remembered_search_total(), matches) << prefix;
        }
    };
    check_pages();
    // The keys are copied first because the loop below erases from the map while it works through
    // them in shuffled order.
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [key, name] : reference) keys.push_back(key);
    std::shuffle(keys.begin(), keys.end(), random);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The key holds the lowered name, while the entry may be stored as "aBA", so each deletion
        // also depends on case folding.
        EXPECT_EQ(delete_contact_number(keys[i].first, keys[i].second), 1);
        reference.erase(keys[i]);
        // Compares after 1, 26, 51 and so on deletions. ASSERT_EQ ends the test at the first
        // difference, since every later comparison would fail as a consequence.
        if (i % 25 == 0) {
            ASSERT_EQ(listing(), expected()) << "after " << i + 1 << " deletions";
            check_pages();
        }
    }
    EXPECT_EQ(listing(), std::vector<std::string>{});
    EXPECT_EQ(address_book_entry_count(), 0);
}

TEST_F(AddressBook, DeletingAPrefixNameKeepsTheLongerNameReachable) {
    add_contact("Ann", "1", "");
    add_contact("anna", "2", "");
    // The return value tells whether the name was found, not whether anything was removed: the
    // answer is 1 and both entries stay.
    EXPECT_EQ(delete_contact_number("ann", "9"), 1);  // the name exists, the number does not
    EXPECT_EQ(address_book_entry_count(), 2);
    EXPECT_EQ(delete_contact_number("ANN", "1"), 1);
    EXPECT_EQ(find_contact("Ann"), nullptr);
    ASSERT_NE(entry_of("anna", "2"), nullptr);
    // "an" ends in the middle of the path that leads to "anna", so the add has to make a contact
    // there without losing the longer name. The shorter name is listed first.
    EXPECT_NE(add_contact("an", "3", ""), nullptr);
    EXPECT_EQ(listing(), (std::vector<std::string>{"an/3", "anna/2"}));

    EXPECT_EQ(delete_contact_number("zed", "1"), 0);
    EXPECT_EQ(result_buffer(), "ERROR:Element Not Found");
    EXPECT_EQ(delete_contact("nobody"), 0);
    EXPECT_EQ(result_buffer(), "ERROR:Element Not Found");
}

// Member cells point at contact entries. A deletion therefore has to take the entry out of all
// groups, or a group would keep a cell for an entry that has left the book.
TEST_F(AddressBook, DeletedEntriesLeaveEveryGroup) {
    add_contact("ann", "1", "");
    add_contact("ann", "2", "");
    add_contact("bob", "3", "");
    group_record* a = add_group("a");
    group_record* b = add_group("b");
    add_member(a, entry_of("ann", "1"));
    add_member(a, entry_of("bob", "3"));
    add_member(b, entry_of("ann", "1"));
    make_every_entry_a_member(b);  // ann/1 stays one member
    EXPECT_EQ(members("b"), (std::vector<std::string>{"ann/1", "ann/2", "bob/3"}));
    EXPECT_EQ(group_member_count(b), 3);

    // Removes one number only: ann/2 stays in group b, and both member counts drop by one along
    // with the lists.
    delete_contact_number("ann", "1");
    EXPECT_EQ(members("a"), std::vector<std::string>{"bob/3"});
    EXPECT_EQ(members("b"), (std::vector<std::string>{"ann/2", "bob/3"}));
    EXPECT_EQ(group_member_count(a), 1);
    EXPECT_EQ(group_member_count(b), 2);

    // Removes the contact with all numbers it still has, here ann/2, again under another spelling
    // of the name.
    EXPECT_EQ(delete_contact("Ann"), 1);
    EXPECT_EQ(members("b"), std::vector<std::string>{"bob/3"});
    EXPECT_EQ(address_book_entry_count(), 1);
}

TEST_F(AddressBook, ContactPagesHoldTenEntriesFromTheStart) {
    // The leading zero makes text order match counting order. Without it, c10 would be listed
    // before c2 and the expected pages would be wrong.
    for (int i = 1; i <= 25; ++i) add_contact("c" + std::string(i < 10 ? "0" : "") + std::to_string(i), "5", "");
    struct page_case {
        int start;
        int first, last;  // entry numbers of the page, 0 for none
    };
    // Covers a full page, the short last page, a start on the last entry, and a start one past the
    // end, which gives an empty page.
    for (page_case c : {page_case{1, 1, 10}, {11, 11, 20}, {21, 21, 25}, {25, 25, 25}, {26, 0, 0}}) {
        std::vector<std::string> expected;
        // The test for c.first > 0 keeps the empty case empty. With first and last both 0, the
        // loop would otherwise run once and expect "c00/5".
        for (int i = c.first; c.first > 0 && i <= c.last; ++i) {
            expected.push_back("c" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "/5");
        }
        EXPECT_EQ(record_items(captured([&](std::FILE* out) { list_contacts_page(out, c.start); })), expected)
            << "start " << c.start;
    }
    // Pins the raw beginning of a record, which record_items() does not show. The empty
    // description leaves two separators next to each other, and 19 is the exact length of the
    // expected text.
    EXPECT_EQ(captured([](std::FILE* out) { list_contacts_page(out, 1); }).substr(0, 19), "16^|^c01^|^5^|^^|^1");
}

TEST_F(AddressBook, SearchPagesTheNamesBeginningWithTheText) {
    // Alternates the spelling: joa, Job, joc, up to jok and Jol. The search has to collect all
    // twelve whichever case is stored or asked for.
    for (int i = 0; i < 12; ++i) add_contact((i % 2 ? "Jo" : "jo") + std::string(1, static_cast<char>('a' + i)), "1", "");
    add_contact("jane", "1", "");
    add_contact("j", "1", "");
    add_contact("kim", "1", "");

    // The page stops at ten entries, while the remembered total counts all twelve matches.
    std::vector<std::string> first_page =
        record_items(captured([](std::FILE* out) { EXPECT_EQ(search_contacts_page(out, "JO", 1), 1); }));
    EXPECT_EQ(first_page.size(), 10u);
    EXPECT_EQ(first_page.front(), "joa/1");
    EXPECT_EQ(remembered_search_total(), 12);
    // The start counts within the matches, not within the book: jok is the 11th match for "jo" but
    // the 13th entry of the listing, after j, jane and ten others.
    std::vector<std::string> second_page =
        record_items(captured([](std::FILE* out) { search_contacts_page(out, "jo", 11); }));
    EXPECT_EQ(second_page, (std::vector<std::string>{"jok/1", "Jol/1"}));
    EXPECT_EQ(remembered_search_total(), 12);  // only a search from entry 1 sets it

    struct search_case {
        std::string text;
        // 1 when some name begins with the first letter of the text, even if nothing matches in
        // the end; 0 when the search finds no place to start, as with empty text.
        int result;
        std::vector<std::string> page;
    };
    for (const search_case& c : std::vector<search_case>{
             {"ja", 1, {"jane/1"}},
             {"j", 1, {"j/1", "jane/1", "joa/1", "Job/1", "joc/1", "Jod/1", "joe/1", "Jof/1", "jog/1", "Joh/1"}},
             {"jox", 1, {}},   // leaves the trie below the top level: a search without matches
             {"janet", 1, {}},
             {"x", 0, {}},     // no top-level name begins with it
             {"", 0, {}},
         }) {
        // The value -1 is none of the expected results, so a search that never ran cannot pass.
        int result = -1;
        set_remembered_search_total(99);  // from an earlier search: every search from 1 replaces it
        EXPECT_EQ(record_items(captured([&](std::FILE* out) { result = search_contacts_page(out, c.text, 1); })), c.page)
            << c.text;
        EXPECT_EQ(result, c.result) << c.text;
        // Only "j" has more matches than fit on a page: the twelve names with "jo", jane and j
        // make 14. For the other texts the page holds every match.
        EXPECT_EQ(remembered_search_total(), c.text == "j" ? 14 : static_cast<int>(c.page.size())) << c.text;
    }
}

// The whole number has to match, so 5555 is not found by 555. A line break in a description is
// written as it is, which means that one record can span several lines.
TEST_F(AddressBook, NumberSearchWritesEveryEntryWithThatNumber) {
    add_contact("ann", "555", "a\nb");
    add_contact("bob", "555", "");
    add_contact("cy", "5555", "");
    int written = 0;
    EXPECT_EQ(captured([&](std::FILE* out) { written = write_entries_with_number(out, "555"); }),
              "ann^|^555^|^a\nb^|^\nbob^|^555^|^^|^\n");
    EXPECT_EQ(written, 2);
}

TEST_F(AddressBook, EditsChangeTheEntryAndFollowItsGroups) {
    add_contact("ann", "1", "old");
    add_contact("bob", "2", "");
    group_record* g = add_group("g");
    add_member(g, entry_of("ann", "1"));
    add_member(g, entry_of("bob", "2"));

    // With the same name and number, the edit replaces the description only.
    edit_contact("ann", "1", "ann", "1", "new");
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_EQ(entry_of("ann", "1")->description, "new");

    // A new name or number moves the entry to another place in the book. Its membership goes
    // along, and the member list stays in listing order: the entry stood before bob/2 and now
    // follows it.
    edit_contact("ANN", "1", "zoe", "9", "moved");
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_EQ(listing(), (std::vector<std::string>{"bob/2", "zoe/9"}));
    EXPECT_EQ(members("g"), (std::vector<std::string>{"bob/2", "zoe/9"}));
    EXPECT_EQ(group_member_count(g), 2);

    struct refused_case {
        const char *old_name, *old_number, *new_name, *new_number;
    };
    // The refusals in turn: unknown name, unknown number even though old and new are equal, a new
    // name that differs from the old one in case only, and a key that another entry already holds.
    for (refused_case c : {refused_case{"nobody", "1", "x", "1"}, {"zoe", "8", "zoe", "8"}, {"zoe", "9", "ZOE", "9"},
                           {"zoe", "9", "BOB", "2"}}) {
        edit_contact(c.old_name, c.old_number, c.new_name, c.new_number, "");
        EXPECT_EQ(result_buffer(), "ERROR:Edit Failed") << c.old_name << " -> " << c.new_name;
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"bob/2", "zoe/9"}));
}

TEST_F(AddressBook, AFullBookRefusesAddsButAllowsEdits) {
    // All entries share one contact. The numbers count down to 100001, the one edited below.
    for (int n = address_book_max_entries; n > 0; --n) ASSERT_NE(add_contact("x", std::to_string(100000 + n), ""), nullptr);
    EXPECT_EQ(add_contact("y", "1", ""), nullptr);
    EXPECT_EQ(result_buffer(), "Exceeded MAX Limit");
    // Moving an entry to a new contact leaves the total as it was, so the limit must not stop the
    // edit although the same key was just refused as an add.
    edit_contact("x", "100001", "y", "1", "");
    EXPECT_EQ(result_buffer(), "SUCCESS");
    EXPECT_NE(entry_of("y", "1"), nullptr);
    EXPECT_EQ(address_book_entry_count(), address_book_max_entries);
}

TEST_F(AddressBook, SaveAndLoadKeepEntriesDescriptionsAndMemberships) {
    book::scratch_dir dir;
    add_contact("ann", "1", "two\nlines");
    add_contact("bob", "2", "");
    add_contact("cy", "3", "c");
    group_record* a = add_group("a");
    group_record* b = add_group("b");
    group_record* c = add_group("c");
    add_member(a, entry_of("ann", "1"));
    add_member(c, entry_of("ann", "1"));
    add_member(b, entry_of("cy", "3"));
    // Joins bob after cy on purpose: the member list must still come out in listing order, as
    // checked below.
    add_member(b, entry_of("bob", "2"));
    add_member(c, entry_of("cy", "3"));

    std::string saved = captured(save_address_book);
    // Groups are saved as positions counted from 1, each followed by a comma. With a, b and c at
    // 1, 2 and 3, ann in a and c gives "1,3,".
    EXPECT_EQ(saved, "ann^|^1^|^two\nlines^|^1,3,^|^\nbob^|^2^|^^|^2,^|^\ncy^|^3^|^c^|^2,3,^|^\n");
    EXPECT_EQ(captured(save_address_book), saved);  // a save changes no member list
    EXPECT_EQ(members("b"), (std::vector<std::string>{"bob/2", "cy/3"}));

    {
        // The extra line break leaves an empty line at the end, which the load has to ignore. The
        // temporary stream is closed at the end of the statement, so the file is complete before
        // it is read.
        std::ofstream(dir.path("Address_Book")) << saved << "\n";
        std::ofstream(dir.path("groups")) << captured(save_groups);
    }
    EXPECT_EQ(read_text(dir.path("groups")), "a\nb\nc\n");
    clear_address_book();
    // The groups are loaded first, because the positions in the address-book file mean nothing
    // without the order of names in the groups file.
    load_address_book(dir.path("Address_Book"), load_groups(dir.path("groups")));
    EXPECT_EQ(listing(), (std::vector<std::string>{"ann/1", "bob/2", "cy/3"}));
    EXPECT_EQ(entry_of("ann", "1")->description, "two\nlines");
    EXPECT_EQ(members("a"), std::vector<std::string>{"ann/1"});
    EXPECT_EQ(members("b"), (std::vector<std::string>{"bob/2", "cy/3"}));
    EXPECT_EQ(members("c"), (std::vector<std::string>{"ann/1", "cy/3"}));
    EXPECT_EQ(captured(save_address_book), saved);

    clear_address_book();
    // Missing files are no failure: the result is an empty book without groups.
    load_address_book(dir.path("missing"), load_groups(dir.path("missing")));
    EXPECT_EQ(address_book_entry_count(), 0);
    EXPECT_EQ(group_count(), 0);
}

TEST_F(AddressBook, LoadingSkipsBrokenLinesAndUnknownGroupPositions) {
    book::scratch_dir dir;
    // The second group name cannot be a group's; the third group keeps its position all the same.
    std::ofstream(dir.path("groups")) << "g\nbad]|[name\nh\n";
    // Of ann's positions, 0 and 7 lie outside the three lines of the groups file, 2 names the
    // refused group, and the repeated 1 counts once, which leaves g and h. The second ann/1 is a
    // duplicate and does not replace the description "d". Bob's record has to come last, because
    // its description has no end mark and would take in any text after it.
    std::ofstream(dir.path("Address_Book"))
        << "\nno separators\nann^|^1^|^d^|^0,1,1,2,3,7,^|^\nann^|^1^|^again^|^^|^\n"
        << "bad\rname^|^3^|^^|^1,^|^\n"  // a record the book refuses is skipped
        << "bob^|^2^|^\n";
    load_address_book(dir.path("Address_Book"), load_groups(dir.path("groups")));
    EXPECT_EQ(listing(), (std::vector<std::string>{"ann/1", "bob/2"}));
    EXPECT_EQ(entry_of("ann", "1")->description, "d");
    EXPECT_EQ(entry_of("bob", "2")->description, "\n");  // an unended description runs to the end
    EXPECT_EQ(members("g"), std::vector<std::string>{"ann/1"});
    EXPECT_EQ(group_member_count(find_group("g")), 1);
    EXPECT_EQ(members("h"), std::vector<std::string>{"ann/1"});
    EXPECT_EQ(group_count(), 2);
}

// Values that would break the saved file, the reply records or the trigger stores' item lists
// never enter the book; what did enter comes back whole, memberships included, after a save.
TEST_F(AddressBook, FieldsThatCannotBeStoredWholeAreRefused) {
    // The longest values that are accepted: 50, 49 and 199 characters. One character more is
    // refused in the cases below, and exactly these lengths are stored, saved and loaded again
    // further down.
    const std::string name50(50, 'n'), number49(49, '9'), description199(199, 'd');
    struct field_case {
        std::string name, number, description;
    };
    // A field ending in "^|" is refused because the separator that follows would be found too
    // early: "ann^|" and "^|^" join to "ann^|^|^", which reads back as "ann". The strings with a
    // zero byte need an explicit length, or they would end at that byte and become the valid
    // values "a" and "1".
    const field_case refused[] = {
        {"", "1", ""},
        {"ann", "", ""},
        {"[null]", "1", ""},
        {name50 + "n", "1", ""},
        {"ann", number49 + "9", ""},
        {"ann", "1", description199 + "d"},
        {"a\nb", "1", ""},
        {"a\rb", "1", ""},
        {"a]|[b", "1", ""},
        {"a^|^b", "1", ""},
        {"ann^|", "1", ""},
        {std::string("a\0b", 3), "1", ""},
        {"ann", "1\n2", ""},
        {"ann", "1\r", ""},
        {"ann", "1]|[", ""},
        {"ann", "1^|", ""},
        {"ann", std::string("1\0", 2), ""},
        {"ann", "1", "x^|^y"},
        {"ann", "1", "ends^|"},
        {"ann", "1", std::string("a\0b", 3)},
    };
    for (const field_case& c : refused) {
        // Overwrites the answer of the previous case, so that a refusal which writes no message is
        // noticed.
        set_result_buffer("unchanged");
        EXPECT_EQ(add_contact(c.name, c.number, c.description), nullptr) << c.name << "/" << c.number;
        EXPECT_EQ(result_buffer(), "ERROR:Invalid Entry") << c.name << "/" << c.number;
    }
    EXPECT_EQ(address_book_entry_count(), 0);

    ASSERT_NE(add_contact(name50, number49, description199), nullptr);
    // Line breaks are refused in names and numbers but allowed in descriptions, whose end is
    // marked by the separator and not by the end of the line.
    ASSERT_NE(add_contact("ann", "1", "multi\r\nline"), nullptr);
    ASSERT_NE(add_contact("bob", "2", ""), nullptr);
    // An edit to such a value changes nothing and answers the refusal.
    edit_contact("ann", "1", "ann", "1", "x^|^y");
    EXPECT_EQ(result_buffer(), "ERROR:Invalid Entry");
    edit_contact("ann", "1", "an\nn", "1", "");
    EXPECT_EQ(result_buffer(), "ERROR:Invalid Entry");
    edit_contact("ann", "1", "ann", "1\r", "");
    EXPECT_EQ(result_buffer(), "ERROR:Invalid Entry");
    // None of the three refused edits may have touched the old entry, neither its key nor its
    // description.
    EXPECT_EQ(entry_of("ann", "1")->description, "multi\r\nline");

    for (const char* name : {"a\nb", "a\rb", "a]|[b", "a^|^b", "a^|", "[null]"}) {
        set_result_buffer("unchanged");
        EXPECT_EQ(add_group(name), nullptr) << name;
        EXPECT_EQ(result_buffer(), "ERROR:Invalid Group Name") << name;
    }
    // Stands outside the loop because a plain character pointer cannot carry the zero byte.
    EXPECT_EQ(add_group(std::string("a\0b", 3)), nullptr);
    EXPECT_EQ(add_group(name50 + "x"), nullptr);
    group_record* first = add_group(name50);
    group_record* second = add_group("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A rename returns its answer directly, whereas a refused add_group leaves it in the result
    // buffer.
    EXPECT_EQ(rename_group("second", "sec\nond"), "ERROR:Invalid Group Name");
    add_member(first, entry_of(name50, number49));
    add_member(second, entry_of("bob", "2"));
    EXPECT_EQ(group_count(), 2);

    book::scratch_dir dir;
    {
        std::ofstream(dir.path("Address_Book")) << captured(save_address_book);
        std::ofstream(dir.path("groups")) << captured(save_groups);
    }
    // Taken before the book is cleared, as the reference for what the load has to bring back.
    std::vector<std::string> before = listing();
    clear_address_book();
    load_address_book(dir.path("Address_Book"), load_groups(dir.path("groups")));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(entry_of("ann", "1")->description, "multi\r\nline");
    EXPECT_EQ(members(name50), std::vector<std::string>{name50 + "/" + number49});
    EXPECT_EQ(members("second"), std::vector<std::string>{"bob/2"});
}

TEST_F(AddressBook, CsvExportSplitsTheNameAtItsFirstBlank) {
    book::scratch_dir dir;
    add_contact("Mary Ann Smith", "1", "a\r\nb");
    add_contact("solo", "2", "x,y");
    export_address_book_csv(dir.path("book.csv"));
    // Each carriage return and each line feed becomes one blank, so "a\r\nb" turns into "a", two
    // blanks and "b", and every entry stays on one line. A name without a blank leaves the last
    // name empty.
    EXPECT_EQ(read_text(dir.path("book.csv")),
              "Firstname,Lastname,Description,Phone-Number\r\nMary,Ann Smith,a  b,1\r\nsolo,,x,y,2\r\n");
    export_address_book_csv(dir.path("no/such/dir.csv"));  // nothing to write to: nothing happens
}

TEST_F(AddressBook, ContactsJoinGroupsByName) {
    add_contact("ann", "2", "");
    add_contact("ann", "1", "");
    add_group("g");
    // Only one entry of the contact joins, the first in listing order: ann/1, although ann/2 was
    // added earlier. An unknown contact or group gives 0.
    EXPECT_EQ(add_contact_to_group_by_name("g", "ANN"), 1);
    EXPECT_EQ(members("g"), std::vector<std::string>{"ann/1"});
    EXPECT_EQ(add_contact_to_group_by_name("g", "nobody"), 0);
    EXPECT_EQ(add_contact_to_group_by_name("none", "ann"), 0);
}

}  // namespace

// The recipient set of a send job: duplicates dropped ignoring case, the job-file order, the
// limit on what contacts and groups add, and the sources of numbers.
#include "smshubd/address_book.h"
#include "smshubd/groups.h"
#include "smshubd/recipient_set.h"
#include "tests/smshubd/support/book_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <unistd.h>

namespace {

using book::captured;

// The set belongs to the fixture, but the recipient count is kept outside it, so emptying one does
// not reset the other.
class RecipientSet : public book::clean_book {
protected:
    void SetUp() override {
        book::clean_book::SetUp();
        reset_recipient_count();
    }
    void TearDown() override {
        free_recipient_set(set_);
        book::clean_book::TearDown();
    }

    // The numbers of the job records, each 50 bytes with zero padding checked.
    std::vector<std::string> job_numbers() {
        // A number that fills all 50 bytes has no NUL; find then gives npos and substr takes the
        // whole record.
        std::string bytes = captured([&](std::FILE* out) { EXPECT_TRUE(write_job_numbers(set_, out)); });
        EXPECT_EQ(bytes.size() % 50, 0u);
        std::vector<std::string> numbers;
        for (std::size_t at = 0; at + 50 <= bytes.size(); at += 50) {
            std::string record = bytes.substr(at, 50);
            std::string number = record.substr(0, record.find('\0'));
            // Everything after the first NUL must be zero too, so leftover bytes behind a short
            // number are caught.
            EXPECT_EQ(record.find_first_not_of('\0', number.size()), std::string::npos);
            numbers.push_back(number);
        }
        return numbers;
    }

    recipient_set set_;
};

TEST_F(RecipientSet, NumbersComeOutOnceInAscendingOrder) {
    struct order_case {
        std::vector<std::string> added;
        std::vector<std::string> job;
    };
    // A prefix sorts before the longer number, "12" before "123". Of "12a" and "12A" the first one
    // added stays, and the empty number adds nothing, so the fifth row counts three.
    for (const order_case& c : std::vector<order_case>{
             {{"123", "456", "123"}, {"123", "456"}},
             {{"123", "12"}, {"12", "123"}},
             {{"456", "1234", "+1", "123"}, {"+1", "123", "1234", "456"}},
             {{"12a", "12A", "12"}, {"12", "12a"}},
             {{"129", "125", "1", ""}, {"1", "125", "129"}},
             {{}, {}},
         }) {
        // The rows share one fixture, so both the set and the count start afresh for each.
        free_recipient_set(set_);
        reset_recipient_count();
        for (const std::string& n : c.added) add_recipient(n, set_, 0);
        EXPECT_EQ(job_numbers(), c.job);
        EXPECT_EQ(recipient_count(), static_cast<int>(c.job.size()));
    }
}

TEST_F(RecipientSet, RandomNumbersMatchASortedReference) {
    // The fixed seed gives the same numbers in every run, so a failure can be repeated.
    std::mt19937 random(11);
    std::set<std::string> reference;
    for (int i = 0; i < 3000; ++i) {
        std::string number = std::to_string(random() % 100000);
        // Cutting to a random length makes many duplicates and numbers that are prefixes of
        // others: "48213" cut to 3 becomes "482".
        number.resize(1 + random() % number.size());
        recipient_node* node = add_recipient(number, set_, 0);
        ASSERT_NE(node, nullptr);
        // Adding a number again returns the node it already has, and the count at the end shows
        // that it was not counted twice.
        EXPECT_EQ(add_recipient(number, set_, 0), node);
        reference.insert(number);
    }
    EXPECT_EQ(job_numbers(), std::vector<std::string>(reference.begin(), reference.end()));
    EXPECT_EQ(recipient_count(), static_cast<int>(reference.size()));
}

TEST_F(RecipientSet, ContactsAndGroupsAddTheirNumbersOnce) {
    add_contact("ann", "1", "");
    add_contact("ann", "2", "");
    add_contact("bob", "2", "");
    add_contact("cy", "3", "");
    group_record* a = add_group("a");
    add_member(a, find_contact_number(find_contact("bob"), "2"));
    add_member(a, find_contact_number(find_contact("cy"), "3"));
    add_group("empty");

    // Names are matched ignoring case. Ann brings 1 and 2, and an unknown contact gives 0.
    EXPECT_EQ(add_contact_numbers("ANN", set_), 1);
    EXPECT_EQ(add_contact_numbers("nobody", set_), 0);
    EXPECT_EQ(job_numbers(), (std::vector<std::string>{"1", "2"}));
    // Of the group's 2 and 3 only 3 is new. Empty and unknown groups also return 1, so unlike the
    // result for contacts this one does not tell whether the name was found.
    EXPECT_EQ(add_group_members("A", set_), 1);
    EXPECT_EQ(add_group_members("empty", set_), 1);
    EXPECT_EQ(add_group_members("unknown", set_), 1);
    EXPECT_EQ(job_numbers(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(recipient_count(), 3);
    // Every number in the book is already in the set, so adding all contacts and groups leaves the
    // count at 3.
    add_all_contacts(set_);
    add_all_group_members(set_);
    EXPECT_EQ(recipient_count(), 3);
}

TEST_F(RecipientSet, AFullSetTakesOnlyTypedNumbers) {
    // "x1" cannot equal one of the digit strings that fill the set, so it would raise the count if
    // it got in.
    add_contact("ann", "x1", "");
    add_member(add_group("g"), find_contact_number(find_contact("ann"), "x1"));
    // The last argument is 1 for a typed number, which the limit does not stop; with 0 a new
    // number is refused once the set is full.
    for (int i = 0; i < recipient_limit; ++i) ASSERT_NE(add_recipient(std::to_string(i), set_, 1), nullptr);
    // At the limit a group reports 0, while a known contact still reports 1 although its number is
    // not added; the count below proves that neither got in.
    EXPECT_EQ(add_group_members("g", set_), 0);
    EXPECT_EQ(add_contact_numbers("ann", set_), 1);
    add_all_contacts(set_);
    EXPECT_EQ(add_recipient("new", set_, 0), nullptr);
    EXPECT_EQ(recipient_count(), recipient_limit);
    EXPECT_NE(add_recipient("typed", set_, 1), nullptr);
    EXPECT_EQ(recipient_count(), recipient_limit + 1);
    EXPECT_EQ(job_numbers().size(), static_cast<std::size_t>(recipient_limit + 1));
}

TEST_F(RecipientSet, NumbersFromAFileAreTakenWholeOrDroppedAndTheFileRemoved) {
    book::scratch_dir dir;
    const std::string path = dir.path("numbers");
    std::ofstream(path) << "555\n444\r\n555\n\n" << std::string(49, '7') << "\n" << std::string(50, '8') << "\n"
                        << std::string(60, '9') << "\n12\"3\n12;D\n,+CFUN=0\n12\r34\n+49 (171) 123-45\nabc\n";
    add_numbers_from_file(path, set_);
    EXPECT_EQ(job_numbers(), (std::vector<std::string>{"+49 (171) 123-45", "444", "555", std::string(49, '7')}));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(RecipientSet, TypedNumbersAreWholeNumbersOfAtMost49Bytes) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"0171123", "0171123"},
        {"+49171123\r", "+49171123"},
        {"+49 171.12-3 (0)", "+49 171.12-3 (0)"},
        {std::string(49, '1'), std::string(49, '1')},
        {std::string(50, '1'), std::nullopt},
        {"", std::nullopt},
        {"\r", std::nullopt},
        {"+", std::nullopt},
        {"12+3", std::nullopt},
        {"12\"3", std::nullopt},
        {"12;D", std::nullopt},
        {"12,+CFUN=0", std::nullopt},
        {"12\r34", std::nullopt},
        {std::string("12\0" "3", 4), std::nullopt},
        {"12\t3", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& [item, number] : rows) {
        std::optional<std::string_view> got = typed_number(item);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, number) << item;
    }
    // The set itself keeps no number its 50-byte record cannot end with a zero byte.
    EXPECT_EQ(add_recipient(std::string(50, '5'), set_, 1), nullptr);
    EXPECT_NE(add_recipient(std::string(49, '5'), set_, 1), nullptr);
    EXPECT_EQ(job_numbers(), std::vector<std::string>{std::string(49, '5')});
}

}  // namespace

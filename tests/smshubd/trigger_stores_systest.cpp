// The trigger stores in-process, on their files inside the sandbox: each edit's reply and the
// store's bytes afterwards.
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "smshubd/trigger_stores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::read_file;
using hub::store_record;

// One edit on one store. The edit is a callable so that check() can put the store in place before
// it runs; the refused edits leave out the last field, which then demands unchanged bytes.
struct store_case {
    std::string name;
    const char* path;
    std::optional<std::string> before;  // nothing: the store is missing
    std::function<std::string()> edit;
    std::string reply;
    std::optional<std::string> after = {};  // nothing: as before
};

std::set<std::string> config_files() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/var/config")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Runs the cases in order, each on a store written afresh, so no case depends on the one before. A
// case without a store also demands that the edit does not create it, and its last field is not
// looked at.
void check(const std::vector<store_case>& cases) {
    // Taken before the first edit and widened by the cases' own stores, which may not exist yet. A
    // name that turns up later and is not in this set was left by an edit.
    std::set<std::string> expected = config_files();
    for (const store_case& c : cases) {
        expected.insert(std::filesystem::path(c.path).filename().string());
    }
    for (const store_case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(c.path);
        if (c.before) {
            hub::write_file(c.path, *c.before);
            // Set explicitly, because the mode of a newly written file depends on the umask.
            chmod(c.path, 0644);
        }
        EXPECT_EQ(c.edit(), c.reply);
        if (c.before) {
            // Compares the whole file, so a change to a neighbouring record fails the case as
            // well.
            EXPECT_EQ(read_file(c.path), c.after.value_or(*c.before));
            // The page renderer reads the stores: a rewrite keeps the store's mode.
            struct stat info {};
            EXPECT_EQ(stat(c.path, &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0644u);
        } else {
            EXPECT_FALSE(hub::exists(c.path));
        }
    }
    // No edit leaves a temporary file beside the stores.
    for (const std::string& name : config_files()) EXPECT_TRUE(expected.contains(name)) << name;
}

// Numbers run from 1, like the positions the edits take. The callback must give different records
// if the store is not to hold duplicates.
std::string many(int count, const std::function<std::string(int)>& record) {
    std::string content;
    for (int i = 1; i <= count; ++i) content += record(i);
    return content;
}

const std::string exists_already = "ERROR:Broadcast Trigger Already Exists.";

// Keywords are compared without regard to case, positions start at 1 and a store holds at most 100
// records. An update may keep its own keyword in another case, but may not take that of another
// record. The second argument of an add is the record's fields as they will be stored, without the
// byte count in front.
TEST(TriggerStores, BroadcastTriggers) {
    const char* path = broadcast_trigger_store_path;
    const std::string fire = store_record({"Fire", "burning", "staff]|[", "NO", "[null]]|["});
    const std::string flood = store_record({"flood", "water", "all]|[", "YES", "ann]|[1]|["});
    const std::string both = fire + flood;
    // Trigger 7 has the keyword "k7", so "new" is no duplicate and the full store is refused for
    // its size. With 99 records the same keyword is accepted as the 100th.
    auto trigger = [](int i) { return store_record({"k" + std::to_string(i), "m", "g]|[", "NO", "[null]]|["}); };
    check({
        {"add to an empty store", path, "", [] { return add_broadcast_trigger("Fire", "Fire^|^burning^|^staff]|[^|^NO^|^[null]]|[^|^"); },
         "SUCCESS", fire},
        {"add a keyword that differs only in case", path, both,
         [] { return add_broadcast_trigger("FIRE", "FIRE^|^x^|^g]|[^|^NO^|^[null]]|[^|^"); }, exists_already},
        {"add to a full store", path, many(100, trigger),
         [] { return add_broadcast_trigger("new", "new^|^x^|^g]|[^|^NO^|^[null]]|[^|^"); },
         "ERROR:Maximum configurable Broadcast triggers is reached"},
        {"add to 99 records", path, many(99, trigger), [] { return add_broadcast_trigger("new", "new^|^x^|^"); },
         "SUCCESS", many(99, trigger) + store_record({"new", "x"})},
        {"add a keyword holding a line end", path, both, [] { return add_broadcast_trigger("a\nb", "a\nb^|^x^|^"); },
         "ERROR"},
        {"add without a store", path, std::nullopt, [] { return add_broadcast_trigger("a", "a^|^b^|^"); }, "ERROR"},
        {"delete the second", path, both, [] { return delete_broadcast_trigger(2); }, "SUCCESS", fire},
        {"delete past the end", path, both, [] { return delete_broadcast_trigger(3); }, "ERROR"},
        {"delete position 0", path, both, [] { return delete_broadcast_trigger(0); }, "ERROR"},
        {"update the second with its own keyword", path, both,
         [] { return update_broadcast_trigger(2, "Flood", "Flood^|^rain^|^all]|[^|^NO^|^[null]]|[^|^"); }, "SUCCESS",
         fire + store_record({"Flood", "rain", "all]|[", "NO", "[null]]|["})},
        {"update the second with the first's keyword", path, both,
         [] { return update_broadcast_trigger(2, "fire", "fire^|^rain^|^all]|[^|^NO^|^[null]]|[^|^"); },
         exists_already},
        {"update past the end", path, both, [] { return update_broadcast_trigger(5, "x", "x^|^y^|^"); }, "ERROR"},
    });
}

// A record holds the keyword, the action's code and a flag. The edit finds the record by its code
// and replaces the keyword and the flag, leaving the code and the record's position as they were.
// "Delete a Group" leads to DELGROUP, while a text such as "ADDENTRY" is taken as the code itself.
TEST(TriggerStores, ActionTriggers) {
    const char* path = action_trigger_store_path;
    // Both keywords equal their codes at the start, so giving "ADDENTRY" to the second record
    // collides with the first. In lower case it does not, unlike in the broadcast store.
    const std::string store = store_record({"ADDENTRY", "ADDENTRY", "YES"}) + store_record({"DELGROUP", "DELGROUP", "YES"});
    check({
        {"a GUI text names its code", path, store,
         [] { return update_action_trigger("Delete a Group", "dropgroup", "NO"); }, "SUCCESS",
         store_record({"ADDENTRY", "ADDENTRY", "YES"}) + store_record({"dropgroup", "DELGROUP", "NO"})},
        {"keywords are compared exactly", path, store,
         [] { return update_action_trigger("Delete a Group", "addentry", "YES"); }, "SUCCESS",
         store_record({"ADDENTRY", "ADDENTRY", "YES"}) + store_record({"addentry", "DELGROUP", "YES"})},
        {"the keyword of another action", path, store,
         [] { return update_action_trigger("Delete a Group", "ADDENTRY", "YES"); },
         "ERROR:Action Trigger already exists."},
        {"another text is its own code", path, store, [] { return update_action_trigger("ADDENTRY", "add", "NO"); },
         "SUCCESS", store_record({"add", "ADDENTRY", "NO"}) + store_record({"DELGROUP", "DELGROUP", "YES"})},
        {"a code no record has", path, store, [] { return update_action_trigger("ADDGROUP", "grp", "NO"); }, "ERROR"},
        {"a keyword that would add a field", path, store,
         [] { return update_action_trigger("ADDENTRY", "a^|^b", "NO"); }, "ERROR"},
        {"no store", path, std::nullopt, [] { return update_action_trigger("ADDENTRY", "a", "NO"); }, "ERROR"},
    });
}

// Messages are also unique without regard to case and limited to 100, but a line break is allowed
// in them, whereas a broadcast keyword with one is refused.
TEST(TriggerStores, PreconfiguredMessages) {
    const char* path = preconf_store_path;
    const std::string hello = store_record({"Hello", "staff]|["}), bye = store_record({"bye", "[null]]|["});
    auto message = [](int i) { return store_record({"m" + std::to_string(i), "[null]]|["}); };
    const std::string duplicate = "ERROR:Pre Configured message already exists.";
    // The message "a^|" is refused because the separator written after it would give "a^|^|^",
    // where the first "^|^" starts at offset 1 and the message would read back as "a". The group
    // list is passed bare when adding and with a closing "^|^" when updating, yet both are stored
    // in the same form.
    check({
        {"add", path, hello, [] { return add_preconf_sms_record("bye", "[null]]|["); }, "SUCCESS", hello + bye},
        {"add a message that differs only in case", path, hello, [] { return add_preconf_sms_record("HELLO", "g]|["); },
         duplicate},
        {"add to a full store", path, many(100, message), [] { return add_preconf_sms_record("x", "g]|["); },
         "ERROR:Maximum configurable Pre-Configured-SMS is reached"},
        {"add a message holding a separator", path, hello, [] { return add_preconf_sms_record("a^|^b", "g]|["); },
         "ERROR:Invalid Entry"},
        {"add a message that would join the separator after it", path, hello,
         [] { return add_preconf_sms_record("a^|", "g]|["); }, "ERROR:Invalid Entry"},
        {"a line break is part of a message", path, hello, [] { return add_preconf_sms_record("a\r\nb", "g]|["); },
         "SUCCESS", hello + store_record({"a\r\nb", "g]|["})},
        {"update the second", path, hello + bye, [] { return update_preconf_sms_record(2, "later", "g]|[^|^"); },
         "SUCCESS", hello + store_record({"later", "g]|["})},
        {"update to the first's message", path, hello + bye, [] { return update_preconf_sms_record(2, "hello", "g]|[^|^"); },
         duplicate},
        {"update past the end", path, hello, [] { return update_preconf_sms_record(2, "x", "g]|[^|^"); }, "ERROR"},
        {"delete the first", path, hello + bye, [] { return delete_preconf_sms_record(1); }, "SUCCESS", bye},
        {"delete past the end", path, hello, [] { return delete_preconf_sms_record(2); }, "ERROR"},
    });
}

// The store is kept sorted by name without regard to case, then by number. A sender is the pair of
// both: the same name with another number is a new entry, and a delete must match the number
// exactly.
TEST(TriggerStores, AuthenticatedSendersStayInOrder) {
    const char* path = auth_list_store_path;
    // "12" belongs before "5" here, which is the order of text and not of ascending values.
    const std::string ann = store_record({"ann", "5"}), ann_early = store_record({"Ann", "12"}),
                      bob = store_record({"bob", "1"});
    // Starting at u11 keeps two digits in each name, so the generated store is already sorted;
    // with u1 to u20, u10 would have to come before u2.
    auto sender = [](int i) { return store_record({"u" + std::to_string(10 + i), "1"}); };
    check({
        {"at the end", path, ann, [] { return add_authenticated_sender("bob", "1"); }, "SUCCESS", ann + bob},
        {"before a name that sorts after it", path, bob, [] { return add_authenticated_sender("ann", "5"); }, "SUCCESS",
         ann + bob},
        {"same name in another case: by number", path, ann + bob, [] { return add_authenticated_sender("Ann", "12"); },
         "SUCCESS", ann_early + ann + bob},
        {"the same sender again", path, ann + bob, [] { return add_authenticated_sender("ANN", "5"); },
         "Authenticate user already exists."},
        {"the 21st", path, many(20, sender), [] { return add_authenticated_sender("a", "1"); },
         "ERROR:Authenticate users exceeded max limit 20."},
        {"delete ignoring the name's case", path, ann + bob, [] { return delete_authenticated_sender("ANN", "5"); },
         "SUCCESS", bob},
        {"delete needs the same number", path, ann + bob, [] { return delete_authenticated_sender("ann", "6"); }, "ERROR"},
    });
    // Senders are copied into the triggers' contact lists as name]|[number]|[ items: a value that
    // would not read back as one item is refused.
    const std::pair<std::string, std::string> invalid[] = {
        {"x]|[y", "1"}, {"ann", "1]|["}, {"", "1"}, {"ann", ""}, {"[null]", "1"}, {"ann", "1\r"},
        {"a\nb", "1"}, {"ann", "1^|"}, {"a^|^b", "1"}, {std::string(51, 'a'), "1"}, {"ann", std::string(50, '1')},
    };
    // The last two rows are one byte over the limits, a name of 51 and a number of 50. The store
    // is written again for each pair, so an entry wrongly accepted would not spoil the next check.
    for (const auto& [name, number] : invalid) {
        SCOPED_TRACE(name + "/" + number);
        hub::write_file(path, ann);
        EXPECT_EQ(add_authenticated_sender(name, number), "ERROR:Invalid Entry");
        EXPECT_EQ(read_file(path), ann);
    }
    // The longest values that are accepted: 50 bytes of name and 49 of number.
    hub::write_file(path, "");
    EXPECT_EQ(add_authenticated_sender(std::string(50, 'a'), std::string(49, '1')), "SUCCESS");

    // Records added at the end and then before it are all read back.
    unlink(path);
    hub::write_file(path, "");
    EXPECT_EQ(add_authenticated_sender("zed", "9"), "SUCCESS");
    // Added second but stored first, so this edit has to rewrite a record that an earlier edit
    // wrote.
    EXPECT_EQ(add_authenticated_sender("amy", "2"), "SUCCESS");
    EXPECT_EQ(read_file(path), store_record({"amy", "2"}) + store_record({"zed", "9"}));
    // The count comes back as text, as do the replies of the edits.
    EXPECT_EQ(count_store_records(path), "2");
}

// Counting reads record by record and keeps what it has when one fails, without looking for a
// later good one.
TEST(TriggerStores, CountingStopsAtTheFirstRecordThatCannotBeRead) {
    const std::string two = store_record({"a", "b"}) + store_record({"c", "d"});
    // In the third row a byte count of 0 ends the count, so the readable record after it is not
    // included. In the fifth the count promises 50 bytes and fewer follow. White space before a
    // record is skipped.
    const std::pair<std::string, std::string> rows[] = {
        {"", "0"},
        {two, "2"},
        {two + "0 " + store_record({"e", "f"}), "2"},
        {two + "x", "2"},
        {two + "50^|^cut short", "2"},
        {" \n" + two, "2"},
    };
    for (const auto& [content, count] : rows) {
        SCOPED_TRACE(content);
        hub::write_file(preconf_store_path, content);
        EXPECT_EQ(count_store_records(preconf_store_path), count);
    }
    // A missing store is an error, while an empty one above counts as "0".
    EXPECT_EQ(count_store_records("/var/config/no_such_store"), "ERROR");
}

// When a contact or group is renamed or removed, the stores that mention it are rewritten to
// match. These functions give no reply, so each lambda returns an empty string to fit the reply
// check() compares.
TEST(TriggerStores, ContactsAndGroupsFollowTheirEdits) {
    const char* broadcast = broadcast_trigger_store_path;
    const char* preconf = preconf_store_path;
    // A contact is two parts, name and number, each closed by "]|[". Lists are such contacts one
    // after the other, so plain concatenation builds them.
    const std::string ann = "ann]|[1]|[", bob = "bob]|[2]|[";
    auto trigger = [](std::string_view groups, std::string_view locals) {
        return store_record({"k", "m", groups, "YES", locals});
    };
    // A replacement keeps its place in the list. Removing the last entry leaves an empty field in
    // a broadcast record but "[null]]|[" in a message record, and the message whose list was
    // already empty gets that placeholder in the same rewrite. "[null]]|[" itself is not removed
    // as if it were a contact. The record of two fields is dropped although it does not mention
    // the contact.
    check({
        {"a removed contact leaves every list", broadcast, trigger("g]|[", ann + bob) + trigger("g]|[", ann),
         [&] {
             replace_trigger_contact(ann, "", trigger_edit_remove);
             return std::string();
         },
         "", trigger("g]|[", bob) + trigger("g]|[", "")},
        {"a renamed contact is replaced", broadcast, trigger("g]|[", ann + bob),
         [&] {
             replace_trigger_contact(bob, "robert]|[2]|[", trigger_edit_replace);
             return std::string();
         },
         "", trigger("g]|[", ann + "robert]|[2]|[")},
        {"an empty list stays", broadcast, trigger("g]|[", "[null]]|["),
         [&] {
             replace_trigger_contact("[null]]|[", "", trigger_edit_remove);
             return std::string();
         },
         ""},
        {"a record without its flag goes", broadcast, trigger("g]|[", ann) + store_record({"x", "y"}),
         [&] {
             replace_trigger_contact(ann, "", trigger_edit_remove);
             return std::string();
         },
         "", trigger("g]|[", "")},
        {"a renamed group in the broadcasts", broadcast, trigger("a]|[b]|[", ann),
         [] {
             rename_group_references("a", "z", trigger_edit_replace);
             return std::string();
         },
         "", trigger("z]|[b]|[", ann)},
        {"a deleted group in the broadcasts", broadcast, trigger("a]|[", ann),
         [] {
             rename_group_references("a", "", trigger_edit_remove);
             return std::string();
         },
         "", trigger("", ann)},
        {"a deleted group in the messages", preconf,
         store_record({"one", "a]|["}) + store_record({"two", "[null]]|["}) + store_record({"three", "a]|[b]|["}) +
             store_record({"none", ""}),
         [] {
             rename_group_references("a", "", trigger_edit_remove);
             return std::string();
         },
         "",
         store_record({"one", "[null]]|["}) + store_record({"two", "[null]]|["}) + store_record({"three", "b]|["}) +
             store_record({"none", "[null]]|["})},
    });
    // Just the presence of this file after the edits is checked, not its content.
    EXPECT_TRUE(hub::exists("/var/run/test_file"));
}

// On a full file system an edit answers "ERROR" and the store keeps its old content whole.
TEST(TriggerStores, AFullFileSystemKeepsTheOldStore) {
    // A small file system of its own covers the directory, so it starts out empty and can be
    // filled up. The test must stop if the mount fails, because the loop below would otherwise
    // fill whatever lies underneath.
    ASSERT_EQ(mount("full", "/var/config", "tmpfs", 0, "size=16k"), 0);
    const std::string fire = store_record({"Fire", "burning", "staff]|[", "NO", "[null]]|["});
    // Written before the filler, while there is still room for it.
    hub::write_file(broadcast_trigger_store_path, fire);
    {
        // Fill what is left.
        std::FILE* filler = std::fopen("/var/config/filler", "w");
        ASSERT_NE(filler, nullptr);
        const std::string block(1024, 'x');
        // The flush matters: stdio buffers the block, so fwrite alone could report success after
        // the space has run out. The loop ends at the first block that does not reach the file
        // system.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const std::string big(3000, 'm');
    // The keyword is new and the store holds one record, so neither the duplicate nor the limit
    // message applies and the plain "ERROR" is expected.
    EXPECT_EQ(add_broadcast_trigger("Flood", "Flood^|^" + big + "^|^all]|[^|^NO^|^[null]]|[^|^"), "ERROR");
    EXPECT_EQ(read_file(broadcast_trigger_store_path), fire);
    std::set<std::string> left = config_files();
    // Exactly two names, so a half-written temporary file would show up as a third.
    EXPECT_EQ(left, (std::set<std::string>{"filler", "trigger_broadcast"}));
    // Uncovers the directory that was there before the mount.
    umount("/var/config");
}

}  // namespace

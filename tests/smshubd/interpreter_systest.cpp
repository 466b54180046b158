// The request interpreter in-process, over the real stores, inside the sandbox: each command's
// reply, the datagrams it sends to the worker (20202) and the forwarder (30303), and the files it
// writes.
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/interpreter.h"
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

using hub::read_file;
using hub::store_of;
using hub::store_record;
using hub::worker_datagram;

// Passes request texts to parse_request and compares the reply, the datagrams caught on the worker
// and forwarder ports, and whole files. Most tests are tables: check() empties the address book,
// runs a row's setup, sends its command and then drains both listeners. The trigger stores are
// files and are not reset between rows, so rows that depend on their content write them first.
// Listings do not travel in the reply, which names a reply file to be read instead. Where an
// effect shows only over several commands, the test calls parse_request itself on one book.
std::string forwarder_datagram(std::string_view text) {
    std::string datagram(text);
    datagram.push_back('\0');
    return datagram;
}

// One table row. Leaving out to_worker or to_forwarder demands that no datagram arrives there,
// while leaving out files means that no file is compared.
struct interpreter_case {
    std::string command;
    std::string reply;
    std::vector<std::string> to_worker = {};     // texts, each sent as a 100-byte datagram
    std::vector<std::string> to_forwarder = {};  // texts, each sent with its NUL
    // Each file is removed after its comparison, so a later row cannot match what this one left.
    std::vector<std::pair<std::string, std::string>> files = {};  // path, whole content
    // Runs after the address book is emptied and before the command.
    std::function<void()> setup = {};
};

class Interpreter : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a bound port each expected datagram would be missing, so the test stops here and
        // does not blame the interpreter.
        ASSERT_TRUE(worker_.ok());
        ASSERT_TRUE(forwarder_.ok());
    }

    void check(const std::vector<interpreter_case>& cases) {
        for (const interpreter_case& c : cases) {
            // The rows share the same checking lines; the trace tells which command failed.
            SCOPED_TRACE(c.command);
            clear_address_book();
            // Calling an empty std::function throws, so rows without a setup are skipped here.
            if (c.setup) c.setup();
            // EXPECT and not ASSERT: a mismatch must not leave the loop before the drains and
            // removals below, or later rows would fail with it.
            EXPECT_EQ(parse_request(c.command), c.reply);
            std::vector<std::string> worker_expected, forwarder_expected;
            for (const auto& t : c.to_worker) worker_expected.push_back(worker_datagram(t));
            for (const auto& t : c.to_forwarder) forwarder_expected.push_back(forwarder_datagram(t));
            // Drained also when nothing is expected, which keeps a stray datagram from being
            // counted for the next row.
            EXPECT_EQ(worker_.drain(), worker_expected);
            EXPECT_EQ(forwarder_.drain(), forwarder_expected);
            for (const auto& [path, content] : c.files) {
                EXPECT_EQ(read_file(path), content) << path;
                unlink(path.c_str());
            }
        }
    }

    hub::udp_listener worker_{worker_port};
    hub::udp_listener forwarder_{forwarder_port};
};

// Given for instance when the blank after the verb or the ending of a field is missing, as in
// "get-sms"; an unknown verb such as "bogus x" gets "ERROR".
const std::string invalid = "Invalid String to Parse";
const std::string reply_file = "/var/run/RESPONSE_FILE";
// The leading number equals the count of characters after it: "^|^" and "MAX_ELEMENTS=0" are 3 +
// 14 = 17.
const std::string empty_listing = "17^|^MAX_ELEMENTS=0";
// Again 17 characters follow the number: four separators of 3, "ann", "1" and "d". A name of two
// letters gives 16.
const std::string ann_record = "17^|^ann^|^1^|^d^|^";

// Book fixtures: an entry with the description "d", and a group of entries.
contact_entry* entry(std::string_view name, std::string_view number) {
    return find_contact_number(add_contact(name, number, "d"), number);
}
// The result of add_group is not checked. If the name is refused, add_member gets nullptr and adds
// nothing, so a broken fixture shows only in the row's reply.
void group_of(std::string_view name, std::initializer_list<contact_entry*> members) {
    group_record* group = add_group(name);
    for (contact_entry* member : members) add_member(group, member);
}

// The verb is recognised by the blank behind it, then compared whole and with case: "get-sms" has
// no blank and is invalid, while "get-smsx" and "Get-sms" are merely unknown and get "ERROR".
TEST_F(Interpreter, VerbsNeedTheirBlankAndAreComparedExactly) {
    check({
        {"", invalid},
        {"get-sms", invalid},
        {"save-address-book", invalid},
        {"sms-modem-reset", invalid},
        {"set-sms-http", invalid},
        {"bogus x", "ERROR"},
        {"get-smsx trigger sms^|^", "ERROR"},
        {"Get-sms trigger sms^|^", "ERROR"},
        {"save-address-book ^|^", "SUCCESS", {}, {}, {{"/var/AddressBook/Address_Book", "ann^|^1^|^d^|^^|^\n"}},
         [] {
             // The result is ignored because the directory may be there already; the saved file
             // needs it to exist.
             mkdir("/var/AddressBook", 0755);
             entry("ann", "1");
         }},
        {"sms-modem-reset now", "SUCCESS", {"cmd reset_modem"}},
    });
}

// A trigger query answers with the path of the store and not with its content. For total-entries
// an empty store counts 0, but a missing one is an "ERROR", so a client can tell the two apart.
TEST_F(Interpreter, GetObjectsAndTheirFieldEndings) {
    check({
        {"get-sms ", invalid},
        {"get-sms phone_book", invalid},
        {"get-sms nosuch 1^|^", "ERROR"},
        {"get-sms groupsx 1^|^", "ERROR"},
        {"get-sms trigger sms^|^", "/var/config/trigger_broadcast"},
        {"get-sms trigger ctrl_data^|^", "/var/config/trigger_ctrl"},
        {"get-sms trigger preconf_sms^|^", "/var/config/preconf_sms"},
        {"get-sms trigger auth-list^|^", "/var/config/authenticate_list"},
        {"get-sms trigger sms ", invalid},  // the get kind ends with "^|^", not a blank
        {"get-sms trigger other^|^", "ERROR"},
        {"get-sms total-entries phone_book^|^", "2", {}, {}, {}, [] {
             // One name with two numbers counts as two, since the total is of entries and not of
             // names.
             entry("ann", "1");
             entry("ann", "2");
         }},
        {"get-sms total-entries groups^|^", "2", {}, {}, {}, [] {
             // Groups are counted without regard to members; both are empty here.
             group_of("a", {});
             group_of("b", {});
         }},
        {"get-sms total-entries trigger^|^sms^|^", "0"},  // the empty factory store
        {"get-sms total-entries trigger^|^sms^|^", "ERROR", {}, {}, {},
         [] { unlink(broadcast_trigger_store_path); }},
        {"get-sms total-entries trigger^|^preconf_sms^|^", "2", {}, {}, {}, [] {
             hub::write_file(preconf_store_path, store_of({store_record({"a", "g]|["}), store_record({"b", "g]|["})}));
         }},
        {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
        {"get-sms total-entries trigger^|^", invalid},
        {"get-sms total-entries phone_book", invalid},
    });
}

// The number is the position where the listing starts. A start past the end is no error: the file
// then holds just the MAX_ELEMENTS line, also for 2147483647, where adding a page length would
// overflow an int. The total covers the whole list and not the page, so bob listed from position 2
// still comes with MAX_ELEMENTS=2.
TEST_F(Interpreter, ListingsWriteTheReplyFile) {
    check({
        {"get-sms phone_book 0^|^", reply_file, {}, {}, {{reply_file, ann_record + "17^|^MAX_ELEMENTS=1"}},
         [] { entry("ann", "1"); }},
        {"get-sms phone_book 12^|^", reply_file, {}, {}, {{reply_file, empty_listing}}},
        {"get-sms phone_book jo^|^1^|^", "ERROR"},  // no name begins with j: the search cannot start
        {"get-sms phone_book jo^|^0^|^", "ERROR:Search is Unsuccesful.", {}, {}, {},
         [] { entry("jam", "1"); }},
        {"get-sms phone_number 5^|^", reply_file, {}, {}, {{reply_file, "ann^|^5^|^d^|^\n"}},
         [] { entry("ann", "5"); }},
        {"get-sms phone_number 6^|^", "ERROR"},
        {"get-sms groups ", reply_file, {}, {}, {{reply_file, "g\nMAX_ELEMENTS=1\n"}}, [] { group_of("g", {}); }},
        {"get-sms groups 11^|^", reply_file, {}, {}, {{reply_file, "MAX_ELEMENTS=1\n"}}, [] { group_of("g", {}); }},
        {"get-sms groups 2147483647^|^", reply_file, {}, {}, {{reply_file, "MAX_ELEMENTS=1\n"}},
         [] { group_of("g", {}); }},
        {"get-sms groups", invalid},
        {"get-sms phone_book abc^|^", reply_file, {}, {}, {{reply_file, ann_record + "17^|^MAX_ELEMENTS=1"}},
         [] { entry("ann", "1"); }},  // no number: a listing from 1
        {"get-sms group g^|^1^|^", "SUCCESS", {}, {}, {{reply_file, empty_listing}}},
        {"get-sms group g^|^2^|^", reply_file, {}, {}, {{reply_file, "17^|^bob^|^2^|^d^|^17^|^MAX_ELEMENTS=2"}},
         [] { group_of("g", {entry("ann", "1"), entry("bob", "2")}); }},
        {"get-sms group g^|^any^|^1^|^", reply_file, {}, {}, {{reply_file, ann_record + empty_listing}}, [] {
             // With a search text between group and start, the listing ends with MAX_ELEMENTS=0
             // although ann is listed. The total of 9 set here stands for an earlier search and
             // must not show up in it.
             group_of("g", {entry("ann", "1")});
             set_remembered_search_total(9);
         }},
        {"get-sms group g^|^2147483647^|^", reply_file, {}, {}, {{reply_file, "17^|^MAX_ELEMENTS=1"}},
         [] { group_of("g", {entry("ann", "1")}); }},
        {"get-sms group g^|^x^|^2147483647^|^", reply_file, {}, {}, {{reply_file, empty_listing}},
         [] { group_of("g", {entry("ann", "1")}); }},
        {"get-sms group g^|^", invalid},
    });
}

TEST_F(Interpreter, EveryGetSmsEmptiesTheReplyFileFirst) {
    // The trigger query below writes no listing, so an empty file afterwards shows that the
    // emptying belongs to the verb and not to the listing. Otherwise a client could read an old
    // listing as its answer.
    hub::write_file(reply_file, "old listing");
    EXPECT_EQ(parse_request("get-sms trigger sms^|^"), "/var/config/trigger_broadcast");
    EXPECT_EQ(read_file(reply_file), "");
}

// Rows that add to a trigger store first write it empty, so the file must hold exactly the new
// record. Fields are taken in full pairs where pairs are due: auth-list with ann, 1 and bob stores
// ann/1 and drops bob, who has no number. Store separators, line breaks and the word "[null]" are
// refused in names, since the stores and files use them as structure.
TEST_F(Interpreter, AddObjects) {
    auto known_ann = [] { entry("ann", "1"); };
    check({
        {"add-sms phone_book ann^|^1^|^", invalid},
        {"add-sms phone_book ann^|^1^|^d^|^", "ERROR:Rejected - Duplicate Entry", {}, {}, {}, known_ann},
        {"add-sms phone_book ann^|^1^|^d^|^g1^|^g2^|^tail", "SUCCESS", {}, {}, {}, [] {
             // Both groups must exist beforehand: naming a group in the request does not create
             // it, as the next row shows. The "tail" has no field ending and is not taken as a
             // third group.
             group_of("g1", {});
             group_of("g2", {});
         }},
        {"add-sms phone_book ann^|^1^|^d^|^g1^|^", "ERROR:Group name doesnot exist"},
        // A refused group is reported even when a later one took the contact.
        {"add-sms phone_book ann^|^1^|^d^|^none^|^g1^|^", "ERROR:Group name doesnot exist", {}, {}, {},
         [] { group_of("g1", {}); }},
        {"add-sms phone_book an\nn^|^1^|^d^|^", "ERROR:Invalid Entry"},
        {"add-sms phone_book ann^|^" + std::string(50, '1') + "^|^d^|^", "ERROR:Invalid Entry"},
        {"add-sms phone_book ann^|^1]|[^|^d^|^", "ERROR:Invalid Entry"},
        {"add-sms phone_book ann^|^1^|^d^|^", "Exceeded MAX Limit", {}, {}, {}, [] {
             // The limit counts numbers and not names: the single name x fills the book, because
             // 100000 + n gives a different number each time.
             for (int n = address_book_max_entries; n > 0; --n) add_contact("x", std::to_string(100000 + n), "");
         }},
        {"add-sms groups g^|^ann^|^1^|^bob^|^2^|^[null]^|^", "SUCCESS", {}, {}, {}, known_ann},
        {"add-sms groups g^|^[null]^|^", "ERROR:Group Already exists with the name", {}, {}, {},
         [] { group_of("G", {}); }},
        {"add-sms groups g]|[h^|^[null]^|^", "ERROR:Invalid Group Name"},
        {"add-sms groups new^|^[null]^|^", invalid, {}, {}, {}, [] {
             // g0 to g49 are the 50 groups the list can hold. The reply to one more is the general
             // invalid text and not a message about the limit.
             for (int i = 0; i < 50; ++i) group_of("g" + std::to_string(i), {});
         }},
        {"add-sms groups [null]^|^[null]^|^", "ERROR:Invalid Group Name"},
        {"add-sms group g^|^zed^|^1^|^ann^|^1^|^", "SUCCESS", {}, {}, {}, [=] {
             // One known contact is enough for "SUCCESS": zed is not in the book, ann is. In the
             // row after this one the group itself is missing, and knowing ann does not help.
             known_ann();
             group_of("g", {});
         }},
        {"add-sms group g^|^ann^|^2^|^ann^|^1^|^", "ERROR", {}, {}, {}, known_ann},
        {"add-sms trigger sms kw^|^hi^|^g]|[^|^NO^|^[null]]|[^|^", "SUCCESS", {}, {},
         {{broadcast_trigger_store_path, store_record({"kw", "hi", "g]|[", "NO", "[null]]|["})}},
         [] { hub::write_file(broadcast_trigger_store_path, ""); }},
        {"add-sms trigger sms ", invalid},
        {"add-sms trigger sms^|^kw^|^", invalid},  // the add kind ends with a blank
        {"add-sms trigger ctrl_data a^|^b^|^", "ERROR"},
        {"add-sms trigger preconf_sms msg^|^g]|[^|^", "SUCCESS", {}, {},
         {{preconf_store_path, store_record({"msg", "g]|["})}}, [] { hub::write_file(preconf_store_path, ""); }},
        {"add-sms trigger preconf_sms msg^|^", "ERROR"},
        {"add-sms trigger auth-list ann^|^1^|^bob^|^", "SUCCESS", {}, {},
         {{auth_list_store_path, store_record({"ann", "1"})}}, [] { hub::write_file(auth_list_store_path, ""); }},
        {"add-sms trigger nosuch x^|^", "ERROR"},
        {"add-sms nosuch x^|^", "ERROR"},
    });
}

// Accepted are the signal queries AT+CSQ and AT+CCED in either case, ended by a blank. A semicolon
// or carriage return would start a second modem command behind the query, so such texts are
// refused along with other commands like ATD. A refused text reaches neither the worker nor the
// file.
TEST_F(Interpreter, SignalQueryCommandOfTheModem) {
    const std::string modem_conf = "/var/config/modem_conf";
    // The longest text accepted: 6 + 45 = 51 characters. The last row adds one more, and 52 are
    // refused.
    const std::string longest = "AT+CSQ" + std::string(45, '0');
    check({
        {"add-sms modem x AT+CSQ ", "SUCCESS", {"cmd signal_strength_cmd AT+CSQ"}, {},
         {{modem_conf, "signal_strength_cmd=AT+CSQ\n"}}},
        {"add-sms modem x at+cced=1,0 ", "SUCCESS", {"cmd signal_strength_cmd at+cced=1,0"}, {},
         {{modem_conf, "signal_strength_cmd=at+cced=1,0\n"}}},
        {"add-sms modem x " + longest + " ", "SUCCESS", {"cmd signal_strength_cmd " + longest}, {},
         {{modem_conf, "signal_strength_cmd=" + longest + "\n"}}},
        {"add-sms modem x ", "ERROR"},
        {"add-sms modem AT+CSQ", "ERROR"},
        {"add-sms modem x AT+CSQ;D0900123 ", "ERROR"},
        {"add-sms modem x ATD0900123 ", "ERROR"},
        {"add-sms modem x AT+CSQ\rAT+CMGS=1 ", "ERROR"},
        {"add-sms modem x AT+CSQ\n ", "ERROR"},
        {"add-sms modem x " + longest + "0 ", "ERROR"},
    });
    // The accepted rows come first and have their file removed after the comparison, so a file
    // found here was written by a refused row.
    EXPECT_FALSE(hub::exists(modem_conf));
}

TEST_F(Interpreter, SignalQueryCommandAnswersErrorWhenItsFileCannotBeWritten) {
    // A directory in the file's place makes opening it for writing fail even for root, whom file
    // permissions would not stop.
    ASSERT_EQ(mkdir("/var/config/modem_conf", 0755), 0);
    // The worker is still told the command; "ERROR" reports that the setting was not stored.
    check({{"add-sms modem x AT+CSQ ", "ERROR", {"cmd signal_strength_cmd AT+CSQ"}}});
}

// Records of the message stores are addressed by position from 1: deleting 2 from k1, k2 leaves
// k1, and editing 2 replaces k2 and keeps k1. A ctrl_data record is addressed by its label
// instead: "Delete a Group" finds the DELGROUP record, whose first field becomes DG and last YES
// while the middle one stays. Authenticated senders are deleted by name and number and cannot be
// edited by this verb.
TEST_F(Interpreter, DelAndEditObjects) {
    auto known_ann = [] { entry("ann", "1"); };
    // k1 has no local list, shown by NO and "[null]". k2 has YES and the pairs ann/1 and bob/2, so
    // taking ann out must leave bob's pair whole.
    const std::string trigger_k1 = store_record({"k1", "m1", "g]|[", "NO", "[null]]|["});
    const std::string trigger_k2 = store_record({"k2", "m2", "g]|[", "YES", "ann]|[1]|[bob]|[2]|["});
    const std::string auth_ann = store_record({"ann", "1"}), auth_bob = store_record({"bob", "2"});
    // Puts ann in three places, the book, the authenticated senders and k2's local list, so that a
    // single delete has to reach them all.
    auto ann_in_lists = [=] {
        known_ann();
        hub::write_file(auth_list_store_path, auth_ann + auth_bob);
        hub::write_file(broadcast_trigger_store_path, trigger_k2);
    };
    const std::vector<std::pair<std::string, std::string>> ann_left_lists = {
        {auth_list_store_path, auth_bob},
        {broadcast_trigger_store_path, store_record({"k2", "m2", "g]|[", "YES", "bob]|[2]|["})}};
    // Pairs are handled one by one. In the first row ann goes, then bob/2 and the second ann/1 are
    // not found: the reply is the error, yet the stores have already followed ann's removal. A
    // name without a number, as in the second row, is no pair and does not spoil the "SUCCESS".
    check({
        // A deleted entry leaves the authenticated senders and the triggers' local lists.
        {"del-sms phone_book ann^|^1^|^bob^|^2^|^ann^|^1^|^", "ERROR:Element Not Found", {}, {},
         ann_left_lists,
         ann_in_lists},
        {"del-sms phone_book ann^|^1^|^bob^|^", "SUCCESS", {}, {}, {}, known_ann},
        // Typed in another case: the follow-ups name the entry as stored.
        {"del-sms phone_book ANN^|^1^|^", "SUCCESS", {}, {},
         ann_left_lists,
         ann_in_lists},
        {"del-sms group g^|^ann^|^1^|^", "ERROR:Search is Insucessfull"},
        {"del-sms group g^|^ann^|^1^|^zed^|^1^|^", "SUCCESS", {}, {}, {}, [=] {
             known_ann();
             group_of("g", {});
         }},
        // A deleted group leaves the pre-configured messages' lists under its stored name.
        {"del-sms groups A^|^b^|^c", "SUCCESS", {}, {},
         {{preconf_store_path, store_record({"m", "[null]]|["})}}, [] {
             // The request says A and the store says a, so matching the typed name would miss it.
             // The list also loses b, and a list left without names is written as "[null]" and not
             // as an empty field.
             group_of("a", {});
             hub::write_file(preconf_store_path, store_record({"m", "a]|[b]|["}));
         }},
        {"del-sms trigger sms 2^|^", "SUCCESS", {}, {}, {{broadcast_trigger_store_path, trigger_k1}},
         [=] { hub::write_file(broadcast_trigger_store_path, trigger_k1 + trigger_k2); }},
        {"del-sms trigger preconf_sms x^|^", "ERROR"},
        {"del-sms trigger sms ", invalid},
        {"del-sms trigger auth-list ann^|^1^|^", "SUCCESS", {}, {}, {{auth_list_store_path, auth_bob}},
         [=] { hub::write_file(auth_list_store_path, auth_ann + auth_bob); }},
        {"del-sms trigger ctrl_data 1^|^", "ERROR"},
        {"del-sms trigger other 1^|^", "ERROR"},
        {"edit-sms phone_book a^|^1^|^b^|^2^|^d^|^", "ERROR:Edit Failed"},
        {"edit-sms phone_book a^|^1^|^b^|^2^|^", "ERROR"},
        {"edit-sms phone_book a^|^", invalid},
        {"edit-sms groups a^|^b^|^", "ERROR:Group Doesnot Exist"},
        {"edit-sms groups g^|^g\r^|^", "ERROR:Invalid Group Name", {}, {}, {}, [] { group_of("g", {}); }},
        {"edit-sms phone_book ann^|^1^|^[null]^|^1^|^d^|^", "ERROR:Invalid Entry", {}, {}, {}, known_ann},
        {"edit-sms groups a^|^", invalid},
        {"edit-sms trigger sms 2^|^kw^|^msg^|^", "SUCCESS", {}, {},
         {{broadcast_trigger_store_path, trigger_k1 + store_record({"kw", "msg"})}},
         [=] { hub::write_file(broadcast_trigger_store_path, trigger_k1 + trigger_k2); }},
        {"edit-sms trigger preconf_sms 1^|^msg^|^g]|[^|^", "SUCCESS", {}, {},
         {{preconf_store_path, store_record({"msg", "g]|["})}},
         [] { hub::write_file(preconf_store_path, store_record({"old", "[null]]|["})); }},
        {"edit-sms trigger ctrl_data Delete a Group^|^DG^|^YES^|^", "SUCCESS", {}, {},
         {{action_trigger_store_path, store_record({"DG", "DELGROUP", "YES"})}},
         [] { hub::write_file(action_trigger_store_path, store_record({"DELGROUP", "DELGROUP", "NO"})); }},
        {"edit-sms trigger ctrl_data a^|^b^|^", invalid},
        {"edit-sms trigger auth-list a^|^", "ERROR"},
        {"edit-sms group a^|^", "ERROR"},
    });
}

// "[null]" after member pairs makes every entry a member once, so the count matches the members
// and holds across a save and a start.
TEST_F(Interpreter, NullAfterPairsMakesEveryEntryAMemberOnce) {
    clear_address_book();
    mkdir("/var/AddressBook", 0755);
    entry("ann", "1");
    entry("bob", "2");
    entry("cy", "3");
    // ann and bob come in by their pairs and again through "[null]", which stands for the whole
    // book; cy comes in through "[null]" alone. Counting both ways would give 2 + 3 = 5 instead of
    // 3.
    EXPECT_EQ(parse_request("add-sms groups g^|^ann^|^1^|^bob^|^2^|^[null]^|^"), "SUCCESS");
    EXPECT_EQ(parse_request("get-sms group g^|^1^|^"), reply_file);
    // Kept for the comparison after the reload, which must give the same page to the letter.
    const std::string page = read_file(reply_file);
    EXPECT_EQ(page, "17^|^ann^|^1^|^d^|^17^|^bob^|^2^|^d^|^16^|^cy^|^3^|^d^|^17^|^MAX_ELEMENTS=3");
    EXPECT_EQ(parse_request("save-address-book ^|^"), "SUCCESS");
    // Emptied before loading, so the second listing rests on the saved files and not on what was
    // still in memory.
    clear_address_book();
    init_address_book();
    EXPECT_EQ(parse_request("get-sms group g^|^1^|^"), reply_file);
    EXPECT_EQ(read_file(reply_file), page);
}

TEST_F(Interpreter, EditsAndRenamesFollowIntoTheTriggerStores) {
    clear_address_book();
    add_contact("ann", "1", "d");
    // A member is the entry of one number and not the contact, hence the lookup between adding bob
    // and joining him to the group.
    add_member(add_group("old"), find_contact_number(add_contact("bob", "2", "d"), "2"));
    // One record that both edits must change: its group field names old, and its local list holds
    // ann/1 beside bob/2, who must stay.
    hub::write_file(broadcast_trigger_store_path,
                    store_record({"kw", "hi", "old]|[", "YES", "ann]|[1]|[bob]|[2]|["}));
    hub::write_file(preconf_store_path, store_record({"m", "old]|["}));

    // Names are found ignoring case; the stores hold the name as it was stored.
    EXPECT_EQ(parse_request("edit-sms phone_book ANN^|^1^|^zoe^|^9^|^^|^"), "SUCCESS");
    EXPECT_EQ(parse_request("edit-sms groups OLD^|^abc^|^"), "SUCCESS");
    // Both edits show in the same record, each in its own field: old became abc, and the pair
    // ann/1 became zoe/9 in its old place before bob.
    EXPECT_EQ(read_file(broadcast_trigger_store_path),
              store_record({"kw", "hi", "abc]|[", "YES", "zoe]|[9]|[bob]|[2]|["}));
    EXPECT_EQ(read_file(preconf_store_path), store_record({"m", "abc]|["}));

    // Refused renames leave the stores alone.
    add_group("mid");
    // An unknown group and a name already taken, here by mid in another case, are the two
    // refusals. A follow-up run before the rename was accepted would put MID into the store.
    EXPECT_EQ(parse_request("edit-sms groups nosuch^|^x^|^"), "ERROR:Group Doesnot Exist");
    EXPECT_EQ(parse_request("edit-sms groups abc^|^MID^|^"), "ERROR:Group Already exists with the name");
    EXPECT_EQ(read_file(preconf_store_path), store_record({"m", "abc]|["}));
}

TEST_F(Interpreter, ContactRenameMovesTheAuthenticatedSenderOnlyWhenItWasOne) {
    const std::string bob = store_record({"bob", "3"});
    // The trigger names ann while the sender list holds just bob, so the two stores must be
    // treated differently by one call.
    hub::write_file(broadcast_trigger_store_path, store_record({"k", "m", "g]|[", "YES", "ann]|[1]|["}));
    hub::write_file(auth_list_store_path, bob);
    // Called directly, since this concerns the stores and not the book. ann must not become an
    // authenticated sender by being renamed.
    rename_contact_references("ann", "1", "anna", "2");
    EXPECT_EQ(read_file(auth_list_store_path), bob);
    EXPECT_EQ(read_file(broadcast_trigger_store_path), store_record({"k", "m", "g]|[", "YES", "anna]|[2]|["}));

    // Now ann is listed as a sender: her record changes in place, before bob's, and is not
    // appended.
    hub::write_file(auth_list_store_path, store_record({"ann", "1"}) + bob);
    rename_contact_references("ann", "1", "anna", "2");
    EXPECT_EQ(read_file(auth_list_store_path), store_record({"anna", "2"}) + bob);
}

// An accepted setting goes three ways: to the worker as typed with its closing blank, to the
// forwarder in a wording of its own, and to the file as key=value. The value must end with a
// blank; "^|^" does not end it. Line breaks within it are refused, as they would split the line in
// the file.
TEST_F(Interpreter, ReceiveApiSettings) {
    const std::string conf = "/var/config/http_server_conf";
    check({
        {"set-sms-http set-sms-timer 30 ", "SUCCESS", {"cmd set-sms-timer 30 "}, {"set-sms-timer  30^|^"},
         {{conf, "timeout=30\n"}}},
        {"set-sms-http set-sms-timer 30^|^", invalid},
        {"set-sms-http set-sms-timer ", invalid},
        {"set-sms-http other 30 ", "ERROR"},
        {"set-sms-http set-sms-timer 3\n0 ", "ERROR"},
        {"set-sms-http set-sms-status disable ", "SUCCESS", {"cmd set-sms-status disable "},
         {"set-sms 1 status disable^|^"}, {{conf, "status=disable\n"}}},
        {"set-sms-http set-sms-status dis\rable ", "ERROR"},
    });
    // Files of accepted rows were removed after their comparison, so the last, refused row must
    // not have written one.
    EXPECT_FALSE(hub::exists(conf));
}

}  // namespace

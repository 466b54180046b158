// The trigger pages in process inside the sandbox, before the real SMS server: broadcast
// triggers, action triggers, pre-configured messages and the authenticated senders.
#include "tests/smshubd/support/hub_support.h"
#include "tests/smshubd/support/trigger_fixtures.h"
#include "support/fake_daemon.h"
#include "support/page_capture.h"
#include "common/loopback_socket.h"
#include "web/pagefill/pagefill.h"
#include "web/pagefill/sms_pages.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using hub::store_record;
using hub::write_file;

// Advances by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gives each test a fresh page state and a running SMS server. The id 7 written in SetUp is the 7
// that follows the question mark in the expected links. Members are destroyed in reverse order, so
// the server object goes before the capture.
class TriggerPages : public ::testing::Test {
protected:
    page_capture capture_;

    void SetUp() override {
        write_file("/var/run/user_id", "id=7\n");
        // A fatal failure in SetUp makes gtest skip the test body, so no page is asked of a server
        // that did not start.
        ASSERT_TRUE(sms_server_.start());
    }
    hub::daemon_process sms_server_;
};

// Builds records numbered from 1: keyword, message, group list, status and sender list. Odd
// records are YES and even ones NO, so a page of two or more rows shows both states. List items
// end with "]|[", and "[null]" stands for an empty list.
std::string broadcast_store(int records) {
    std::string store;
    for (int n = 1; n <= records; ++n) {
        std::string k = std::to_string(n);
        store += store_record({"kw" + k, "message " + k, "g" + k + "]|[", n % 2 ? "YES" : "NO", "[null]]|["});
    }
    return store;
}

// The page argument is the number of the first record to show, not a page number: with five
// records a page, page 2 starts at 6.
TEST_F(TriggerPages, BroadcastTriggersFiveAPage) {
    write_file("/var/config/trigger_broadcast", broadcast_store(6));
    std::string first = capture_.run(gen_sms_trigger_list, "sms_trigger_list", {"0"});
    // The open-ended name matches trig1 to trig5 but not the message boxes, which are named
    // smstxt, so the count equals the rows.
    EXPECT_EQ(occurrences(first, "<textarea name=\"trig"), 5u) << first;
    for (const char* part :
         {"<textarea name=\"trig1\" rows=\"2\" cols=\"20\" readonly> kw1 </textarea>",
          "<textarea name=\"smstxt5\" rows=\"2\" cols=\"30\" readonly> message 5 </textarea>", ">Enabled<", ">Disabled<",
          "id=\"cell2\"><input type=\"radio\" name=\"rd\" onclick=\"replace_space('trigSmsedit.html?7','&2')\">",
          "name=\"del\" id=\"del\" onclick=\"deltrig(4)\"", "window.location.href='trigSmsadd.html?7'", "<b>1</b>",
          "<a href=\"trigSms.html?7&6\">2</a>"}) {
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    }
    // Record 6 is alone on page 2. Its pager links back to record 1 and prints the current page in
    // bold without a link.
    std::string second = capture_.run(gen_sms_trigger_list, "sms_trigger_list", {"6"});
    EXPECT_EQ(occurrences(second, "<textarea name=\"trig"), 1u) << second;
    EXPECT_NE(second.find("> kw6 <"), std::string::npos);
    EXPECT_NE(second.find("<a href=\"trigSms.html?7&1\">1</a>&nbsp;\n<b>2</b>"), std::string::npos) << second;

    // With 100 records the add link gives way to an alert, so the page that adds triggers must not
    // be named anywhere in the output.
    write_file("/var/config/trigger_broadcast", broadcast_store(100));
    // 96 is the first record of page 20 (5 x 19 + 1). The link to the earlier block carries 51,
    // the first record of page 11 (5 x 10 + 1).
    std::string full = capture_.run(gen_sms_trigger_list, "sms_trigger_list", {"96"});
    EXPECT_NE(full.find("alert('Maximum configurable Broadcast triggers is reached')"), std::string::npos);
    EXPECT_EQ(full.find("trigSmsadd.html"), std::string::npos);
    // Page 20 ends the fourth block of five pages: back to the third (page 11), no further block.
    EXPECT_NE(full.find("<a href=\"trigSms.html?7&51\">&lt;&lt;</a>"), std::string::npos) << full;
    EXPECT_EQ(full.find("&gt;&gt;"), std::string::npos);

    // A store that exists but is empty still gives the heading and the add link, unlike a removed
    // one, which MissingStoresPrintNothing expects to print nothing.
    write_file("/var/config/trigger_broadcast", "");
    std::string empty = capture_.run(gen_sms_trigger_list, "sms_trigger_list", {});
    EXPECT_NE(empty.find("Broadcast Triggers"), std::string::npos);
    EXPECT_NE(empty.find("trigSmsadd.html?7"), std::string::npos);
    EXPECT_EQ(empty.find("<textarea"), std::string::npos);
}

// The argument picks the record by its number, counted from 1. Record 2 has markup characters, two
// groups and two senders; record 1 has one group and no senders, so the two forms cover both
// branches of the sender section.
TEST_F(TriggerPages, BroadcastTriggerForm) {
    write_file("/var/config/trigger_broadcast",
               store_record({"kw1", "m", "g]|[", "NO", "[null]]|["}) + store_record({"<kw>", "a \"b\" & c", "g1]|[g2]|[", "YES", "ann]|[123]|[bo]|[456]|["}));
    std::string form = capture_.run(gen_edit_broadcast_trigger, "edit_broadcast_trigger", {"2"});
    // The sender list holds name and number in turn, so four items make two users (nousrs is 2),
    // and an option's value joins the pair as bo^|^456. Keyword and message must come out with
    // their markup characters escaped.
    for (const char* part :
         {"<input type=\"hidden\" name=\"indexno\" value=\"2\">", ">&lt;kw&gt;</textarea>",
          ">a &quot;b&quot; &amp; c</textarea>", "textCounter(this.form.trigmsg,160)", "textCounter(this.form.sms,160)",
          "(Maximum 160 characters.)", "viewPreconfsms.html?7&1','popup','width=400,height=550",
          "<option value=\"g2\">g2</option>", "name=\"nousrs\" value=\"2\"", "javascript:openwin()",
          "deleteOption('togrps')", "value=\"YES\" checked onclick=\"authlistval()\"",
          "<option value=\"bo^|^456\">bo</option>", "viewAuthlist.html?7&[null]&1','popup','width=450,height=450",
          "viewPhone.html?7&[null]&1", "deleteOption('tonos')"}) {
        EXPECT_NE(form.find(part), std::string::npos) << part << "\n" << form;
    }
    EXPECT_EQ(form.find("[Extended ASCII]"), std::string::npos);
    EXPECT_EQ(form.find("(Maximum 140"), std::string::npos);

    // This setting lowers the message limit from 160 to 140 characters. The form above was
    // rendered before it was written and must therefore show no trace of 140.
    write_file("/var/config/api.conf", "extendedAscii-status=enable\n");
    std::string off = capture_.run(gen_edit_broadcast_trigger, "edit_broadcast_trigger", {"1"});
    // The limit is printed twice, as the form has two counted boxes, trigmsg and sms.
    EXPECT_EQ(occurrences(off, "(Maximum 140 characters.)"), 2u) << off;
    EXPECT_NE(off.find("spchars.html?7&1','popup','width=550,height=450"), std::string::npos);
    EXPECT_NE(off.find("<span id=\"addrbk\"></span>"), std::string::npos) << off;  // authentication off
    // Record 1 has status NO, so no input may carry the checked attribute.
    EXPECT_EQ(off.find(" checked"), std::string::npos);

    // The store has two records: a number past the last one prints nothing, and neither does a
    // call with no number.
    EXPECT_EQ(capture_.run(gen_edit_broadcast_trigger, "edit_broadcast_trigger", {"3"}), "");
    EXPECT_EQ(capture_.run(gen_edit_broadcast_trigger, "edit_broadcast_trigger", {}), "");
}

// The first and last keywords are "join" and "bye" while their actions stay ADDENTRY and DELGROUP.
// A label taken from the keyword would therefore fail in rows 1 and 5.
TEST_F(TriggerPages, ActionTriggersKeepTheirLabelsAndOrder) {
    // The default store, with other keywords in the first and last records.
    write_file("/var/config/trigger_ctrl",
               store_record({"join", "ADDENTRY", "YES"}) + store_record({"ADDGROUP", "ADDGROUP", "NO"}) +
                   store_record({"ADDPRECONFSMS", "ADDPRECONFSMS", "YES"}) +
                   store_record({"DELENTRY", "DELENTRY", "YES"}) + store_record({"bye", "DELGROUP", "NO"}));
    // Makes the rows count to 140, as the textCounter call expected below shows.
    write_file("/var/config/api.conf", "extendedAscii-status=enable\n");
    std::string rows = capture_.run(gen_action_triggers_list, "action_triggers_list", {});
    const char* labels[] = {"Add Number to Address Book", "Create new Group or Add Number to Group",
                            "Add New Preconfigured SMS", "Delete Number from Address Book", "Delete a Group"};
    // Where the previous label was found. Each search starts there, so the labels must come in
    // this order; searching from 0 would accept any order.
    std::size_t at = 0;
    for (int n = 1; n <= 5; ++n) {
        std::string label = labels[n - 1];
        std::string hidden = "name=\"actn" + std::to_string(n) + "\" value=\"" + label + "\"";
        std::size_t found = rows.find(hidden, at);
        // Fatal, because npos as the next starting point would make the later searches fail as
        // well and hide the first missing label.
        ASSERT_NE(found, std::string::npos) << hidden << "\n" << rows;
        at = found;
    }
    for (const char* part :
         {"<td class=\"celltop\" id=\"asc1\"><textarea name=\"txt1\" id=\"txt1\"", ">join</textarea><span id=\"acc1\">",
          "textCounter(this.form.txt3,140)", "<td class=\"celltop\" id=\"auth2\">Disabled</td>",
          "<td class=\"celltop\" id=\"auth4\">Enabled</td>", "<td class=\"celldown\"><textarea name=\"txt5\"",
          ">bye</textarea>", "<td class=\"celldown\" id=\"td5\"><a href=\"javascript:editval(5)\">Edit</a>"}) {
        EXPECT_NE(rows.find(part), std::string::npos) << part << "\n" << rows;
    }
    // The last row is drawn with the celldown class, and its text cell has no id, unlike asc1 in
    // the first row.
    EXPECT_EQ(rows.find("asc5"), std::string::npos);
}

// Runs the same store through the list, the edit form and the pop-up picker. Record 2 has no
// groups, so its group box must be present but disabled in both the list and the picker.
TEST_F(TriggerPages, PreconfiguredMessages) {
    write_file("/var/config/preconf_sms", store_record({"hello all", "g1]|[g2]|["}) +
                                              store_record({"no groups", "[null]]|["}));
    std::string list = capture_.run(gen_pre_conf_sms, "pre_conf_sms", {"1"});
    for (const char* part :
         {">hello all</textarea>", "<select name=\"grp1\"><option value=\"g1\">g1</option>",
          "<select name=\"grp2\" disabled></select>", "id=\"rd2\" onclick=\"window.location.href='trigPreconfedit.html?7&2'\"",
          "id=\"list1\" onclick=\"delelem(1)\"", "trigPreconfadd.html?7"}) {
        EXPECT_NE(list.find(part), std::string::npos) << part << "\n" << list;
    }
    EXPECT_EQ(list.find("Pages:"), std::string::npos);  // one page only

    // No api.conf is written in this test, so the counter uses the limit of 160.
    std::string form = capture_.run(gen_edit_pre_conf_sms, "edit_pre_conf_sms", {"1"});
    for (const char* part : {"name=\"indexno\" value=\"1\"", "<textarea name=\"preconfmsg\"", ">hello all</textarea>",
                             "textCounter(this.form.preconfmsg,160)", "<option value=\"g2\">g2</option>",
                             "viewGrp.html?7&0&1','popup','width=450,height=300", "deleteOption('togrps')"}) {
        EXPECT_NE(form.find(part), std::string::npos) << part << "\n" << form;
    }

    std::string picker = capture_.run(gen_pop_up_pre_conf_sms, "pop_up_pre_conf_sms", {"1"});
    for (const char* part : {"<textarea id=\"preconf1\"", "<select id=\"togroups2\" name=\"togroups2\" disabled>",
                             "id=\"rd2\" onclick=\"post_values(2)\"", "self.close()"}) {
        EXPECT_NE(picker.find(part), std::string::npos) << part << "\n" << picker;
    }

    // 100 messages reach the limit, as with the broadcast triggers, and the alert appears in the
    // page.
    std::string many;
    for (int n = 1; n <= 100; ++n) many += store_record({"m" + std::to_string(n), "[null]]|["});
    write_file("/var/config/preconf_sms", many);
    EXPECT_NE(capture_.run(gen_pre_conf_sms, "pre_conf_sms", {"1"})
                  .find("alert('Maximum configurable Pre-Configured-SMS is reached')"),
              std::string::npos);

    // For an empty store the picker prints a notice, while the list page keeps its heading.
    write_file("/var/config/preconf_sms", "");
    EXPECT_NE(capture_.run(gen_pop_up_pre_conf_sms, "pop_up_pre_conf_sms", {}).find("No Pre-Configured SMS."),
              std::string::npos);
    EXPECT_NE(capture_.run(gen_pre_conf_sms, "pre_conf_sms", {}).find("Pre-Configured SMS"), std::string::npos);
}

// Twelve senders at ten a page give pages starting at 1 and 11. The argument is again the first
// entry's number.
TEST_F(TriggerPages, AuthenticatedSendersTenAPage) {
    std::string store;
    for (int n = 1; n <= 12; ++n) store += store_record({"user" + std::to_string(n), "555" + std::to_string(n)});
    write_file("/var/config/authenticate_list", store);
    std::string list = capture_.run(gen_auth_users_list, "auth_users_list", {"1"});
    // no_elements is one past the last entry shown, 10 + 1 = 11 here, whereas noofusers counts the
    // entries on the page and no_usrs those in the store.
    EXPECT_EQ(occurrences(list, "name=\"usrnm"), 10u);
    for (const char* part :
         {"name=\"usrnm3\" value=\"user3\"", "name=\"phno3\" value=\"5553\"", "id=\"list10\"",
          "name=\"no_elements\" value=\"11\"", "name=\"noofusers\" value=\"10\"", "name=\"strtcount\" value=\"1\"",
          "name=\"no_usrs\" value=\"12\"", "viewPhAuthusrs.html?7&[null]&1", "delelem()",
          "<a href=\"trigAuthlist.html?7&11\">2</a>"}) {
        EXPECT_NE(list.find(part), std::string::npos) << part << "\n" << list;
    }
    // The picker's page argument "[null]" starts at the first entry.
    std::string picker = capture_.run(gen_pop_auth_list, "pop_auth_list", {"[null]"});
    EXPECT_NE(picker.find("name=\"usrnm1\""), std::string::npos);
    EXPECT_NE(picker.find("post_value()"), std::string::npos);
    EXPECT_NE(picker.find("id=\"selall\""), std::string::npos);
    // Entries 11 and 12 remain, so two rows are shown and no_elements is 12 + 1 = 13: entry
    // numbers run on across pages.
    std::string second = capture_.run(gen_pop_auth_list, "pop_auth_list", {"11"});
    EXPECT_EQ(occurrences(second, "name=\"usrnm"), 2u);
    EXPECT_NE(second.find("name=\"no_elements\" value=\"13\""), std::string::npos);
    EXPECT_NE(second.find("<a href=\"viewAuthlist.html?7&1\">1</a>"), std::string::npos) << second;

    // Compares the whole output, which fixes the order and line breaks too. The name is escaped
    // both in the value, where ^|^ joins it to the number, and in the visible text.
    write_file("/var/config/authenticate_list", store_record({"a<b", "1"}) + store_record({"carol", "2"}));
    EXPECT_EQ(capture_.run(gen_auth_list_broadcast, "auth_list_broadcast", {}),
              "<option value=\"a&lt;b^|^1\">a&lt;b</option>\n<option value=\"carol^|^2\">carol</option>\n");

    write_file("/var/config/authenticate_list", "");
    EXPECT_NE(capture_.run(gen_auth_users_list, "auth_users_list", {}).find("Authentic List"), std::string::npos);
    EXPECT_NE(capture_.run(gen_pop_auth_list, "pop_auth_list", {}).find("Authentic List is Empty."),
              std::string::npos);
}

// With the stores deleted, not just emptied, the generators print nothing at all, not even a
// heading.
TEST_F(TriggerPages, MissingStoresPrintNothing) {
    for (const char* store : {"/var/config/trigger_broadcast", "/var/config/trigger_ctrl", "/var/config/preconf_sms",
                              "/var/config/authenticate_list"}) {
        // The result is ignored, since a store that is already absent serves the test just as
        // well.
        std::remove(store);
    }
    for (page_generator generator : {gen_sms_trigger_list, gen_action_triggers_list, gen_pre_conf_sms,
                                     gen_pop_up_pre_conf_sms, gen_auth_users_list, gen_pop_auth_list,
                                     gen_auth_list_broadcast}) {
        // The keyword "x" is enough because run() calls the generator directly, with no dispatch
        // by keyword.
        EXPECT_EQ(capture_.run(generator, "x", {"1"}), "");
    }
    EXPECT_EQ(capture_.run(gen_edit_broadcast_trigger, "edit_broadcast_trigger", {"1"}), "");
    EXPECT_EQ(capture_.run(gen_edit_pre_conf_sms, "edit_pre_conf_sms", {"1"}), "");
}

// Replaces the real server with one that answers with a chosen path. Only the plain path in the
// settings directory may be read; another directory, a path with "..", a symbolic link and the
// ERROR answer must all show no trigger.
TEST_F(TriggerPages, OnlyAStoreOfTheSettingsDirectoryIsRead) {
    write_file("/var/config/trigger_broadcast", broadcast_store(1));
    // Same content as the real store, so a page without kw1 means the path was refused, not that
    // the file was missing or empty.
    write_file("/var/tmp/trigger_broadcast", broadcast_store(1));
    symlink("/var/config/trigger_broadcast", "/var/config/trigger_link");
    for (const char* answer : {"/var/config/trigger_broadcast", "/var/tmp/trigger_broadcast",
                               "/var/config/../config/trigger_broadcast", "/var/config/trigger_link", "ERROR"}) {
        // A new socket for each answer, because received_ is never cleared and the check below
        // wants exactly this request's datagrams.
        fake_daemon server;
        page().sms_port = server.port();
        // The reply goes out only after two datagrams, so the count has to match what the page
        // sends: a length, then the command.
        server.serve(2, std::string(answer));
        bool shown = capture_.run(gen_sms_trigger_list, "sms_trigger_list", {}).find("> kw1 <") != std::string::npos;
        // The conversion to std::string compares the text; two char pointers would compare
        // addresses.
        EXPECT_EQ(shown, answer == std::string("/var/config/trigger_broadcast")) << answer;
        // 22 is the length of the command that follows: 7 + 1 + 7 + 1 + 3 + 3 characters.
        EXPECT_EQ(server.finish(), (std::vector<std::string>{"22", "get-sms trigger sms^|^"}));
    }
}

// A port where no SMS server runs: held by a socket connected to another peer, which takes no
// datagram from the pages, so the kernel refuses them as for a closed port.
TEST_F(TriggerPages, ServerNotRunningFailsAtOnce) {
    // Holding the port keeps another process from taking it during the test, which a merely closed
    // port would not. It stays open until the last query is done.
    int holder = bind_loopback_udp(0);
    ASSERT_GE(holder, 0);
    sockaddr_in other = loopback_address(1);
    ASSERT_EQ(connect(holder, reinterpret_cast<const sockaddr*>(&other), sizeof other), 0);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(holder, reinterpret_cast<sockaddr*>(&bound), &size);
    // Redirects the pages to the held port. The destructor of capture_ resets the page state, so
    // the port does not carry over to the next test.
    page().sms_port = ntohs(bound.sin_port);

    // A refused request gives the text "ERROR", not an empty optional, so callers have to test for
    // that text.
    EXPECT_EQ(sms_server_query("get-sms trigger sms^|^"), std::optional<std::string>("ERROR"));
    // The store is there and would show kw1, so the empty page comes from the failed query alone.
    write_file("/var/config/trigger_broadcast", broadcast_store(1));
    EXPECT_EQ(capture_.run(gen_sms_trigger_list, "sms_trigger_list", {}), "");
    EXPECT_EQ(capture_.run(gen_auth_users_list, "auth_users_list", {}), "");
    close(holder);
}

}  // namespace

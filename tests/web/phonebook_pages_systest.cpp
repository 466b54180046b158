// The address-book and group pages' generators in the sandbox: their pages of the real SMS
// server's book and groups, the commands they send, and the answer files they accept.
#include "common/runner.h"
#include "support/fake_daemon.h"
#include "support/page_capture.h"
#include "tests/smshubd/support/hub_support.h"
#include "web/pagefill/generators.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

using hub::write_file;

// Tells whether the part occurs anywhere in the text; an empty part always does.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The leading zero gives names of equal length, so c09 sorts before c10 and a search for c1 can't
// match c01.
std::string two_digits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The real SMS server with a book of the given contacts c01, c02, ... (number 10nn) and the
// logged-in user 7.
class PhoneBookPages : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server_.start());
        // The generators take the user from this file. It is the 7 after the question mark in the
        // expected links.
        write_file("/var/run/user_id", "id=7\n");
    }
    // Adds the contacts through the server's own command, so the pages are tested against a book
    // that the server wrote itself. A failure ends this helper but not the test.
    void add_contacts(int count) {
        for (int n = 1; n <= count; ++n) {
            std::string name = "c" + two_digits(n);
            // The fields are name, number and description, each closed by the separator. Contact 5
            // is sent as c05, 1005 and about c05.
            ASSERT_EQ(hub::command("add-sms phone_book " + name + "^|^10" + two_digits(n) + "^|^about " + name + "^|^"),
                      "SUCCESS");
        }
    }
    // A group of the whole book.
    void add_group(const std::string& name) {
        // The group gets the contacts that are in the book at this moment; those added later are
        // not members.
        ASSERT_EQ(hub::command("add-sms groups " + name + "^|^[null]^|^"), "SUCCESS");
    }

    hub::daemon_process server_;
    page_capture page_;
};

TEST_F(PhoneBookPages, ContactListShowsItsPageWithTheBarAndButtons) {
    // At ten contacts a page, 25 make three pages, the last of them only half full.
    add_contacts(25);
    // The first word is the search, with [null] for none, and the second is the entry to start
    // from. Ids use the entry's number in the whole book, not its place on the page: they run from
    // 21 to 25, and no_elements is 26, one more than the last.
    std::string text = page_.run(gen_phone_book, "phone_book", {"[null]", "21"});
    for (int n = 21; n <= 25; ++n) {
        // A cell's id is the entry number followed by the column, so td211 is entry 21, column 1.
        std::string row = std::to_string(n);
        expect_parts(text, {
            "<td id='td" + row + "1' class=\"normal\"> c" + row + "</td>",
            "<td id='td" + row + "2' class=\"normal\"> 10" + row + "</td>",
            "viewdesc(" + row + ")",
            "onclick=\"replace_space('smsEditno.html?7','&" + row + "')\"",
            "name=\"list\" value=\"c" + row + "\" id=\"list" + row + "\"",
            "name=\"usrnm" + row + "\" id=\"usrnm" + row + "\" value=\"c" + row + "\"",
            "name=\"phno" + row + "\" id=\"phno" + row + "\" value=\"10" + row + "\""
        });
    }
    // The last contact of the page before would show up if the start were off by one.
    EXPECT_FALSE(has(text, "c20"));
    // Row 21 is coloured as row 20 of the list.
    expect_parts(text, {
        "<tr bgcolor=\"#FFFFFF\">\n<td id='td211'",
        "id=\"no_elements\" value=\"26\"",
        "id=\"start_cnt\" value=\"21\"",
        "window.location=\\'smsAddno.html?7\\'",
        "document.write('<input type=\"button\" value=\"Delete\" onclick=\"delelem()\">');",
        "id=\"selall\" onclick=\"check(this.form.list)\"> Select All');",
        "id=\"searchtxt\"",
        "Page 3 of 3",
        "<a href=\"smsPhone.html?7&[null]&11\">2</a>"
    });

    // One contact of that page, by its entry number.
    std::string edit = page_.run(gen_phone_book_edit, "phone_book_edit", {"23"});
    // The name, number and description each fill a field of their own in the form.
    expect_parts(edit, {
        "name=\"newname\" id=\"newname\" maxLength=\"50\" value=\"c23\"",
        "value=\"1023\"",
        ">about c23</textarea>"
    });
    EXPECT_TRUE(has(page_.run(gen_phone_book_name, "phone_book_name", {"21"}), ">about c21</textarea>"));
    // An entry number beyond the last contact, or none at all, prints nothing.
    EXPECT_EQ(page_.run(gen_phone_book_name, "phone_book_name", {"30"}), "");
    EXPECT_EQ(page_.run(gen_phone_book_name, "phone_book_name", {}), "");
}

TEST_F(PhoneBookPages, SearchesAndTheirFailure) {
    add_contacts(12);
    // The search matches c10, c11 and c12 only. Three results fit on one page, so there is no page
    // bar.
    std::string found = page_.run(gen_phone_book, "phone_book", {"c1", "1"});
    EXPECT_TRUE(has(found, "> c10</td>")) << found;
    EXPECT_TRUE(has(found, "> c12</td>"));
    EXPECT_FALSE(has(found, "> c09</td>"));
    EXPECT_FALSE(has(found, "Page 1 of"));

    // A search without a match gives a message and a way back to the full list from entry 1. The
    // search box and the list are left out.
    std::string failed = page_.run(gen_phone_book, "phone_book", {"zz", "1"});
    EXPECT_TRUE(has(failed, "Search is Unsuccessful.")) << failed;
    EXPECT_TRUE(has(failed, "window.location='smsPhone.html?7&[null]&1'"));
    EXPECT_FALSE(has(failed, "searchtxt"));
}

TEST_F(PhoneBookPages, PickersNameTheirOwnPages) {
    add_contacts(12);
    // The generators are passed as function pointers, so one loop checks the pages that differ in
    // their name alone.
    struct row {
        page_generator generator;
        const char* keyword;
        const char* page;
    };
    const row rows[] = {
        {gen_phone_book_display, "phone_book_display", "viewPhoneBook.html"},
        {gen_phone_book_display_add, "phone_book_display_add", "viewPhone.html"},
        {gen_phone_book_display_authusr, "phone_book_display_authusr", "viewPhAuthusrs.html"},
    };
    for (const row& r : rows) {
        // Twelve contacts need two pages, so the link to the second one is printed, and it carries
        // the page name under test.
        std::string text = page_.run(r.generator, r.keyword, {"[null]", "1"});
        EXPECT_TRUE(has(text, "id=\"strtcount\" value=\"1\"")) << r.keyword;
        EXPECT_TRUE(has(text, "name=\"list\" value=\"c10\" id=\"list10\"")) << r.keyword;
        // A picker only chooses contacts, so it has no button to view a description.
        EXPECT_FALSE(has(text, "viewdesc")) << r.keyword;
        // The link keeps the user and the search and moves the start on by ten, from 1 to 11.
        expect_parts(text, {
            "post_value()",
            "self.close()",
            std::string("<a href=\"") + r.page + "?7&[null]&11\">2</a>"
        });
    }
    // The numbered list of the first contacts has no bar.
    std::string list = page_.run(gen_phone_book_list, "phone_book_list", {"11"});
    // The number is a column of its own here, so the name moves to column 2: td121 is the number
    // 12 and td122 the name c12.
    EXPECT_TRUE(has(list, "<td id='td121' class=\"normal\"> 12</td>\n<td id='td122' class=\"normal\"> c12</td>")) << list;
    EXPECT_FALSE(has(list, "Page"));
}

TEST_F(PhoneBookPages, EmptyBookAndNoGroups) {
    // On an empty book the management page leads to the form that adds a contact, while the picker
    // just reports it. The group pages below follow the same pattern.
    std::string book = page_.run(gen_phone_book, "phone_book", {"[null]", "1"});
    EXPECT_TRUE(has(book, ">Address Book</td>")) << book;
    EXPECT_TRUE(has(book, "window.location='smsAddno.html?7'"));
    // With nothing in the list there is nothing to delete, so that button is missing.
    EXPECT_FALSE(has(book, "delelem"));
    EXPECT_TRUE(has(page_.run(gen_phone_book_display, "phone_book_display", {"[null]", "1"}), "Address Book is Empty."));
    std::string groups = page_.run(gen_group_list, "group_list", {"[null]", "1"});
    EXPECT_TRUE(has(groups, ">Groups</td>")) << groups;
    EXPECT_TRUE(has(groups, "window.location='smsAddgrp.html?7'"));
    EXPECT_TRUE(has(page_.run(gen_group_display, "group_display", {"[null]", "1"}), "No groups present."));
}

TEST_F(PhoneBookPages, GroupListPagesAndTheGroupLimit) {
    // Two more groups than fit on one page.
    for (int n = 1; n <= 12; ++n) add_group("g" + two_digits(n));
    std::string second = page_.run(gen_group_list, "group_list", {"[null]", "11"});
    // Unlike in the contact list, the ids start again at 1 on every page: g11 is row 1 and g12 is
    // row 2.
    expect_parts(second, {
        "<td id='td11' class=\"normal\"> g11</td>",
        "<td id='td21' class=\"normal\"> g12</td>",
        "id=\"rd1\" onclick=\"editgrp('g11')\""
    });
    EXPECT_FALSE(has(second, "g10"));
    // The page holds two groups, so no_elements is 3, again one more than the last row.
    expect_parts(second, {
        "Page 2 of 2",
        "id=\"no_elements\" value=\"3\"",
        "delfrm()"
    });

    std::string picker = page_.run(gen_group_display, "group_display", {"[null]", "1"});
    // On the full first page the counter is 11, one more than its ten rows.
    expect_parts(picker, {
        "name=\"list\" value=\"g10\" id=\"list10\"",
        "id=\"no_pgelements\" value=\"11\"",
        "<a href=\"viewGrp.html?7&[null]&11\">2</a>"
    });

    // This brings the number of groups to 50, the limit, and the page then shows the alert.
    for (int n = 13; n <= 50; ++n) add_group("g" + two_digits(n));
    EXPECT_TRUE(has(page_.run(gen_group_list, "group_list", {"[null]", "1"}),
                    "alert('Maximum Configurable Groups is reached.')"));
}

TEST_F(PhoneBookPages, MembersOfAGroupNamedWithABlank) {
    // This group is made while the book is still empty, so it has no members even after contacts
    // are added. The order of these three calls matters.
    add_group("empty");
    add_contacts(2);
    add_group("my team");
    // A blank in a group name travels as *^* in the page argument and is turned back before the
    // server is asked.
    std::string text = page_.run(gen_group, "group", {"my*^*team", "1"});
    // Here the row part of the ids starts at 0: td01 is the first member's name and td12 the
    // second member's number.
    expect_parts(text, {
        "name=\"groupname\" id=\"groupname\" value=\"my team\"",
        "value=\"smsGroups.html?7&0&1\"",
        "The Members of the Group are:",
        "<td id='td01' class=\"normal\"> c01</td>",
        "<td id='td12' class=\"normal\"> 1002</td>",
        "name=\"usrnm1\" id=\"usrnm1\" value=\"c02\"",
        "add_members()"
    });
    std::string empty = page_.run(gen_group, "group", {"empty", "1"});
    EXPECT_TRUE(has(empty, "No Members in the group.")) << empty;
}

TEST_F(PhoneBookPages, ThePageRendererFillsTheAddressBookPageFromItsQuery) {
    add_contacts(12);
    mkdir("/var/xscale", 0755);
    // The real template is used, so this also checks that its marker and the generator fit
    // together.
    write_file("/var/xscale/smsPhone.html", hub::read_file(std::string(SMSROUTER_PAGES_DIR) + "/smsPhone.html"));
    // The program prints the page to its standard output, so that is sent to a file which can be
    // read after the run.
    run_options to_file;
    to_file.stdout_path = "/var/tmp/page.out";
    ASSERT_EQ(run_command({"/bin/pagefill", "/var/xscale/smsPhone.html", "[null]", "11"}, to_file), 0);
    std::string text = hub::read_file("/var/tmp/page.out");
    // The parts from the start and the end of the template show that its own text survives around
    // the generated list.
    expect_parts(text, {"<form name=\"frm1\" method=\"post\">\n", "<td id='td111' class=\"normal\"> c11</td>",
                        "<td id='td121' class=\"normal\"> c12</td>", "Page 2 of 2", "</form>\n</body></html>\n"});
    // The start argument 11 reached the generator, so the first page's last contact is missing.
    EXPECT_FALSE(has(text, "c10"));
}

// A stand-in SMS server on the command port: what each generator asks, and what it makes of
// an answer file it did not expect.
class PhoneBookCommands : public ::testing::Test {
protected:
    // Only the user is set up. No real server is started, so each test can put its own listener on
    // the port.
    void SetUp() override { write_file("/var/run/user_id", "id=7\n"); }
    page_capture page_;
};

TEST_F(PhoneBookCommands, EachPageAsksForItsPage) {
    struct row {
        page_generator generator;
        const char* keyword;
        std::vector<std::string> words;
        const char* command;
        const char* printed_on_error;
    };
    // The search goes before the start position and is left out when it is [null]. The group list
    // ignores its search word x and sends the start alone. In the group's name both *^* become
    // blanks.
    const row rows[] = {
        {gen_phone_book, "phone_book", {"[null]", "21"}, "get-sms phone_book 21^|^", "Search is Unsuccessful."},
        {gen_phone_book, "phone_book", {"ann", "1"}, "get-sms phone_book ann^|^1^|^", "Search is Unsuccessful."},
        {gen_phone_book_display, "phone_book_display", {"b", "11"}, "get-sms phone_book b^|^11^|^",
         "Search is Unsuccessful."},
        {gen_phone_book_list, "phone_book_list", {"11"}, "get-sms phone_book 11^|^", ""},
        {gen_group_list, "group_list", {"x", "11"}, "get-sms groups 11^|^", ""},
        {gen_group_display, "group_display", {"[null]", "1"}, "get-sms groups 1^|^", ""},
        {gen_group, "group", {"my*^*team*^*a", "1"}, "get-sms group my team a^|^1^|^", ""},
    };
    for (const row& r : rows) {
        fake_daemon server(20205);
        // The server takes two datagrams, the command's length and then the command, and answers
        // with an error.
        server.serve(2, "ERROR");
        std::string printed = page_.run(r.generator, r.keyword, r.words);
        std::vector<std::string> received = server.finish();
        ASSERT_EQ(received.size(), 2u) << r.command;
        // The length is sent as decimal text. For the first row it is 24: 7 + 1 + 10 + 1 for the
        // words and blanks, 2 for the number and 3 for the separator.
        EXPECT_EQ(received[0], std::to_string(std::string_view(r.command).size()));
        EXPECT_EQ(received[1], r.command);
        // An empty expectation means that nothing may be printed. It needs an exact comparison,
        // because has finds an empty part in any text.
        if (*r.printed_on_error == '\0') {
            EXPECT_EQ(printed, "") << r.command;
        } else {
            EXPECT_TRUE(has(printed, r.printed_on_error)) << printed;
        }
    }
}

TEST_F(PhoneBookCommands, ArgumentsThatWouldAddFieldsAreNotSent) {
    // The listener holds the server's port, so a command sent by mistake would be caught here and
    // not lost.
    hub::udp_listener server(20205);
    ASSERT_TRUE(server.ok());
    // With the separator inside, the server would read more fields than the page meant to send.
    // The generator gives up and prints nothing, whether it is in the search, the group name or
    // the start position.
    EXPECT_EQ(page_.run(gen_phone_book, "phone_book", {"a^|^b", "1"}), "");
    EXPECT_EQ(page_.run(gen_group, "group", {"a^|^2", "1"}), "");
    EXPECT_EQ(page_.run(gen_group_list, "group_list", {"[null]", "1^|^"}), "");
    EXPECT_TRUE(server.drain().empty());
}

TEST_F(PhoneBookCommands, AnswerFilesAreReadOnlyWhereTheServerWritesThemAndPrintedEscaped) {
    // The name holds all five characters that matter in HTML text and attributes, both kinds of
    // quotes among them.
    const std::string name = "<b>\"Tom\" & 'Jo'</b>";
    // The description would close the edit form's text area early if it were printed unescaped.
    const std::string record = "^|^" + name + "^|^12^|^x</textarea>^|^";
    const std::string closing = "^|^MAX_ELEMENTS=1";
    // In an answer file each part follows its own length in decimal. The last part carries the
    // total number of entries.
    const std::string answer = std::to_string(record.size()) + record + std::to_string(closing.size()) + closing;
    // Both files have the same content, so a difference in the result can only come from the path
    // in the reply.
    write_file("/var/run/RESPONSE_FILE", answer);
    write_file("/tmp/RESPONSE_FILE", answer);
    struct row {
        const char* reply;
        bool shown;
    };
    // The third path leads to the very file that is accepted in the first row, but it is spelled
    // differently and refused, so the reply has to match the expected path as text.
    for (const row& r : {row{"/var/run/RESPONSE_FILE", true}, row{"/tmp/RESPONSE_FILE", false},
                         row{"/var/run/../run/RESPONSE_FILE", false}}) {
        fake_daemon server(20205);
        // The reply to the command is the path of the answer file, not the data itself.
        server.serve(2, r.reply);
        std::string printed = page_.run(gen_phone_book, "phone_book", {"[null]", "1"});
        server.finish();
        const std::string escaped = "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jo&#39;&lt;/b&gt;";
        EXPECT_EQ(has(printed, "<td id='td11' class=\"normal\"> " + escaped + "</td>"), r.shown) << r.reply << printed;
        // The name is printed twice, as text in a cell and as a field's value, and must be escaped
        // in both.
        EXPECT_EQ(has(printed, "value=\"" + escaped + "\""), r.shown);
        EXPECT_FALSE(has(printed, "<b>")) << printed;
    }
    // No server answers any more at this point, yet contact 1 is shown: the edit form takes its
    // entry from the answer that is already there.
    std::string edit = page_.run(gen_phone_book_edit, "phone_book_edit", {"1"});
    EXPECT_TRUE(has(edit, ">x&lt;/textarea&gt;</textarea>")) << edit;
}

}  // namespace

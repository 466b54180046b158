// The inbox, sent-items, SMS user, statistics and load-balancer generators in the sandbox: the
// inbox store, the real outbox database and SMS server, and the settings and statistics files.
#include "common/byte_codec.h"
#include "support/fake_daemon.h"
#include "support/page_capture.h"
#include "tests/smshubd/msgstore/support/msgstore_support.h"
#include "tests/smshubd/support/hub_support.h"
#include "web/pagefill/generators.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hub::write_file;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds the store's bytes: each record is a 32-bit length followed by the sender, date, time and
// text, each closed by ^|^. The record number is part of the sender and the text, so a test can
// tell which rows a page shows.
std::string inbox_of(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
        std::string body = "+4917" + std::to_string(n) + "^|^26/12/27^|^01:02:03^|^message " + std::to_string(n) + "^|^";
        // The length covers the body alone, not its own four bytes.
        append_int32(bytes, static_cast<std::int32_t>(body.size()));
        bytes += body;
    }
    return bytes;
}

// Runs the generators against fixed paths under /var, which is why these tests belong in the
// sandbox. Files outlast a test, so each test writes or removes the ones its result depends on.
class SmsBoxPages : public ::testing::Test {
protected:
    void SetUp() override {
        // The result is ignored because the directory may be left from an earlier test.
        mkdir("/var/Inbox", 0755);
        // The id 7 comes back as the number after the question mark in the page links, as in
        // smsInbox.html?7&11.
        write_file("/var/run/user_id", "id=7\n");
    }
    // The inbox page, with a stand-in SMS server taking its request.
    std::string inbox_page(const std::string& start) {
        fake_daemon server(20205);
        server.serve(2, "x");
        std::string text = page_.run(gen_get_sms_inbox, "get_sms_inbox", {start});
        std::vector<std::string> received = server.finish();
        // The request arrives as two messages, the length and then the text: "get sms inbox" has
        // 13 characters. A mismatch is not fatal here, so the caller still gets the page to check.
        EXPECT_EQ(received, (std::vector<std::string>{"13", "get sms inbox"}));
        return text;
    }
    page_capture page_;
};

TEST_F(SmsBoxPages, InboxPageOfTheStore) {
    write_file("/var/Inbox/smsinbox.dat", inbox_of(23));
    std::string text = inbox_page("21");
    // Cell ids join the row number and the column number: td213 is row 21, column 3. A start of 21
    // in a store of 23 gives rows 21 to 23 on page 3.
    expect_parts(text, {
        "onclick=\"cleanInbox()\"",
        "<td class=\"pghdng\">From</td>\n<td class=\"pghdng\">SMS</td>",
        "<td id='td211' class=\"normal\"> <textarea rows=\"2\" cols=\"20\" readonly>+491721</textarea></td>",
        "<td id='td212' class=\"normal\"> <textarea rows=\"2\" cols=\"20\" readonly>message 21</textarea></td>",
        "<td id='td213' class=\"normal\"> 26/12/27</td>\n<td id='td214' class=\"normal\"> 01:02:03</td>",
        "<td id='td231'",
        "Pages: <a href=\"smsInbox.html?7&1\">1</a>&nbsp;\n<a href=\"smsInbox.html?7&11\">2</a>&nbsp;\n<b>3</b>",
    });
    // Row 20 lies before the start and row 24 past the end of the store.
    EXPECT_FALSE(has(text, "<td id='td201'"));
    EXPECT_FALSE(has(text, "<td id='td241'"));

    // Ten rows from the start at most.
    std::string first = inbox_page("1");
    // Row 10 is the last one on the first page; td111 would be row 11, column 1.
    EXPECT_TRUE(has(first, "<td id='td101'"));
    EXPECT_FALSE(has(first, "<td id='td111'"));
}

TEST_F(SmsBoxPages, InboxTextIsEscapedAndAnEmptyInboxSaysSo) {
    // Sender and text both carry markup. The closing textarea tag matters most, since unescaped it
    // would end the box and let the script after it run.
    std::string body = "<b>x</b>^|^d^|^t^|^</textarea><script>alert(1)</script>^|^";
    std::string bytes;
    append_int32(bytes, static_cast<std::int32_t>(body.size()));
    write_file("/var/Inbox/smsinbox.dat", bytes + body);
    std::string text = inbox_page("1");
    EXPECT_TRUE(has(text, "readonly>&lt;/textarea&gt;&lt;script&gt;alert(1)&lt;/script&gt;</textarea>")) << text;
    EXPECT_TRUE(has(text, "readonly>&lt;b&gt;x&lt;/b&gt;</textarea>"));

    // Two forms of an empty store: a file without bytes, and one whose only record length is zero.
    // The missing file follows below, and all three give the same message.
    for (const std::string& store : {std::string(), std::string(4, '\0')}) {
        write_file("/var/Inbox/smsinbox.dat", store);
        EXPECT_TRUE(has(inbox_page("1"), "Inbox is Empty."));
    }
    unlink("/var/Inbox/smsinbox.dat");
    EXPECT_TRUE(has(inbox_page("1"), "Inbox is Empty."));
}

// The sent items of the real outbox database.
class SentItems : public SmsBoxPages {
protected:
    void SetUp() override {
        // An override replaces the base SetUp, so it has to be called for user_id to be written.
        SmsBoxPages::SetUp();
        write_file("/var/config/sms-users", "ann^|^\n");
        // The database must be running before add(), which waits for it to take each record.
        ASSERT_TRUE(store_.start());
        add({",0111,0222", 0, 0, "hello <all>", "admin"});
        add({",0333", 2, 0, "from ann", "ann"});
    }
    // Hands a record to the database by file: the path goes out in an "add" command, and the
    // file's disappearance shows that the record was taken. Waiting for that also lets the next
    // call reuse the same path.
    void add(const outbox_record& record) {
        const std::string path = "/var/tmp/recordAb12";
        store_test::write_record(path, record);
        ASSERT_TRUE(sender_.send("/var/run/SQL_SMS", "add " + path));
        ASSERT_TRUE(store_test::wait_gone(path));
    }
    // The generator takes the user from the session file, not from an argument; the "1" is the
    // first entry to show.
    std::string sent_page_of(const std::string& user) {
        write_file("/var/run/tmp_ses_file", "RADDR=10.0.0.9\nusername=" + user + "\n");
        return page_.run(gen_get_sms_outbox, "get_sms_outbox", {"1"});
    }
    // Page files the database wrote that are still there.
    static int page_files_left() {
        int left = 0;
        DIR* dir = opendir("/var/tmp");
        // If the directory cannot be opened, the loop body does not run and the count is 0.
        for (dirent* e; dir != nullptr && (e = readdir(dir)) != nullptr;)
            left += std::string_view(e->d_name).starts_with("outbox_page_") ? 1 : 0;
        if (dir != nullptr) closedir(dir);
        return left;
    }

    store_test::msgstore_process store_;
    // The client has its own socket path, apart from the database's /var/run/SQL_SMS to which it
    // sends.
    store_test::client sender_{"/var/run/SQL_SMSTEMP"};
};

TEST_F(SentItems, TheAdministratorSeesEveryUserAndTheOthersTheirOwn) {
    std::string admin = sent_page_of("admin");
    // The administrator's table has a User column that the others lack, hence a colspan of 7 here
    // and 6 for ann.
    expect_parts(admin, {
        "onclick=\"cleanOutbox('admin')\"",
        "<td class=\"pghdng\">Handled By</td>\n<td class=\"pghdng\">User</td>\n<td class=\"pghdng\">To</td>",
        "readonly>hello &lt;all&gt;</textarea>",
        "> ann</td>",
        "from ann",
        "colspan=\"7\"",
    });
    // The database passes each page through a file in /var/tmp, and none may be left once the page
    // is printed.
    EXPECT_EQ(page_files_left(), 0);

    std::string ann = sent_page_of("ann");
    expect_parts(ann, {"onclick=\"cleanOutbox('ann')\"", "from ann", "colspan=\"6\"",
                       "<td class=\"pghdng\">Handled By</td>\n<td class=\"pghdng\">To</td>"});
    EXPECT_FALSE(has(ann, "hello"));
    EXPECT_FALSE(has(ann, ">User</td>"));
    // The id in four places, then the date and the time apart.
    EXPECT_TRUE(std::regex_search(ann, std::regex("<td id='td11' class=\"normal\">    \\d</td>"))) << ann;
    EXPECT_TRUE(std::regex_search(ann, std::regex("> \\d\\d/\\d\\d/\\d\\d</td>\n<td id='td16' class=\"normal\"> "
                                                  "\\d\\d:\\d\\d:\\d\\d</td>"))) << ann;
    EXPECT_EQ(page_files_left(), 0);

    // An unknown user has no entries and gets the empty message, not the administrator's view.
    EXPECT_TRUE(has(sent_page_of("nobody"), "Outbox is Empty."));
}

// This fixture starts no database, so the generator has to give up by itself. It then prints
// nothing, which differs from the message for an outbox that is empty.
TEST_F(SmsBoxPages, SentItemsPageIsEmptyWhenTheDatabaseIsSilent) {
    write_file("/var/run/tmp_ses_file", "username=admin\n");
    EXPECT_EQ(page_.run(gen_get_sms_outbox, "get_sms_outbox", {"1"}), "");
}

TEST_F(SmsBoxPages, SmsUserList) {
    struct row {
        int users;
        const char* start;
        std::vector<std::string> parts;
        std::vector<std::string> absent;
    };
    // Start 0 shows the first page just as 1 would. With 12 users, start 11 leaves users 11 and 12
    // on page 2. At 20 users the add button raises an alert instead of opening the form, and with
    // none the name column disappears.
    const row rows[] = {
        {3, "0", {"<td id='td11' class=\"normal\"> user1</td>", "onclick=\"delelem('user1',1)\"", "id=\"list3\"",
                  "window.location='smsAdduser.html?7'"},
         {"Pages:", "password1"}},
        {12, "11", {"<td id='td111' class=\"normal\"> user11</td>", "<td id='td121'", "Pages: <a href=\"smsUsers.html?7&1\">1</a>"},
         {"> user10</td>"}},
        {20, "1", {"alert('Maximum Configurable SMS Users(20) is reached')"}, {"smsAdduser"}},
        {0, "1", {"<td class=\"pghdng\">Users</td>", "smsAdduser.html?7"}, {"User Name"}},
    };
    for (const row& r : rows) {
        // The two files describe the same users, but the passwords stand in user-sms alone; the
        // first row checks that they do not reach the page.
        std::string names;
        std::string logins;
        for (int n = 1; n <= r.users; ++n) {
            names += "user" + std::to_string(n) + "^|^\n";
            logins += "user" + std::to_string(n) + "^|^password" + std::to_string(n) + "^|^Sender^|^\n";
        }
        write_file("/var/config/sms-users", names);
        write_file("/var/config/user-sms", logins);
        std::string text = page_.run(gen_sms_users, "sms_users", {r.start});
        expect_parts(text, r.parts);
        for (const std::string& part : r.absent) EXPECT_FALSE(has(text, part)) << r.users << ": " << part;
    }
    // Without user-sms the whole section is dropped, even though sms-users still exists.
    unlink("/var/config/user-sms");
    EXPECT_EQ(page_.run(gen_sms_users, "sms_users", {"1"}), "");
}

TEST_F(SmsBoxPages, StatisticsScriptOfTheSmsStatusPage) {
    hub::daemon_process server;
    ASSERT_TRUE(server.start());
    write_file("/var/Inbox/smsinbox.dat", inbox_of(2));
    write_file("/var/run/outbox_count", "4\n");
    std::string counters;
    // The first five counters come out in order as sms_stat[5] to sms_stat[9]. Entry 3 is the two
    // inbox records and entry 4 the number in outbox_count.
    for (std::int32_t value : {5, 0, 0, 0, 2, 7}) append_int32(counters, value);
    write_file("/var/config/sms_stats_file", counters);
    EXPECT_EQ(page_.run(gen_sms_stats, "sms_stats", {}),
              "sms_stat[0]= \"0\";sms_stat[1]= \"0\";sms_stat[2]= \"5\";sms_stat[3]= \"2\";sms_stat[4]= \"4\";"
              "sms_stat[5]= \"5\";sms_stat[6]= \"0\";sms_stat[7]= \"0\";sms_stat[8]= \"0\";sms_stat[9]= \"2\";"
              "sms_stat[10]= \"5\";");
    unlink("/var/config/sms_stats_file");
    unlink("/var/run/outbox_count");
    // The expected text is one unbroken piece: without the statistics file, entry 5 is followed
    // directly by entry 9, and entries 6 to 8 are not printed.
    EXPECT_TRUE(has(page_.run(gen_sms_stats, "sms_stats", {}),
                    "sms_stat[4]= \"0\";sms_stat[5]= \"0\";sms_stat[9]= \"0\";sms_stat[10]= \"0\";"));
}

TEST_F(SmsBoxPages, JobStatisticsFollowTheMasterSwitch) {
    struct row {
        const char* lb_conf;
        const char* job_stats;  // nullptr: no file
        const char* script;
    };
    // With the master off, the middle value is printed as 0 whatever the file says, while the
    // other two are kept. An empty lb_conf counts as off, and a missing or empty statistics file
    // gives zeros.
    const row rows[] = {
        {"master enable\n", "3\n4\n5\n", "job_stat[0]= \"3\";\njob_stat[1]= \"4\";\njob_stat[2]= \"5\";\n"},
        {"master disable\n", "3\n4\n5\n", "job_stat[0]= \"3\";\njob_stat[1] = \"0\";\njob_stat[2]= \"5\";\n"},
        {"master enable\n", nullptr, "job_stat[0]= \"0\";\njob_stat[1]= \"0\";\njob_stat[2]= \"0\";\n"},
        {"", "", "job_stat[0]= \"0\";\njob_stat[1] = \"0\";\njob_stat[2]= \"0\";\n"},
    };
    for (const row& r : rows) {
        write_file("/var/config/lb_conf", r.lb_conf);
        // The file must be removed for a nullptr row, or the values of the row before would still
        // be read.
        if (r.job_stats != nullptr) write_file("/var/config/job_stats_file", r.job_stats);
        else unlink("/var/config/job_stats_file");
        EXPECT_EQ(page_.run(gen_job_stats, "job_stats_x", {}), r.script) << r.lb_conf;
    }
}

TEST_F(SmsBoxPages, LoadBalancerStatisticsTable) {
    // The second line lacks its third value, which must give an empty cell and not shift the
    // table; its load also holds markup to be escaped.
    write_file("/var/tmp/ld_n_job_stats", "Slave1 30 12\nSlave2 <5>\n");
    struct row {
        const char* lb_conf;  // nullptr: no file
        std::string printed;
    };
    // A missing lb_conf and an empty one give the same words in different cells. An enabled slave
    // does not help while the master is disabled.
    const row rows[] = {
        {nullptr, "<td class=\"pghdng\" align=\"center\">Unable to Determine Master or Slave</td>\n"},
        {"", "<td class=\"celltop\">Unable to Determine Master or Slave</td>\n"},
        {"master disable\nslave1 enable u p 10.0.0.2 2040\n",
         "<td class=\"celltop\" align=\"center\">Statistics Not Available As Master is Disabled</td>\n"},
        {"master enable\n",
         "<table class=\"normal\" width=\"100%\">\n<tr>\n<td class=\"pghdng\">Slaves</td>\n<td class=\"pghdng\">Load</td>\n"
         "<td class=\"pghdng\"> Jobs Distributed</td>\n</tr>\n"
         "<tr bgcolor=\"#EEEEEE\">\n<td class=\"celltop\">Slave1</td>\n<td class=\"celltop\">30</td>\n"
         "<td class=\"celltop\">12</td>\n</tr>\n"
         "<tr bgcolor=\"#FFFFFF\">\n<td class=\"celltop\">Slave2</td>\n<td class=\"celltop\">&lt;5&gt;</td>\n"
         "<td class=\"celltop\"></td>\n</tr>\n</table>\n"},
    };
    for (const row& r : rows) {
        if (r.lb_conf != nullptr) write_file("/var/config/lb_conf", r.lb_conf);
        else unlink("/var/config/lb_conf");
        EXPECT_EQ(page_.run(gen_lb_ldjob_stats, "lb_ldjob_stats", {}), r.printed);
    }
}

TEST_F(SmsBoxPages, SlaveFormAndTheKnownAddresses) {
    // Each slave line holds the state, user, password, address and port. There is no slave1 or
    // slave5 line, and slave3 has no port.
    write_file("/var/config/lb_conf", "master enable\nslave2 enable bob s3cret 10.0.0.2 3050\nslave3 disable carol x "
                                      "10.0.0.3 \nslave4 enable \"x\" y 10.0.0.4 2040\n");
    std::string second = page_.run(gen_lb_slave_config, "lb_slave_config", {"2"});
    // The chosen slave's tab has the class "test" and the others "tab". The password field is sent
    // empty even though one is stored.
    expect_parts(second, {
        "<span id=\"anch2\" class=\"test\" onclick=\"changeColor1(2)\">Slave2</span>",
        "<span id=\"anch1\" class=\"tab\" onclick=\"changeColor1(1)\">Slave1</span>",
        "name=\"status\" id=\"status\" checked>",
        "maxlength=\"50\" value=\"bob\"",
        "type=\"password\" name=\"password\" id=\"password\" value=\"\"",
        "maxlength=\"15\" value=\"10.0.0.2\"",
        "TCP API Port</td><td><input type=\"text\" name=\"port\" id=\"port\" maxlength=\"15\" value=\"3050\"",
        "saveform(2)",
    });
    EXPECT_FALSE(has(second, "s3cret"));
    // Slave3 is disabled, so nothing stands between the space and the closing bracket where
    // "checked" would be.
    EXPECT_TRUE(has(page_.run(gen_lb_slave_config, "lb_slave_config", {"3"}), "name=\"status\" id=\"status\" >"));
    EXPECT_TRUE(has(page_.run(gen_lb_slave_config, "lb_slave_config", {"4"}), "value=\"&quot;x&quot;\""));
    // A slave without a line gets an unchecked, blank form with port 2040 filled in.
    std::string fifth = page_.run(gen_lb_slave_config, "lb_slave_config", {"5"});
    expect_parts(fifth, {"name=\"status\" id=\"status\" >", "maxlength=\"50\" value=\"\"", "maxlength=\"15\" value=\"\"",
                         "value=\"2040\""});
    EXPECT_FALSE(has(fifth, "class=\"test\""));

    write_file("/var/config/interface", "eth0 192.168.1.1 255.255.255.0\n");
    // Entry 0 is the unit's own address from the interface file; after it the index is the slave
    // number. Slave1 has no line and leaves an empty string in its place, and slave3 is listed
    // although it is disabled.
    EXPECT_EQ(page_.run(gen_existing_ips, "existing_ips", {}),
              "existing_ips[0]= \"192.168.1.1\";existing_ips[1]=\"\";existing_ips[2]=\"10.0.0.2\";"
              "existing_ips[3]=\"10.0.0.3\";existing_ips[4]=\"10.0.0.4\";");
}

TEST_F(SmsBoxPages, InternationalNumberForm) {
    struct row {
        const char* file;  // nullptr: no file
        const char* checked;
        const char* digits;
    };
    // The check box and the digit count are independent: the digits stay at 12 while dialing is
    // disabled, and a file without max-digits shows 0.
    const row rows[] = {
        {"int-dialing=enable\nmax-digits=12\n", " checked", "12"},
        {"int-dialing=disable\nmax-digits=12\n", "", "12"},
        {"int-dialing=enable\n", " checked", "0"},
    };
    for (const row& r : rows) {
        write_file("/var/config/international_dialing", r.file);
        std::string text = page_.run(gen_international_dialing, "international-dialing", {});
        // The closing bracket directly after r.checked makes the disabled row fail if "checked" is
        // printed there.
        expect_parts(text, {std::string("name=\"intldial\" id=\"intldial\" onclick=\"enablefld()\"") + r.checked + ">",
                            std::string("maxLength=\"4\" size=\"5\" value=\"") + r.digits + "\""});
    }
    unlink("/var/config/international_dialing");
    // With no settings file the form is left out altogether, not shown with defaults.
    EXPECT_EQ(page_.run(gen_international_dialing, "international-dialing", {}), "");
}

}  // namespace

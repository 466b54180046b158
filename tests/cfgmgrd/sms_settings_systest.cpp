// SMS users, the SMS store queries, the implicit-save period and the store clean-up through the
// configuration channel, each test with /bin/cfgmgrd in a sandbox of its own.
#include "support/cfgmgrd_daemon.h"
#include "support/cfgmgrd_test_support.h"

#include "common/password_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cfgtest;

std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// The extra request makes sure that the one before it is finished, its journal line included,
// before the file is read.
std::string journal() {
    request("get nosuch");
    return read_file("/var/config/buildrun");
}

// A key.dat image: the total, then the user indexes.
std::string key_dat(std::int32_t total, const std::vector<std::int32_t>& indexes) {
    // The numbers are written as 32-bit values in the machine's own byte order, so key_dat(2, {1,
    // 2}) is 12 bytes long. The total is not derived from the list, which lets a test state any
    // total it needs.
    std::string bytes(reinterpret_cast<const char*>(&total), sizeof total);
    for (std::int32_t index : indexes) bytes.append(reinterpret_cast<const char*>(&index), sizeof index);
    return bytes;
}

// An outbox with nothing but its message count, the number that a deletion compares with the
// store.
std::string outbox_with(std::int32_t messages) { return key_dat(messages, {}); }

struct account {
    std::string name, password, role;
};

// The rows of user-sms as name, stored password, role.
std::vector<account> accounts() {
    std::vector<account> rows;
    std::string text = read_file("/var/config/user-sms");
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // The next row starts one past the newline, so the text is expected to end each row with
        // one.
        start = end + 1;
        std::vector<std::string> fields;
        // A field counts only when the three-character separator follows it:
        // "bob^|^plain^|^Sender^|^" gives three fields, and text after the last separator is
        // ignored.
        for (std::size_t at = 0, next; (next = line.find("^|^", at)) != std::string::npos; at = next + 3) {
            fields.push_back(line.substr(at, next - at));
        }
        // A row with more or fewer fields is left out, which then shows as a wrong number of
        // accounts.
        if (fields.size() == 3) rows.push_back({fields[0], fields[1], fields[2]});
    }
    return rows;
}

TEST(SmsUsers, AddKeepsAccountsSortedWithHashedPasswordsAndNamesInCreationOrder) {
    // The factory tree as it is: the first user creates the private accounts file.
    daemon_process daemon;
    ASSERT_FALSE(fs::exists("/var/config/user-sms"));
    const std::pair<const char*, const char*> adds[] = {
        {"set sms-user bob pw-bob Sender", "SUCCESS"},
        {"set sms-user carol pw-carol Viewer", "SUCCESS"},
        {"set sms-user Alice pw-alice Sender", "SUCCESS"},  // upper case sorts first
        {"set sms-user bob other Viewer", "ERROR:User Already Exists"},
        {"set sms-user ../x pw Sender", "ERROR"},
        {"set sms-user eve pw Send^|^er", "ERROR"},
        {"set sms-user admin pw Sender", "ERROR"},
    };
    for (const auto& [sent, expected] : adds) EXPECT_EQ(request(sent), expected) << sent;

    const std::vector<account> rows = accounts();
    ASSERT_EQ(rows.size(), 3u);
    const char* names[] = {"Alice", "bob", "carol"};
    const char* passwords[] = {"pw-alice", "pw-bob", "pw-carol"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_TRUE(is_password_hash(rows[i].password)) << rows[i].name;
        EXPECT_TRUE(verify_password(rows[i].password, passwords[i])) << rows[i].name;
    }
    EXPECT_EQ(read_file("/var/config/sms-users"), "bob^|^\ncarol^|^\nAlice^|^\n");
    struct stat st {};
    ASSERT_EQ(stat("/var/config/user-sms", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::exists("/var/run/user_map_modified"));
    EXPECT_FALSE(fs::exists("/var/run/user-sms"));
    EXPECT_EQ(journal(), "") << "no journal line holds a login password";
    EXPECT_EQ(request("get sms-user x"), "/var/config/user-sms");
}

TEST(SmsUsers, TheLimitCountsTheUserListAndEditChangesOnlyTheRole) {
    daemon_process daemon;
    std::string list;
    // Twenty names fill the list, while user-sms gets a single row. A limit counted on the
    // accounts would still let zed in.
    for (int i = 0; i < 20; ++i) list += "u" + std::to_string(i) + "^|^\n";
    write_file("/var/config/sms-users", list);
    write_file("/var/config/user-sms", "bob^|^plain^|^Sender^|^\n");
    EXPECT_EQ(request("set sms-user zed pw Sender"), "MAX_USERS Reached\n");
    EXPECT_EQ(read_file("/var/config/sms-users"), list);

    // The password word has to be there but is not used: the stored "plain" stays as it is, and
    // only the role changes.
    EXPECT_EQ(request("edit sms-user bob anything Viewer"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/user-sms"), "bob^|^plain^|^Viewer^|^\n");
    EXPECT_EQ(request("edit sms-user nobody x Viewer"), "Edit Operation failed");
    EXPECT_EQ(read_file("/var/config/sms-users"), list);
}

TEST(SmsUsers, DeleteDropsTheUsersMessagesAndRenumbersLaterUsers) {
    daemon_process daemon;
    // One deletion with the store before and after it. The files are written anew for each case,
    // so the cases do not depend on one another.
    struct deletion {
        std::string name;
        std::string key_before;
        std::int32_t outbox_messages;
        std::optional<std::string> key_after;  // nothing: key.dat removed
        std::string users_after;
    };
    const std::string users = "alice^|^\nbob^|^\ncarol^|^\n";
    // In the first case bob is user 2: both entries with 2 go, the total falls from 6 to 4, and
    // carol's 3 becomes 2, which turns 1, 2, 3, 2, 0, 3 into 1, 2, 0, 2. The 0 belongs to no
    // listed user and stays. In the second case no message is left, so key.dat is removed. In the
    // third carol is last and has no messages, so nothing is renumbered.
    const deletion cases[] = {
        {"bob", key_dat(6, {1, 2, 3, 2, 0, 3}), 2, key_dat(4, {1, 2, 0, 2}), "alice^|^\ncarol^|^\n"},
        {"bob", key_dat(2, {2, 2}), 2, std::nullopt, "alice^|^\ncarol^|^\n"},
        {"carol", key_dat(2, {1, 2}), 0, key_dat(2, {1, 2}), "alice^|^\nbob^|^\n"},
    };
    for (const deletion& c : cases) {
        write_file("/var/config/sms-users", users);
        write_file("/var/config/user-sms", "alice^|^a^|^Sender^|^\nbob^|^b^|^Sender^|^\ncarol^|^c^|^Sender^|^\n");
        write_file("/var/Outbox/key.dat", c.key_before);
        write_file("/var/Outbox/" + c.name + "_outbox.dat", outbox_with(c.outbox_messages));
        ASSERT_EQ(request("del sms-user " + c.name), "SUCCESS") << c.name;
        if (c.key_after) {
            EXPECT_EQ(read_file("/var/Outbox/key.dat"), *c.key_after) << c.name;
        } else {
            EXPECT_FALSE(fs::exists("/var/Outbox/key.dat")) << c.name;
        }
        EXPECT_FALSE(fs::exists("/var/Outbox/" + c.name + "_outbox.dat"));
        EXPECT_EQ(read_file("/var/config/sms-users"), c.users_after);
        EXPECT_EQ(read_file("/var/config/user-sms").find(c.name + "^|^"), std::string::npos);
    }

    // The administrator, unknown names and an outbox that claims more than the store holds.
    write_file("/var/config/sms-users", users);
    // The store holds one message while bob's outbox claims five. Taking five away would make the
    // total negative, so the deletion is refused and must leave both the list and the store as
    // they were.
    write_file("/var/Outbox/key.dat", key_dat(1, {2}));
    write_file("/var/Outbox/bob_outbox.dat", outbox_with(5));
    for (const char* refused : {"del sms-user admin", "del sms-user dave", "del sms-user bob"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    EXPECT_EQ(read_file("/var/config/sms-users"), users);
    EXPECT_EQ(read_file("/var/Outbox/key.dat"), key_dat(1, {2}));
}

TEST(SmsSettings, StoreQueriesAndImplicitSave) {
    daemon_process daemon;
    // The first two gets answer with the path of the store and not with its content. Without
    // key.dat the count of sent messages is an error, while an inbox that is not there counts as
    // 0. A period of 0 or of letters is refused and not stored, so the get after it fails, and 05
    // keeps its leading zero.
    const std::pair<const char*, const char*> steps[] = {
        {"get sms inbox", "/var/Inbox/smsinbox.dat"},
        {"get sms sent", "/var/Outbox/key.dat"},
        {"get sms other", "ERROR"},
        {"set sms inbox", "ERROR"},
        {"get sms-count sent", "ERROR"},  // nothing ever sent
        {"get sms-count inbox", "0"},
        {"set implicit_save_period 0", "ERROR"},
        {"set implicit_save_period abc", "ERROR"},
        {"get implicit_save_period", "ERROR"},
        {"set implicit_save_period 05", "SUCCESS"},
        {"get implicit_save_period", "05"},
        {"set implicit-save status on", "SUCCESS"},
        {"get implicit-save status", "on"},
        {"get upgrade-status x", "1"},
        {"get user-id x", "ERROR"},
        {"set user-id x", ""},
    };
    for (const auto& [sent, expected] : steps) EXPECT_EQ(request(sent), expected) << sent;
    // The elapsed line was set by no request; it is written along with the settings.
    EXPECT_EQ(read_file("/var/config/implicit_save"), "hours=05\nelapsed=1\nstatus=on\n");

    // These files did not exist during the table above, which is why the sent count and the user
    // id were errors there and have values now.
    write_file("/var/Outbox/key.dat", key_dat(3, {1, 1, 0}));
    write_file("/var/run/init_address_book_upgrade", "");
    write_file("/var/run/user_id", "id=7\n");
    EXPECT_EQ(request("get sms-count sent"), "3");
    EXPECT_EQ(request("del upgrade-status x"), "0");
    EXPECT_EQ(request("get user-id x"), "7");
}

TEST(SmsSettings, CleanOutboxSendsTheClearRequestAndCleanInboxEmptiesTheInbox) {
    daemon_process daemon;
    // The test takes the place of the store's receiver. The socket has to be bound before the
    // requests, or there would be nothing to receive them.
    const int store = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(store, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/var/run/SQL_HTML_CM");
    // bind fails when the path already exists, so a leftover socket file is removed first.
    unlink(address.sun_path);
    ASSERT_EQ(bind(store, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Lets the recv that expects nothing return after 200 ms and not block the test.
    timeval wait{.tv_sec = 0, .tv_usec = 200000};
    setsockopt(store, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // The name is missing, followed by an extra word, or too long.
    for (const char* refused : {"set clean outbox x", "set clean outbox x name extra",
                                "set clean outbox x aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
    }
    char buffer[128];
    EXPECT_LT(recv(store, buffer, sizeof buffer, 0), 0) << "a refused request sends nothing";

    EXPECT_EQ(request("set clean outbox x bob_outbox"), "SUCCESS");
    const ssize_t n = recv(store, buffer, sizeof buffer, 0);
    // "clear bob_outbox" has 16 characters; the 17th byte is the terminating zero, which is sent
    // as well. A failed recv gives -1, which is turned into an empty text here and not into a huge
    // length.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), std::string("clear bob_outbox", 17));
    EXPECT_FALSE(fs::exists("/var/run/SQL_CMTEMP"));
    close(store);

    write_file("/var/Inbox/smsinbox.dat", "x");
    write_file("/var/Inbox/other", "y");
    // The inbox is emptied by a get, the outbox by a set. All files in the directory go, not only
    // the message store.
    EXPECT_EQ(request("get clean inbox x"), "SUCCESS");
    EXPECT_FALSE(fs::exists("/var/Inbox/smsinbox.dat"));
    EXPECT_FALSE(fs::exists("/var/Inbox/other"));
}

}  // namespace

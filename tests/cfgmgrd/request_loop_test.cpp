/*
 * Exercises the config request loop end to end: a request datagram is sent by a client, routed
 * through a loaded command tree to a stub handler, and the reply and the journal file are compared
 * with exact text. The fixture ties the stubs to the lines of a small semantics file by position,
 * so the two lists have to stay in step. The command tree and the globals used by the stubs live
 * outside the fixture object, so a test sets what it needs before it asks.
 */
#include "cfgmgrd/request_loop.h"

#include "cfgmgrd/journal.h"
#include "cfgmgrd/semantics_loader.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace cfgtest;

// Backs the pointer that the chosen handler returns, so it is assigned before the request is sent
// and left alone until the reply is in.
std::string chosen_reply;
std::string journal_path;
int probed_mode = -100;

// Replies with the word count and the last word, so "get echo a" gives "3:a" and shows both where
// a request was cut and how many words survived. The static string keeps the returned pointer
// alive until the next call.
const char* echo_last(const char* const* words, int count) {
    static std::string reply;
    reply = std::to_string(count) + ":" + (count > 0 ? words[count - 1] : "");
    return reply.c_str();
}
const char* long_reply(const char* const*, int) {
    static const std::string reply(2000, 'L');
    return reply.c_str();
}
const char* null_reply(const char* const*, int) { return nullptr; }
// std::stoi throws on a word that is not a number, which lets a test push an exception out of a
// handler.
const char* throwing(const char* const* words, int count) {
    return std::stoi(words[count - 1]) > 0 ? "positive" : "other";
}
const char* short_reply(const char* const*, int) { return "ok"; }
const char* chosen(const char* const*, int) { return chosen_reply.c_str(); }
const char* self_journal(const char* const*, int) {
    const char* own[] = {"set", "lan", "dns", "8.8.8.8"};
    record_running_config_at(journal_path.c_str(), own, 3);
    return "SUCCESS";
}
const char* mode_probe(const char* const*, int) {
    probed_mode = current_journal_mode();
    return "probed";
}

// The verb group on the first line makes all five verbs share one command list, so the later
// lines, written with set, answer get, del, edit and move as well. The last number is the key
// length, the count of leading words that identify a setting in the journal; 3 is journaled here,
// 1 and 0 are not.
constexpr const char* loop_semantics =
    "(set/get/del/edit/move) echo <w>, echo, 0\n"
    "set long <v>, long, 0\n"
    "set null <v>, null, 0\n"
    "set throw <v>, throw, 0\n"
    "set short <v>, short, 0\n"
    "set lan ip <v>, chosen, 3\n"
    "set lan ipx <v>, chosen, 3\n"
    "set one x <v>, chosen, 1\n"
    "set zero x <v>, chosen, 0\n"
    "set self x <v>, self, 3\n"
    "set probe <v>, probe, 0\n";

class RequestLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        entry_table_type table = entry_table();
        config_handler handlers[] = {echo_last, long_reply, null_reply, throwing, short_reply,
                                     chosen,    chosen,     chosen,     chosen,   self_journal,
                                     mode_probe};
        // Entry i serves line i of loop_semantics, so adding or moving a line there means doing
        // the same in handlers.
        for (std::size_t i = 0; i < std::size(handlers); ++i) table[i].handler = handlers[i];
        write_file(dir.path("cmsemantics.conf"), loop_semantics);
        semantics_load_result result = load_command_semantics_from(
            dir.path("cmsemantics.conf").c_str(), dir.path("lb_conf").c_str(), table);
        ASSERT_TRUE(result.reached_end);
        journal_path = dir.path("buildrun");
        fd = open_config_socket(0);
        ASSERT_GE(fd, 0);
        client = std::make_unique<loop_client>(fd);
    }
    void TearDown() override {
        client.reset();
        close(fd);
        free_command_tree();
    }

    // Sends one datagram, serves it, and returns the whole reply datagram.
    std::string exchange(std::string_view datagram) {
        // Sending first leaves the datagram queued on the socket, so serving and receiving can
        // follow in the same thread.
        client->send(datagram);
        serve_one_config_request(fd, journal_path.c_str());
        return client->receive();
    }
    std::string ask(std::string_view datagram) { return reply_text(exchange(datagram)); }

    scratch_dir dir;
    int fd = -1;
    std::unique_ptr<loop_client> client;
};

TEST_F(RequestLoopTest, RepliesAreWholeDatagramsOfTheHandlerText) {
    using namespace std::string_literals;
    // 9 + 1013 + 2 bytes make 1024, so the y is the last byte taken in; with "z" appended, byte
    // 1025 is dropped and the reply stays "4:y".
    std::string full = "get echo " + std::string(1013, 'x') + " y";  // 1024 bytes, no NUL
    // A request ends at the first newline or NUL, while tab and carriage return stay part of a
    // word. Words past the twelfth are dropped, so the 13-word request answers "12:12". The row
    // after the throwing handler shows that the loop keeps serving.
    const std::pair<std::string, std::string> cases[] = {
        {"", "ERROR"},
        {"    ", "ERROR"},
        {"nosuch word", "ERROR"},
        {"nosuch\nget echo 1", "ERROR"},
        {"get echo a\nb c", "3:a"},
        {"get echo a\0b c"s, "3:a"},
        {"get echo a\0\0\0\0"s, "3:a"},
        {"get echo a\tb", "3:a\tb"},
        {"get echo a\r", "3:a\r"},
        {full, "4:y"},
        {full + "z", "4:y"},
        {"set echo 3 4 5 6 7 8 9 10 11 12 13", "12:12"},
        {"get long", std::string(1023, 'L')},
        {"get null", "ERROR"},
        {"get throw notanumber", "ERROR"},
        {"get echo after", "3:after"},
    };
    for (const auto& [request, expected] : cases) {
        std::string reply = exchange(request);
        ASSERT_EQ(reply.size(), 1024u) << request;
        EXPECT_EQ(reply_text(reply), expected) << request;
    }
}

TEST_F(RequestLoopTest, NoStaleBytesAfterTheReply) {
    // Fills the reply with 1023 letters first, so that leftovers would show up behind the shorter
    // replies that follow.
    ASSERT_EQ(ask("get long"), std::string(1023, 'L'));
    std::string reply = exchange("get short");
    EXPECT_EQ(reply, "ok" + std::string(1022, '\0'));
    reply = exchange("get nosuch");
    EXPECT_EQ(reply, "ERROR" + std::string(1019, '\0'));
}

TEST_F(RequestLoopTest, SocketIsLoopbackOnlyAndCloseOnExec) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(RequestLoopTest, NoTreeAnswersErrorToEverything) {
    // TearDown calls this again, so freeing has to work with no tree loaded.
    free_command_tree();
    for (const char* request : {"get echo 1", "set short x", ""}) {
        std::string reply = exchange(request);
        EXPECT_EQ(reply, "ERROR" + std::string(1019, '\0')) << request;
    }
}

class LoopJournalTest : public RequestLoopTest {
protected:
    void SetUp() override {
        // Has to come first because the base SetUp assigns journal_path.
        RequestLoopTest::SetUp();
        write_file(journal_path, "set a 1\n");
    }
    // Requests are served in order and journaled after their reply.
    std::string journal() { return read_file(journal_path); }
};

TEST_F(LoopJournalTest, OnlyPrefixesOfSuccessAreJournaled) {
    // A reply counts as success when it is a prefix of "SUCCESS", which includes the empty reply;
    // one extra character or a different case is enough to keep the request out of the journal.
    const std::pair<const char*, bool> cases[] = {
        {"SUCCESS", true}, {"SUC", true},     {"", true},       {"SUCCESS.", false},
        {"success", false}, {"ERROR", false}, {" ", false},      {"ERROR:lan", false},
    };
    for (const auto& [reply, journaled] : cases) {
        write_file(journal_path, "set a 1\n");
        chosen_reply = reply;
        ASSERT_EQ(ask("set lan ip 10.0.0.1"), reply);
        EXPECT_EQ(journal(), journaled ? "set a 1\nset lan ip 10.0.0.1\n" : "set a 1\n")
            << '"' << reply << '"';
    }
}

TEST_F(LoopJournalTest, GetShortKeysAndOtherVerbsAreNotJournaled) {
    chosen_reply = "SUCCESS";
    for (const char* request : {"get lan ip 10.0.0.1", "g lan ip 1", "set one x 1", "set zero x 1",
                                "move lan ip 1", "set lan ip 1\r", "set long x"}) {
        ask(request);
        EXPECT_EQ(journal(), "set a 1\n") << request;
    }
}

TEST_F(LoopJournalTest, SettingKeepsItsPlaceUntilDeleted) {
    chosen_reply = "SUCCESS";
    // The steps build on each other. The key is compared by whole words, so "lan ip" never touches
    // "lan ipx". A set or edit of a known key rewrites its line in place, always as set; after the
    // del, the same key is appended at the end. In the last step, only the text before the newline
    // is served.
    const std::pair<const char*, const char*> steps[] = {
        {"set lan ip 10.0.0.1", "set a 1\nset lan ip 10.0.0.1\n"},
        {"set lan ipx 9", "set a 1\nset lan ip 10.0.0.1\nset lan ipx 9\n"},
        {"set lan ip 10.0.0.2", "set a 1\nset lan ip 10.0.0.2\nset lan ipx 9\n"},
        {"edit lan ip 10.0.0.3", "set a 1\nset lan ip 10.0.0.3\nset lan ipx 9\n"},
        {"del lan ip", "set a 1\nset lan ipx 9\n"},
        {"move lan ipx 1", "set a 1\nset lan ipx 9\n"},
        {"set lan ip a\nset lan ipx b", "set a 1\nset lan ipx 9\nset lan ip a\n"},
    };
    for (const auto& [request, expected] : steps) {
        ask(request);
        EXPECT_EQ(journal(), expected) << request;
    }
}

TEST_F(LoopJournalTest, HandlerJournalsItsOwnLineFirst) {
    ask("set self x 1");
    EXPECT_EQ(journal(), "set a 1\nset lan dns 8.8.8.8\nset self x 1\n");
}

TEST_F(LoopJournalTest, MissingJournalIsNotCreated) {
    std::filesystem::remove(journal_path);
    chosen_reply = "SUCCESS";
    EXPECT_EQ(ask("set lan ip 1"), "SUCCESS");
    EXPECT_FALSE(std::filesystem::exists(journal_path));
}

TEST_F(RequestLoopTest, HandlerSeesTheModeOfItsOwnRequest) {
    // The repeated del and the closing move and get show that the mode is set anew for each
    // request and does not linger from the one before.
    const std::pair<const char*, int> cases[] = {
        {"del probe", journal_mode_delete}, {"set probe", journal_mode_set},
        {"edit probe", journal_mode_edit},  {"del probe", journal_mode_delete},
        {"move probe", journal_mode_none},  {"get probe", journal_mode_none},
    };
    for (const auto& [request, mode] : cases) {
        ASSERT_EQ(ask(request), "probed") << request;
        EXPECT_EQ(probed_mode, mode) << request;
    }
}

}  // namespace

// The session file, the account checks, the start page and the login notice, on temporary
// files.
#include "common/cgi_common_api/web_session.h"
#include "common/password_hash.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string records_of(const std::vector<session_record>& records) {
    std::string text;
    for (const auto& r : records) text += r.user + "@" + r.address + "#" + std::to_string(r.id) + " ";
    return text;
}

// A session file holding users u1..un from 10.0.0.1..n with ids 1..n.
std::string write_sessions(const scratch_dir& dir, int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
        session_bytes b = encode_session({"10.0.0." + std::to_string(i), "u" + std::to_string(i), i, 0});
        bytes.append(b.data(), b.size());
    }
    return dir.write("sessions", bytes);
}

TEST(WebSession, RecordLayout) {
    // The id has four different bytes, so a swapped or shortened field would show. It is read back
    // with memcpy in host byte order, so the test pins the layout of the machine it runs on, not a
    // fixed byte order.
    session_bytes bytes = encode_session({"192.168.1.5", "alice", 0x01020304, 7});
    // The length 12 takes in the 11 characters of the address and its NUL; without an explicit
    // length, the string built from the literal would stop at that NUL.
    EXPECT_EQ(std::string(bytes.data(), 12), std::string("192.168.1.5\0", 12));
    EXPECT_EQ(std::string(bytes.data() + 50, 6), std::string("alice\0", 6));
    std::int32_t id;
    std::memcpy(&id, bytes.data() + 100, 4);
    EXPECT_EQ(id, 0x01020304);
    std::int16_t value;
    std::memcpy(&value, bytes.data() + 104, 2);
    EXPECT_EQ(value, 7);
    // The fields end at byte 106 and the record at 108, so the last two bytes are filler that has
    // to be written as zero.
    EXPECT_EQ(bytes[106], '\0');
    EXPECT_EQ(bytes[107], '\0');
    session_record back = decode_session(bytes);
    EXPECT_EQ(back.address, "192.168.1.5");
    EXPECT_EQ(back.user, "alice");
    // A 50-byte name is cut so that its field keeps a NUL.
    session_record long_name = decode_session(encode_session({"a", std::string(60, 'n'), 1, 0}));
    EXPECT_EQ(long_name.user, std::string(49, 'n'));
}

// Users u<from>..u<to> as records_of shows them.
std::string users(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "u" + std::to_string(i) + "@10.0.0." + std::to_string(i) + "#" + std::to_string(i) + " ";
    return text;
}

TEST(WebSession, OpeningSessions) {
    struct test_case {
        int existing;  // records u1..un before the login
        std::string user;
        int result;
        std::string after;
        std::string displaced;
    };
    const std::string fresh_bob = "bob@9.9.9.9#99 ";
    // Twenty records is the limit: 19 still takes bob, 20 refuses him. A user who already has a
    // record is replaced in place even when the file is full. The administrator gets in at 20 by
    // taking over the first record, yet the result is still session_full, so a caller must look at
    // the displaced record to tell this from a refusal.
    const test_case cases[] = {
        {2, "bob", session_appended, users(1, 2) + fresh_bob, ""},
        {3, "u2", session_replaced, users(1, 1) + "u2@9.9.9.9#99 " + users(3, 3), users(2, 2)},
        {19, "bob", session_appended, users(1, 19) + fresh_bob, ""},
        {20, "bob", session_full, users(1, 20), ""},
        {20, "admin", session_full, "admin@9.9.9.9#99 " + users(2, 20), users(1, 1)},
        {20, "u20", session_replaced, users(1, 19) + "u20@9.9.9.9#99 ", users(20, 20)},
    };
    for (const test_case& c : cases) {
        scratch_dir dir;
        std::string path = write_sessions(dir, c.existing);
        session_record displaced;
        EXPECT_EQ(update_session_file_user(path, "9.9.9.9", c.user, 0, 99, displaced), c.result) << c.user;
        EXPECT_EQ(records_of(read_sessions(path)), c.after) << c.existing << " " << c.user;
        // An untouched displaced record has an empty user, but records_of would still print its
        // "@" and "#", hence the separate check.
        EXPECT_EQ(displaced.user.empty() ? "" : records_of({displaced}), c.displaced) << c.user;
    }
}

TEST(WebSession, MissingFileWritesNothingAndCutTailIsOverwritten) {
    scratch_dir dir;
    session_record displaced;
    EXPECT_EQ(update_session_file_user(dir.path("none"), "1.1.1.1", "bob", 0, 5, displaced), session_no_file);
    EXPECT_TRUE(dir.entries().empty());

    std::string path = write_sessions(dir, 1);
    {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(fd, "junk", 4), 4);
        close(fd);
    }
    EXPECT_EQ(update_session_file_user(path, "1.1.1.1", "bob", 0, 5, displaced), session_appended);
    struct stat info;
    stat(path.c_str(), &info);
    // The four junk bytes leave the file at 112 bytes. The new record starts at 108, over the
    // junk, which gives 216; appending at the real end would give 220 and put bob's record off the
    // 108-byte grid.
    EXPECT_EQ(info.st_size, 2 * 108);
    EXPECT_EQ(records_of(read_sessions(path)), "u1@10.0.0.1#1 bob@1.1.1.1#5 ");
}

TEST(WebSession, LiveSessionNeedsItsIdAndAddress) {
    scratch_dir dir;
    std::string path = write_sessions(dir, 3);
    EXPECT_EQ(find_live_session(path, 2, "10.0.0.2")->user, "u2");
    EXPECT_FALSE(find_live_session(path, 2, "10.0.0.3"));
    EXPECT_FALSE(find_live_session(path, 4, "10.0.0.2"));
    EXPECT_FALSE(find_live_session(dir.path("none"), 2, "10.0.0.2"));
    // A record with id 0 never makes a session.
    session_record displaced;
    update_session_file_user(path, "10.0.0.9", "zero", 0, 0, displaced);
    EXPECT_FALSE(find_live_session(path, 0, "10.0.0.9"));
    // Nor does a client without an address, whatever a record holds.
    update_session_file_user(path, "", "blank", 0, 5, displaced);
    EXPECT_FALSE(find_live_session(path, 5, ""));

    EXPECT_EQ(get_username_for_userid(path, 3), "u3");
    EXPECT_FALSE(get_username_for_userid(path, 7));
    EXPECT_FALSE(get_username_for_userid(path, -1));
    EXPECT_EQ(get_logged_user_ip(path), "10.0.0.1;10.0.0.2;10.0.0.3;10.0.0.9;");

    ASSERT_TRUE(empty_file_user(path, 2));
    EXPECT_EQ(records_of(read_sessions(path)), "u1@10.0.0.1#1 u3@10.0.0.3#3 zero@10.0.0.9#0 blank@#5 ");
}

TEST(WebSession, AdministratorPassword) {
    struct test_case {
        std::string file;
        std::string user;
        std::string password;
        int result;
    };
    const std::string hashed = "admin:" + hash_password("P4ss") + ":\n";
    // The comparison is exact: another case, a shorter password or one with the closing colon
    // fails. Bob is refused even with the password on his line, and an empty stored password does
    // not let an empty one in.
    const test_case cases[] = {
        {"admin:P4ss:\n", "admin", "P4ss", 1}, {"admin:P4ss:\n", "admin", "p4ss", 0},
        {"admin:P4ss:\n", "Admin", "P4ss", 0}, {"admin:P4ss:\n", "adm", "P4ss", 0},
        {"admin:P4ss:\n", "admin", "P4ss:", 0}, {"admin:P4ss:\n", "admin", "", 0},
        {"admin:P4ss:\nbob:x:\n", "bob", "x", 0}, {"adminP4ss\n", "admin", "P4ss", 0},
        {hashed, "admin", "P4ss", 1},          {hashed, "admin", "P4s", 0},
        {"admin::\n", "admin", "", 0},
    };
    for (const test_case& c : cases) {
        scratch_dir dir;
        EXPECT_EQ(authenticate_user(c.user, c.password, dir.write("password", c.file)), c.result)
            << c.file << " " << c.user << "/" << c.password;
    }
    scratch_dir dir;
    EXPECT_EQ(authenticate_user("admin", "P4ss", dir.path("none")), 0);
}

TEST(WebSession, SmsUserLevels) {
    // Hashed and clear passwords are mixed, and the role gives the level: Sender 1, Viewer 2. The
    // order of the rows matters, since carl's first row is passed over while the empty line ends
    // the search before dora.
    const std::string users = "Ann^|^" + hash_password("a1") +
                              "^|^Sender^|^\n"
                              "admin^|^x^|^Sender^|^\n"
                              "bob^|^b2^|^Viewer^|^\n"
                              "carl^|^c3^|^\n"
                              "carl^|^c3^|^Sender^|^\n"
                              "\n"
                              "dora^|^d4^|^Sender^|^\n";
    struct test_case {
        std::string user;
        std::string password;
        int level;
    };
    const test_case cases[] = {
        {"Ann", "a1", 1},  {"Ann", "a2", 0},  {"ann", "a1", 0}, {"bob", "b2", 2}, {"bob", "b", 0},
        {"carl", "c3", 1},  // the row without a role is skipped
        {"dora", "d4", 0},  // behind the empty line
        {"admin", "x", 0},  // never an SMS user
    };
    scratch_dir dir;
    std::string path = dir.write("user-sms", users);
    for (const test_case& c : cases)
        EXPECT_EQ(configured_user_level(c.user, c.password, path), c.level) << c.user << "/" << c.password;
    EXPECT_EQ(configured_user_level("Ann", "a1", dir.path("none")), 0);
}

TEST(WebSession, StartPageAddressLine) {
    const std::string page =
        "<html>\n<meta http-equiv=\"refresh\" content=\"0; url=login.html\">\nurl=old.html\n</html>\n";
    struct test_case {
        std::string target;
        std::string result;
    };
    // The refresh line is rewritten for each target. The line url=old.html stays for plain
    // home.html, but is rewritten too for home.html?3001 and login.html.
    const test_case cases[] = {
        {"home.html", "<html>\nurl=\"home.html\"\nurl=old.html\n</html>\n"},
        {"home.html?3001", "<html>\nurl=\"home.html?3001\"\nurl=\"home.html?3001\"\n</html>\n"},
        {"login.html", "<html>\nurl=\"login.html\"\nurl=\"login.html\"\n</html>\n"},
    };
    for (const test_case& c : cases) {
        scratch_dir dir;
        std::string path = dir.write("index.html", page);
        EXPECT_EQ(replace_url_in_index_html(c.target, path), 0);
        EXPECT_EQ(scratch_dir::read(path), c.result) << c.target;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"index.html"});
    }
    scratch_dir dir;
    EXPECT_EQ(replace_url_in_index_html("home.html", dir.path("none")), -1);
}

TEST(WebSession, LoginNoticeReachesAReaderAndIsLostWithoutOne) {
    scratch_dir dir;
    std::string fifo = dir.path("FIFO");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    update_fifo_file(3001, 1, fifo);  // no reader: returns at once
    // Non-blocking, since opening a FIFO for reading would otherwise wait for a writer.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    update_fifo_file(3001, 1, fifo);
    update_fifo_file(42, 2, fifo);
    char notice[256] = {};
    // Two notices of 128 bytes fill the buffer. Had the notice of the first call been kept, a
    // second "login 3001" would stand where the logout is expected.
    ASSERT_EQ(read(reader, notice, sizeof notice), 256);
    close(reader);
    EXPECT_EQ(std::string(notice, 128), "login 3001" + std::string(118, '\0'));
    EXPECT_EQ(std::string(notice + 128, 128), "logout 42" + std::string(119, '\0'));
}

}  // namespace

/*
 * Checks the helpers for stored records, separated text, outbox file names and datagram sockets.
 * Record files are built from a length field and a body that are given separately, so a length can
 * disagree with its body. The splitter and the record counter are driven to the point where they
 * stop, and the path and socket helpers are given names they must refuse.
 */
#include "common/byte_codec.h"
#include "common/length_prefixed_records.h"
#include "common/outbox_path.h"
#include "common/text_split.h"
#include "common/unix_dgram.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The length is written as given and not taken from the body, which allows cut-short, zero and
// negative records.
std::string record(int32_t length, const std::string& body) {
    std::string out;
    append_int32(out, length);
    return out + body;
}

// Records of lengths 1 to 13 in turn: their length fields fall at every offset of the file's
// read blocks.
std::string varied_records(int count) {
    std::string out;
    // Thirteen records take 13 * 4 + 91 = 143 bytes, an odd number, so successive turns start at
    // shifting places within a block of even size.
    for (int i = 0; i < count; ++i) out += record(1 + i % 13, std::string(std::size_t(1 + i % 13), 'v'));
    return out;
}

// A zero or negative length ends the count even with a good record behind it: lengths 3, 0, 1
// count as 1.
TEST(LengthPrefixedRecordsTest, CountsUntilTheEndOrAnUnusableLength) {
    const std::pair<std::string, int> rows[] = {
        {"", 0},
        {record(3, "abc") + record(1, "d"), 2},
        {record(3, "abc") + record(10, "cut"), 2},      // a cut-short last record counts
        {record(3, "abc") + std::string("\x01\x00", 2), 1},  // a length field cut short ends it
        {record(3, "abc") + record(0, "") + record(1, "x"), 1},
        {record(3, "abc") + record(-7, "") + record(1, "x"), 1},
        {varied_records(3000), 3000},
        {record(20000, std::string(20000, 'b')) + record(1, "x"), 2},  // a body longer than a read block
    };
    scratch_dir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(count_length_prefixed_records(dir.write("inbox", rows[i].first)), rows[i].second) << "row " << i;
    EXPECT_EQ(count_length_prefixed_records(dir.path("missing")), 0);
}

// The separator is matched as a whole string, and text after the last one is not returned: "a^|^b"
// gives "a" alone. An empty separator yields no field.
TEST(CgiCustomStrtokTest, FieldsMustBeEndedByTheSeparator) {
    struct row {
        std::string text;
        const char* separator;
        std::vector<std::string> fields;  // returned before the first null
    };
    const row rows[] = {
        {"a^|^^|^b^|^", "^|^", {"a", "", "b"}},
        {"a^|^b", "^|^", {"a"}},
        {"^|^a^|^", "^|^", {"", "a"}},
        {"a]|[b]|[", "]|[", {"a", "b"}},
        {"no separator", "^|^", {}},
        {"a^|^", "", {}},
        {"", "^|^", {}},
    };
    for (const row& r : rows) {
        // The splitter takes writable text and goes on from it when passed null, so the copy has
        // to live until the last call of the row.
        std::string text = r.text;
        std::vector<std::string> fields;
        for (char* f = cgi_custom_strtok(text.data(), r.separator); f != nullptr;
             f = cgi_custom_strtok(nullptr, r.separator))
            fields.emplace_back(f);
        EXPECT_EQ(fields, r.fields) << r.text;
        EXPECT_EQ(cgi_custom_strtok(nullptr, r.separator), nullptr) << r.text;
    }
}

// A dot inside a name is fine; a leading dot, a slash or an empty name gives an empty path.
TEST(UserOutboxPathTest, RefusesNamesThatLeaveTheOutboxDirectory) {
    EXPECT_EQ(user_outbox_path("alice"), "/var/Outbox/alice_outbox.dat");
    EXPECT_EQ(user_outbox_path("a.b"), "/var/Outbox/a.b_outbox.dat");
    for (const char* bad : {"", "../etc/x", "a/b", ".hidden", ".."}) EXPECT_EQ(user_outbox_path(bad), "") << bad;
}

TEST(BindUnixDgramTest, BindsOverAStaleFileAndRefusesTooLongPaths) {
    scratch_dir dir;
    // An existing file would make a plain bind fail with "address in use", so it has to be removed
    // first.
    std::string path = dir.write("sock", "stale");
    int fd = bind_unix_dgram(path);
    ASSERT_GE(fd, 0);

    int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strcpy(to.sun_path, path.c_str());
    ASSERT_EQ(sendto(sender, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    char buffer[16] = {};
    EXPECT_EQ(recv(fd, buffer, sizeof buffer, 0), 5);
    EXPECT_STREQ(buffer, "hello");
    close(sender);
    close(fd);

    // The longest path the address holds binds; one character more is refused.
    std::string longest = dir.path("");
    // Pads the name until the whole path, directory included, has exactly unix_socket_path_max
    // characters.
    longest += std::string(unix_socket_path_max - longest.size(), 'p');
    fd = bind_unix_dgram(longest);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(bind_unix_dgram(longest + "p"), -1);
    // On Linux an empty sun_path does not name a file, so no socket file could come of it.
    EXPECT_EQ(bind_unix_dgram(""), -1);
}

}  // namespace

/*
 * Encodes records in the outbox layout, starts the database program and talks to it over its two
 * unix sockets. A test starts the process first, since that returns once both sockets exist, and
 * then sends requests through a client. A page comes back in two steps: a short datagram gives a
 * total and a file path, and the records are then read from that file, which is removed. Waiting
 * is done by polling with a limit, so a program that never reacts gives a false result instead of
 * a hang.
 */
#include "tests/smshubd/msgstore/support/msgstore_support.h"

#include "common/byte_codec.h"
#include "tests/support/polling.h"

#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace store_test {

namespace {

// The length goes in front as an int32 and no NUL follows, so "hi" takes six bytes and an empty
// string four.
void append_counted(std::string& out, std::string_view bytes) {
    append_int32(out, static_cast<std::int32_t>(bytes.size()));
    out += bytes;
}

bool poll_until(const std::function<bool()>& condition) { return polling::wait_until(condition, 10); }

// A missing path gives false because stat fails, and an ordinary file at the path does not count
// either.
bool is_socket(const char* path) {
    struct stat info{};
    return stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

std::string encode_record(const outbox_record& record) {
    std::string out;
    append_counted(out, record.recipients);
    append_int32(out, record.slave);
    append_int32(out, record.api_id);
    append_counted(out, record.text);
    append_counted(out, record.user);
    return out;
}

void write_record(const std::string& path, const outbox_record& record) { write_file(path, encode_record(record)); }

std::vector<std::int32_t> int32_fields(const std::string& path) {
    std::string bytes = read_file(path);
    std::vector<std::int32_t> fields;
    // One to three bytes left over at the end are ignored: a 10-byte file gives two fields.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) fields.push_back(load_int32(bytes.data() + at));
    return fields;
}

bool wait_gone(const std::string& path) {
    return poll_until([&] { return !exists(path); });
}

bool client::send(const std::string& to, std::string_view text) {
    std::string datagram(text);
    datagram.push_back('\0');
    return socket_.send_to(to, datagram);
}

std::optional<view> display(client& from, std::string_view user, int first) {
    if (!from.send("/var/run/SQL_HTML_CM", "display " + std::string(user) + " " + std::to_string(first))) {
        return std::nullopt;
    }
    std::optional<std::string> answer = from.receive();
    // An answer without its closing NUL, or longer than 100 bytes, counts as no answer.
    if (!answer || answer->size() > 100 || !answer->ends_with('\0')) return std::nullopt;
    // The NUL is cut off first; the stream does not treat it as white space, so it would become
    // part of the page path.
    std::istringstream words(answer->substr(0, answer->size() - 1));
    view v;
    if (!(words >> v.total >> v.page_path)) return std::nullopt;
    std::string bytes = read_file(v.page_path);
    unlink(v.page_path.c_str());
    // Each record is an int32 length and that many bytes: with lengths 5 and 3 the records start
    // at 0 and 9 and the loop ends at 16. A length past the end of the file gives a shortened last
    // record, since substr stops at the end.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        std::size_t length = static_cast<std::size_t>(load_int32(bytes.data() + at));
        v.records.push_back(bytes.substr(at + 4, length));
        at += 4 + length;
    }
    return v;
}

std::string without_date(const std::string& record) {
    // Takes the "^|^" separator away along with the field, and matches at the end of the record,
    // so a date further forward stays. "x^|^08/03/05:07:04:09" becomes "x".
    static const std::regex date_time(R"(\^\|\^\d\d/\d\d/\d\d:\d\d:\d\d:\d\d$)");
    return std::regex_replace(record, date_time, "");
}

bool msgstore_process::start() {
    // Socket files left by an earlier run would satisfy the poll below before the new process has
    // bound its own.
    unlink("/var/run/SQL_SMS");
    unlink("/var/run/SQL_HTML_CM");
    return child_.start(test_child::launch("/bin/msgstore")) &&
           poll_until([] { return is_socket("/var/run/SQL_SMS") && is_socket("/var/run/SQL_HTML_CM"); });
}

}  // namespace store_test

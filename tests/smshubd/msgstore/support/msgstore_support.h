// Helpers of the outbox database's tests: outbox records, the database's files, clients on its
// sockets, and the program as a process inside the sandbox.
#pragma once

#include "smshubd/msgstore/outbox_record.h"
#include "tests/support/child_process.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace store_test {

// The bytes of an outbox record, as the SMS server writes them.
std::string encode_record(const outbox_record& record);

// A record file at the path.
void write_record(const std::string& path, const outbox_record& record);

using file_text::exists;
using file_text::read_file;
using file_text::write_file;

// The int32 fields of a file of host-order integers.
std::vector<std::int32_t> int32_fields(const std::string& path);

// Polls every 10 ms until the path is gone (true) or 10 s have passed.
bool wait_gone(const std::string& path);

// A unix datagram socket bound at a path, as the database's callers bind theirs.
class client {
public:
    explicit client(std::string path) : socket_(std::move(path)) {}

    bool ok() const { return socket_.ok(); }
    // The text with its NUL to the socket at the path.
    bool send(const std::string& to, std::string_view text);
    // One datagram, or nothing after the time-out (seconds).
    std::optional<std::string> receive(double timeout_seconds = 5) { return socket_.receive(timeout_seconds); }

private:
    test_net::datagram_socket socket_;
};

// One page of an outbox view, as the page renderer receives it.
struct view {
    int total = -1;
    std::string page_path;
    std::vector<std::string> records;
};

// Asks for the page from the client (bound at "/var/run/SQL_HTML_CMTEMP"), reads the page
// file and removes it; nothing when no well-formed answer came.
std::optional<view> display(client& from, std::string_view user, int first);

// The record without its date and time field when that field has the form "yy/mm/dd:hh:mm:ss",
// else the record unchanged.
std::string without_date(const std::string& record);

// /bin/msgstore started as a child of the test; stopped at destruction.
class msgstore_process {
public:
    // Starts the program and waits until both of its sockets are bound.
    bool start();
    void stop() { child_.stop(); }
    test_child::child_process& child() { return child_; }

private:
    test_child::child_process child_;
};

}  // namespace store_test

// Helpers of the modem worker's tests inside the sandbox: files, the worker as a process, and a
// listener standing in for the SMS server's record port.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace worker_test {

using file_text::exists;
using file_text::read_file;
using file_text::write_file;

// Polls the condition every 10 ms until it holds or the time-out (real seconds) passes.
inline bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 20) {
    return polling::wait_until(condition, timeout_seconds);
}

// A job file: the text NUL-padded to 160 bytes, then each number NUL-padded to 50 bytes.
std::string job_file(std::string_view text, const std::vector<std::string>& numbers);

// The 100-byte datagram the SMS server sends to the worker on port 20202.
void send_command(std::string_view text);

// A UDP socket bound to 127.0.0.1:port that keeps every datagram it receives.
class udp_sink {
public:
    explicit udp_sink(int port) : socket_(port) {}

    bool ok() const { return socket_.ok(); }
    // Every datagram received so far, in order.
    const std::vector<std::string>& received();
    // Waits until a datagram (from index from on) satisfies the predicate; its index or -1.
    int wait_for(const std::function<bool(const std::string&)>& predicate, std::size_t from = 0,
                 double timeout_seconds = 20);

private:
    test_net::datagram_socket socket_;
    std::vector<std::string> datagrams_;
};

// The text of a 210-byte record up to its first NUL.
std::string record_text(const std::string& record);
// Whether the datagram is a record beginning with this text.
std::function<bool(const std::string&)> record_starting(std::string text);

// The records of "/var/Inbox/smsinbox.dat" (or another such file), head first.
std::vector<std::string> length_prefixed_texts(const std::string& path);

// /bin/modemio /dev/ttyS0 started as a child of the test, its stderr in /var/tmp/modemio.stderr.
class worker_process {
public:
    // time_scale, when given, replaces the test's time scale for the worker alone.
    void start(const std::string& device = "/dev/ttyS0", const std::string& time_scale = {});
    void kill_now() { child_.kill_now(); }
    void stop() { child_.stop(); }
    pid_t pid() const { return child_.pid(); }

private:
    test_child::child_process child_;
};

}  // namespace worker_test

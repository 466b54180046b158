// Helpers of the SMS server's tests inside the sandbox: files, listeners on the server's peer
// ports, the stand-ins' records, and the daemon as a process.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"
#include "tests/support/process_view.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hub {

using file_text::exists;
using file_text::read_file;
using file_text::write_file;

// Polls the condition every 10 ms until it holds or the time-out (real seconds) passes.
inline bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 10) {
    return polling::wait_until(condition, timeout_seconds);
}

// The lines of a stand-in record, /var/standin/<name>.<kind> (none when missing).
std::vector<std::string> standin_lines(const std::string& name, const std::string& kind);

// The datagrams a stand-in recorded, byte for byte.
std::vector<std::string> standin_datagrams(const std::string& name);

// The 100-byte datagram the server sends to the worker for a text.
std::string worker_datagram(std::string_view text);

// A UDP socket bound to 127.0.0.1:port (0: an ephemeral port), and a unix datagram socket
// bound at a path.
using udp_listener = test_net::datagram_socket;
using unix_listener = test_net::datagram_socket;

// /bin/smshubd started as a child of the test, its stderr in /var/tmp/smshubd.stderr.
class daemon_process {
public:
    // Starts the daemon and waits until its command channel answers.
    bool start();
    // Starts it without waiting.
    void launch();
    // Waits for its end: the exit status, or nothing after the time-out.
    std::optional<int> wait_exit(double timeout_seconds) { return child_.wait_exit(timeout_seconds); }
    void stop() { child_.stop(); }

    pid_t pid() const { return child_.pid(); }
    std::string stderr_text() const;

private:
    test_child::child_process child_;
};

// One request on the command channel with a time-out; nothing when no reply came.
std::optional<std::string> command(std::string_view text, double timeout_seconds = 5);

// Whether a process of this pid exists (a zombie counts as not running).
using process_view::running;

// The worker pid in "/var/run/modemio_pid_file", or -1.
pid_t worker_pid_from_file();

}  // namespace hub

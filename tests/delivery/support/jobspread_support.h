// Helpers of the load balancer's tests: fixture files, a slave unit's send API played on
// 127.0.0.1, the SMS server's load-balancer channel played by the test, and the program as a
// child process.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"
#include "tests/support/scratch_dir.h"
#include "tests/delivery/support/delivery_peers.h"

#include "delivery/jobspread/balancer_state.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace lbtest {

using file_text::exists;
using file_text::read_file;
using file_text::write_file;
inline bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 10) {
    return polling::wait_until(condition, timeout_seconds);
}

// A fresh directory for the balancer's files, with its "jobs" and "Jobs" subdirectories.
class balancer_dir : public scratch_dir {
public:
    balancer_dir();
    std::string operator/(const std::string& name) const { return path(name); }
    // The balancer's paths all inside this directory (job files in its "jobs" subdirectory).
    jobspread::lb_paths paths() const;
};

// A job file: the 160-byte text field, then one 50-byte field per number.
std::string job_bytes(std::string_view text, const std::vector<std::string>& numbers);

// A slave's send API on 127.0.0.1 (an ephemeral port): takes connections one at a time, reads
// the request line, records it and answers with the set answer (no answer when it is empty:
// it closes the connection).
class slave_peer {
public:
    explicit slave_peer(std::string answer);

    int port() const { return peer_.port(); }
    std::vector<std::string> requests() { return peer_.records(); }
    void set_answer(std::string answer);
    // Keeps each connection open this long (real seconds) before it answers.
    void set_delay(double seconds);

private:
    void serve(int client, delivery_test::tcp_peer& peer);
    std::mutex mutex_;
    std::string answer_;
    double delay_ = 0;
    delivery_test::tcp_peer peer_;  // last: its thread ends before the settings go
};

// A port on 127.0.0.1 where nothing listens, held for the rest of the test process.
int closed_port();

// UDP 127.0.0.1:port held by the test.
class udp_server {
public:
    explicit udp_server(int port) : socket_(port) {}
    bool ok() const { return socket_.ok(); }

    // The next datagram's text and its source port, or nothing after the time-out.
    std::optional<std::string> receive(double timeout_seconds);
    // Answers the last datagram's source from a fresh socket.
    void answer(std::string_view bytes);

private:
    test_net::datagram_socket socket_;
    int last_port_ = 0;
};

// /bin/jobspread as a child, its standard error (its syslog copy) in a file.
class program {
public:
    void start();
    std::optional<int> wait_exit(double timeout_seconds) { return child_.wait_exit(timeout_seconds); }
    void signal(int sig) { child_.signal(sig); }
    std::string stderr_text() const;
    pid_t pid() const { return child_.pid(); }

private:
    test_child::child_process child_;
};

}  // namespace lbtest

namespace lbtest {

// The local port of a UDP socket the process holds (its fresh request socket), or 0.
int udp_port_of(pid_t pid);

}  // namespace lbtest

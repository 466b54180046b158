// Test peers on 127.0.0.1 for the delivery programs: a receive-API server (HTTP or TCP form)
// and an SMTP server, each on an ephemeral port in a thread of the test, plus a helper that
// runs a built program with its standard error kept in a file.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace delivery_test {

// A TCP server on 127.0.0.1 that hands every connection to the handler, one at a time.
class tcp_peer {
public:
    using handler = std::function<void(int fd, tcp_peer& peer)>;
    explicit tcp_peer(handler h);
    ~tcp_peer();
    tcp_peer(const tcp_peer&) = delete;
    tcp_peer& operator=(const tcp_peer&) = delete;

    int port() const { return port_; }
    // What the handler recorded, one entry per exchange.
    std::vector<std::string> records();
    void record(std::string text);
    // Waits until at least count records exist.
    bool wait_records(std::size_t count, double seconds = 10);

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> records_;
    std::thread thread_;
};

// Reads a header block (to the empty line) and then body_length(headers) more bytes.
std::string read_request(int fd, const std::function<std::size_t(std::string_view headers)>& body_length);
// The number after "<name>: " in the headers, or 0.
std::size_t header_number(std::string_view headers, std::string_view name);
void send_text(int fd, std::string_view text);

// Receive-API servers: HTTP answering the status line, TCP answering the text, each after the
// delay (real seconds: a slow server); each records the whole request. A silent server reads
// the request and never answers; a closing one reads it and closes without a byte of answer.
tcp_peer::handler http_server(std::string status_line, double delay = 0);
tcp_peer::handler tcp_server(std::string answer, double delay = 0);
tcp_peer::handler silent_server();
tcp_peer::handler closing_server();

// A port on 127.0.0.1 whose listener never accepts and whose queue is full: a connection
// attempt to it is never answered, as with a peer that drops them. Held for the rest of the test
// process.
int unanswered_port();

// An SMTP server that records every command line and the message, answering with the script's
// answers (the greeting first, then one per command; "354" then "250" for data). Its faults: a
// server that never greets (an empty greeting), one that closes without answering the command
// beginning with close_at, and a slow one that waits before every answer.
struct smtp_script {
    std::string greeting = "220 mail ready\r\n";
    std::string close_at;        // empty: never
    double answer_delay = 0;     // real seconds before each answer
};
tcp_peer::handler smtp_server(smtp_script script = {});

// A started program, its standard error in a file.
class program {
public:
    program(const std::string& path, const std::vector<std::string>& args = {});
    ~program();
    program(const program&) = delete;
    program& operator=(const program&) = delete;
    pid_t pid() const { return child_.pid(); }
    std::optional<int> wait_exit(double seconds = 10) { return child_.wait_exit(seconds); }
    std::string stderr_text() const;
    bool running() { return child_.running(); }

private:
    std::string stderr_path_;
    test_child::child_process child_;
};

// Polls the condition every 20 ms until it holds or the time-out (real seconds) passes.
inline bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 10) {
    return polling::wait_until(condition, timeout_seconds, std::chrono::milliseconds(20));
}
using file_text::read_file;
using file_text::write_file;

}  // namespace delivery_test

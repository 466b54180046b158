// Helpers of the modem programs' tests inside the sandbox: files, the programs as children,
// an inetd stand-in that hands a TCP connection to the relay, an SMS server stand-in, a syslog
// listener and a pppd stand-in.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/datagram_socket.h"
#include "tests/support/file_text.h"
#include "tests/support/polling.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace modem_test {

using file_text::read_file;
using file_text::write_file;

// Polls the condition every 5 ms until it holds or the time-out (real seconds) passes.
inline bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 10) {
    return polling::wait_until(condition, timeout_seconds, std::chrono::milliseconds(5));
}

// Adds the address to the loopback device, so a client can connect from it.
void add_local_address(const std::string& address);

// One client connection handed to /bin/dialrelay as inetd does: the accepted socket becomes
// the relay's standard input and output, its standard error goes to /var/tmp/dialrelay.stderr.
class relay_connection {
public:
    // Connects from the source address to that address at the port.
    relay_connection(int port, const std::string& source = "127.0.0.1");
    ~relay_connection();
    relay_connection(const relay_connection&) = delete;
    relay_connection& operator=(const relay_connection&) = delete;

    int client() const { return client_; }
    pid_t pid() const { return relay_.pid(); }

    bool send(std::string_view bytes);
    // Reads until the text has arrived, the peer closed, or the time-out passed; all read so far.
    std::string read_until(std::string_view text, double timeout_seconds = 10);
    // Reads until the peer closes (or the time-out); all read.
    std::string read_to_end(double timeout_seconds = 10);
    // Closes the client's side.
    void hang_up();
    std::optional<int> wait_exit(double timeout_seconds = 10);

private:
    // Reads while the condition holds, until the peer closes or the time-out passes.
    void read_while(const std::function<bool()>& more, double timeout_seconds);

    int client_ = -1;
    std::string received_;
    test_child::child_process relay_;
};

// The SMS server's command channel on 127.0.0.1:20205: records every datagram and answers each
// second one (the command) with an empty datagram.
class sms_server_standin {
public:
    sms_server_standin();
    ~sms_server_standin();
    sms_server_standin(const sms_server_standin&) = delete;
    sms_server_standin& operator=(const sms_server_standin&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::vector<std::string> datagrams() const;

private:
    void run();
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<std::string> datagrams_;
    std::thread thread_;
};

// Syslog lines sent to /dev/log, their message part (after "<pri>... ident[pid]: ").
class syslog_listener {
public:
    // Every datagram received so far, whole.
    std::vector<std::string> lines();

private:
    test_net::datagram_socket socket_{std::string("/dev/log")};
    std::vector<std::string> lines_;
};

// A process named "pppd" that counts the SIGUSR1 it receives.
class pppd_standin {
public:
    pppd_standin();
    ~pppd_standin();
    pppd_standin(const pppd_standin&) = delete;
    pppd_standin& operator=(const pppd_standin&) = delete;

    int notices();

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    int count_ = 0;
};

// /bin/sigwatch started with the time scale given, its standard error in
// /var/tmp/sigwatch.stderr.
void start_sigwatch(test_child::child_process& sigwatch, double time_scale);

// Whether the process has a handler for the signal (its SigCgt mask).
bool catches_signal(pid_t pid, int signal);

}  // namespace modem_test

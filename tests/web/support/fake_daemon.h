// A loopback UDP socket standing in for a daemon: it records the datagrams it receives and
// answers the last sender once.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

class fake_daemon {
public:
    // Bound to 127.0.0.1:port (0: an ephemeral port).
    explicit fake_daemon(int port = 0);
    ~fake_daemon();
    fake_daemon(const fake_daemon&) = delete;
    fake_daemon& operator=(const fake_daemon&) = delete;

    int port() const { return port_; }

    // In the background: receives count datagrams (waiting at most 5 s for each), then answers
    // the last sender with the reply when one is given.
    void serve(int count, std::optional<std::string> reply);
    // Waits for the background part and returns what was received.
    std::vector<std::string> finish();

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> received_;
};

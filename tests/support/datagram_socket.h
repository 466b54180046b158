// A datagram socket of the test: bound to a UDP port of 127.0.0.1 or at a unix path, read
// with a time-out; closed at the end, its path removed.
#pragma once

#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_net {

class datagram_socket {
public:
    // UDP on 127.0.0.1:port (0: an ephemeral port).
    explicit datagram_socket(int port);
    // Unix datagrams at the path, any file there removed first.
    explicit datagram_socket(std::string path);
    ~datagram_socket();
    datagram_socket(const datagram_socket&) = delete;
    datagram_socket& operator=(const datagram_socket&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The bound UDP port.
    int port() const;

    // One datagram, or nothing after the time-out (seconds); from: its UDP source.
    std::optional<std::string> receive(double timeout_seconds = 0, sockaddr_in* from = nullptr);
    // Every datagram already queued.
    std::vector<std::string> drain();

    // Sends from this socket to 127.0.0.1:port, or to the unix socket at the path.
    bool send_to(int port, std::string_view bytes);
    bool send_to(const std::string& path, std::string_view bytes);

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace test_net

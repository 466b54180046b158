// A client of the SMS command channel (UDP 127.0.0.1:20205): the command's length as decimal
// text in one datagram, the command in a second, then one reply datagram.
#pragma once

#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>

class sms_client {
public:
    // A socket bound to an ephemeral loopback port, talking to 127.0.0.1:port.
    explicit sms_client(int port = 20205);
    ~sms_client();
    sms_client(const sms_client&) = delete;
    sms_client& operator=(const sms_client&) = delete;

    bool ok() const { return fd_ >= 0; }
    int local_port() const;

    // Sends one datagram of these bytes as it is.
    bool send_raw(std::string_view bytes);

    // The length datagram of a command: the digits alone, or NUL-padded to 6 bytes as the form
    // program sends it.
    bool send_length(std::size_t length, bool nul_padded = false);

    // Waits for one datagram (at most 1024 bytes); nothing after the time-out in seconds (a
    // negative time-out waits for ever).
    std::optional<std::string> receive(double timeout_seconds);

    // A whole request: length, command, reply.
    std::optional<std::string> request(std::string_view command, double timeout_seconds,
                                       bool nul_padded = false);

private:
    int fd_ = -1;
    sockaddr_in peer_{};
};

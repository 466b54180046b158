// The two-datagram framing of the SMS command channel.
//
// A client sends its command length as decimal text (at most 6 bytes are read: the digits alone
// or NUL-padded), then the command. Datagrams of several clients may interleave, so a datagram is
// paired by its source: from a source that has a pending length it is that source's command,
// otherwise it is a length and becomes pending. A pending length is dropped after 2 s (scaled);
// at most 16 are kept, the oldest dropped first. An empty datagram is read like any other: from a
// source with a pending length it is an empty command, otherwise it is dropped.
#pragma once

#include <array>
#include <deque>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>

// One complete request.
struct sms_request {
    sockaddr_in source{};
    std::string command;  // at most the announced length, ended at its first NUL
};

class sms_request_channel {
public:
    static constexpr std::size_t max_pending = 16;
    static constexpr std::size_t max_reply = 599;

    // Reads datagrams from the non-blocking socket while it has data, until one request is
    // complete. Nothing when the socket ran dry first. Each datagram's source becomes the
    // server's reply address.
    std::optional<sms_request> read_request(int fd);

    // Sends the reply text (up to its first NUL, cut at 599 bytes; an empty reply is an empty
    // datagram).
    static void send_reply(int fd, const sockaddr_in& to, std::string_view reply);

    std::size_t pending_count() const { return pending_.size(); }

private:
    struct pending_length {
        sockaddr_in source{};
        long length = 0;
        double since = 0;
    };

    void drop_expired(double now);

    std::deque<pending_length> pending_;
    std::array<char, 65536> buffer_{};
};

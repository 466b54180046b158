#include "smshubd/request_channel.h"

#include "common/time_scale.h"
#include "smshubd/clock.h"
#include "smshubd/numbers.h"
#include "smshubd/state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/socket.h>

namespace {

constexpr double pending_lifetime = 2.0;  // seconds, scaled
constexpr std::size_t length_field = 6;
// Datagrams taken in one call at most, so that a flood of lengths cannot hold the loop.
constexpr int max_reads_per_call = 64;
// A client sends its command right after its length. Letting it run for this long (real
// seconds, not scaled) before the loop waits again saves the loop a second wake-up per request.
constexpr double command_grace = 200e-6;

// True when a datagram arrives within the grace time.
bool datagram_follows(int fd) {
    double until = monotonic_seconds() + command_grace;
    do {
        if (recv(fd, nullptr, 0, MSG_PEEK | MSG_DONTWAIT) >= 0) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        sched_yield();
    } while (monotonic_seconds() < until);
    return false;
}

bool same_source(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

void sms_request_channel::drop_expired(double now) {
    double lifetime = scaled_seconds(pending_lifetime);
    std::erase_if(pending_, [&](const pending_length& p) { return now - p.since > lifetime; });
}

std::optional<sms_request> sms_request_channel::read_request(int fd) {
    bool length_taken = false;
    for (int reads = 0; reads < max_reads_per_call; ++reads) {
        sockaddr_in source{};
        socklen_t source_size = sizeof source;
        ssize_t got = recvfrom(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&source), &source_size);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (length_taken && datagram_follows(fd)) {
                length_taken = false;
                continue;
            }
            return std::nullopt;
        }
        length_taken = false;
        sms_server.reply_address = source;
        double now = monotonic_seconds();
        drop_expired(now);
        std::size_t size = static_cast<std::size_t>(got);

        auto waiting = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const pending_length& p) { return same_source(p.source, source); });
        if (waiting != pending_.end()) {
            std::size_t length = waiting->length < 1 ? 0 : static_cast<std::size_t>(waiting->length);
            pending_.erase(waiting);
            std::size_t taken = std::min(size, length);
            sms_request request;
            request.source = source;
            request.command.assign(buffer_.data(), strnlen(buffer_.data(), taken));
            return request;
        }
        if (size == 0) continue;  // an empty datagram that no request waits for

        std::array<char, length_field + 1> field{};
        std::memcpy(field.data(), buffer_.data(), std::min(size, length_field));
        if (pending_.size() >= max_pending) pending_.pop_front();
        pending_.push_back({source, clamped_atoi(field.data()), now});
        length_taken = true;
    }
    return std::nullopt;
}

void sms_request_channel::send_reply(int fd, const sockaddr_in& to, std::string_view reply) {
    std::size_t size = std::min(strnlen(reply.data(), reply.size()), max_reply);
    ssize_t sent;
    do {
        sent = sendto(fd, reply.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
}

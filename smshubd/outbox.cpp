#include "smshubd/outbox.h"

#include "common/time_scale.h"
#include "smshubd/clock.h"
#include "smshubd/state.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr double full_queue_wait = 1.0;  // seconds, scaled
constexpr std::size_t max_record_path = 100;

}  // namespace

ssize_t add_to_outbox(const std::string& path) {
    if (path.size() > max_record_path || sms_server.msgstore_fd < 0) return -1;
    std::string request = "add " + path;
    request.push_back('\0');
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    std::strncpy(peer.sun_path, msgstore_socket_path, sizeof peer.sun_path - 1);
    // A full queue of the database must not stop the server's channels: wait for room at most
    // a second.
    double deadline = monotonic_seconds() + scaled_seconds(full_queue_wait);
    for (;;) {
        ssize_t sent = sendto(sms_server.msgstore_fd, request.data(), request.size(), MSG_DONTWAIT,
                              reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (monotonic_seconds() >= deadline) return -1;
        usleep(2000);
    }
}

#include "smshubd/outbox.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/outbox_path.h"
#include "common/time_scale.h"
#include "common/write_descriptor.h"
#include "smshubd/clock.h"
#include "smshubd/state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr double full_queue_wait = 1.0;  // seconds, scaled
// The database's accepted_record_path refuses longer paths as well, so the two limits belong
// together.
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
        // Any other error, such as no socket at the path, is final at once; only a full queue is
        // tried again, about every 2 ms until the deadline.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (monotonic_seconds() >= deadline) return -1;
        usleep(2000);
    }
}

bool hand_over_outbox_record(const std::string& path) {
    std::string handed = path;
    if (directory_of(path) != directory_of(outbox_record_template)) {
        handed = outbox_record_template;
        int fd = mkostemp(handed.data(), O_CLOEXEC);
        if (fd < 0) return false;
        close(fd);
        if (!move_file(path, handed)) {
            unlink(handed.c_str());
            return false;
        }
    }
    if (add_to_outbox(handed) < 1) {
        syslog(LOG_WARNING, "outbox database not reached; record %s kept for its next start", handed.c_str());
    }
    return true;
}

std::string job_record_path(std::string_view job) {
    std::size_t slash = job.rfind('/');
    return job_record_prefix + std::string(slash == std::string_view::npos ? job : job.substr(slash + 1));
}

void release_job_record(std::string_view job) {
    std::string path = job_record_path(job);
    if (access(path.c_str(), F_OK) != 0) return;
    if (!hand_over_outbox_record(path)) {
        syslog(LOG_ERR, "outbox record %s cannot be handed over; the message is missing from the outbox", path.c_str());
        unlink(path.c_str());
    }
}

void drop_job_record(std::string_view job) { unlink(job_record_path(job).c_str()); }

namespace {

std::vector<std::string> users{"admin"};
int user_count = 0;

}  // namespace

void load_sms_users() {
    users.assign(1, "admin");
    for (const std::string& name : read_sms_user_names(sms_users_path)) {
        users.push_back(name.substr(0, sms_user_name_size - 1));
    }
    user_count = static_cast<int>(users.size()) - 1;
}

const std::vector<std::string>& sms_user_table() { return users; }
int sms_user_count() { return user_count; }

std::string user_outbox_tmp_path(std::string_view user) {
    std::string path = user_outbox_path(user);
    // Without this return an empty path would turn into "_tmp.dat", a name relative to the working
    // directory.
    if (path.empty()) return path;
    return path.substr(0, path.size() - std::string_view(".dat").size()) + "_tmp.dat";
}

outbox_record_writer::~outbox_record_writer() {
    if (fd_ >= 0) discard();
}

bool outbox_record_writer::create() {
    std::string name = outbox_record_template;
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        syslog(LOG_ERR, "no outbox record could be made in /var/tmp: %s", std::strerror(errno));
        return false;
    }
    path_ = name;
    length_ = 0;
    failed_ = false;
    std::string placeholder;
    append_int32(placeholder, 0);
    failed_ = !write_all(fd_, placeholder);
    return true;
}

void outbox_record_writer::add_recipient(std::string_view item) {
    if (fd_ < 0) return;
    std::string bytes = ",";
    bytes += item;
    failed_ = failed_ || !write_all(fd_, bytes);
    // The commas count too: "123" and "456" are stored as ",123,456", which is length 8.
    length_ += static_cast<std::int32_t>(bytes.size());
}

void outbox_record_writer::finish(int slave_flag, std::int32_t api_id, std::string_view text,
                                  std::string_view user, std::string_view job) {
    if (fd_ < 0) return;
    std::string tail;
    append_int32(tail, slave_flag);
    append_int32(tail, api_id);
    append_int32(tail, static_cast<std::int32_t>(text.size()));
    tail += text;
    append_int32(tail, static_cast<std::int32_t>(user.size()));
    tail += user;
    std::string length;
    append_int32(length, length_);
    bool written = !failed_ && write_all(fd_, tail) &&
                   pwrite(fd_, length.data(), length.size(), 0) == static_cast<ssize_t>(length.size());
    written = close(fd_) == 0 && written;
    fd_ = -1;
    std::string path = std::move(path_);
    path_.clear();
    if (!written) {
        syslog(LOG_ERR, "outbox record %s could not be written; the message is missing from the outbox",
               path.c_str());
        unlink(path.c_str());
    } else if (!move_file(path, slave_flag == 0 ? job_record_path(job) : std::string(outbox_slave_path))) {
        syslog(LOG_ERR, "outbox record %s could not be moved; the message is missing from the outbox", path.c_str());
        unlink(path.c_str());
    }
}

void outbox_record_writer::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

/*
 * Serves the outbox database's two datagram sockets from one loop, one request at a time. An add
 * request names a record file, which is opened, parsed, passed to the database and then removed. A
 * display request becomes a page file whose path goes back to the sender, and a clear request goes
 * straight to the database. Only the loop sends answers, so a page file whose answer could not be
 * sent is removed there too.
 */
#include "smshubd/msgstore/requests.h"

#include "common/byte_codec.h"
#include "common/fd_guard.h"
#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/unix_dgram.h"
#include "common/write_descriptor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::size_t max_record_bytes = 1 << 20;
constexpr std::size_t max_record_path = 100;
// Room for the longest add request that can be accepted: 4 bytes of "add ", 100 of path and a NUL
// make 105. recvfrom cuts a longer datagram to this size.
constexpr std::size_t max_request = 512;

// The text of a datagram: up to its first NUL.
std::string_view request_text(std::string_view datagram) {
    // find gives npos when there is no NUL, and the minimum turns that into the whole datagram.
    return datagram.substr(0, std::min(datagram.find('\0'), datagram.size()));
}

// The directory and the file name of a record path the database accepts, or nothing.
std::optional<std::pair<std::string, std::string>> accepted_record_path(std::string_view path) {
    if (path.size() > max_record_path) return std::nullopt;
    if (path == slave_record_path) {
        std::string_view p = slave_record_path;
        std::size_t slash = p.rfind('/');
        return std::pair{std::string(p.substr(0, slash)), std::string(p.substr(slash + 1))};
    }
    std::string_view dir = record_directory;
    // The size test leaves at least one character for the name and keeps the index in range; the
    // slash test refuses a sibling such as "/var/tmpx/a".
    if (!path.starts_with(dir) || path.size() <= dir.size() + 1 || path[dir.size()] != '/') return std::nullopt;
    std::string_view name = path.substr(dir.size() + 1);
    // A leading dot also rules out "." and "..", and without a further slash the name stays
    // directly in the directory.
    if (name.front() == '.' || name.find('/') != std::string_view::npos) return std::nullopt;
    return std::pair{std::string(dir), std::string(name)};
}

// The first entry of a display request: a decimal number, 0 when it is none or negative, at
// most INT_MAX.
int first_entry(std::string_view text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // from_chars leaves value untouched on overflow, so the sign in the text picks the bound. "-7"
    // does parse and is clamped to 0 below, and 3000000000 fits a long long and is clamped to
    // INT_MAX.
    if (error == std::errc::result_out_of_range) return text.starts_with('-') ? 0 : INT_MAX;
    if (error != std::errc{}) return 0;
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

// Writes the page's records into a new file of the page directory; its path, or nothing.
std::optional<std::string> write_page_file(const outbox_page& page) {
    std::string name = std::string(page_directory) + "/outbox_page_XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so name holds the real path from here
    // on.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    fd_guard guard(fd);
    std::string out;
    for (const std::string& record : page.records) {
        append_int32(out, static_cast<std::int32_t>(record.size()));
        out += record;
    }
    if (!write_all(fd, out)) {
        unlink(name.c_str());
        return std::nullopt;
    }
    return name;
}

}  // namespace

void handle_add_request(outbox_db& db, std::string_view datagram) {
    std::string_view text = request_text(datagram);
    if (!text.starts_with("add ")) return;
    auto accepted = accepted_record_path(text.substr(4));
    if (!accepted) return;
    const auto& [directory, name] = *accepted;
    // The directory stays open so that the open, the second look and the unlink below all act in
    // the same directory, even if its path is changed meanwhile.
    fd_guard dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return;
    struct stat opened{};
    fd_guard file(open_regular_file_at(dir.get(), name, &opened));
    if (file.get() < 0) return;
    std::optional<std::string> bytes = read_descriptor(file.get(), max_record_bytes);
    if (!bytes) return;
    std::optional<outbox_record> record = parse_outbox_record(*bytes);
    if (!record) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    db.add(*record, local);
    // Remove the file only while the name still leads to the file that was read.
    struct stat named{};
    // An inode number is unique only within its file system, so device and inode are compared
    // together.
    if (fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlinkat(dir.get(), name.c_str(), 0);
    }
}

std::optional<view_answer> handle_view_request(outbox_db& db, std::string_view datagram) {
    std::string_view text = request_text(datagram);
    if (text.starts_with("clear ")) {
        db.clear(text.substr(6));
        return std::nullopt;
    }
    if (!text.starts_with("display ")) return std::nullopt;
    std::string_view rest = text.substr(8);
    // The number follows the last blank, so a user name may hold blanks: "night shift 20" gives
    // the user "night shift" and the first entry 20.
    std::size_t blank = rest.rfind(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    outbox_page page = db.page(rest.substr(0, blank), first_entry(rest.substr(blank + 1)));
    std::optional<std::string> path = write_page_file(page);
    if (!path) return std::nullopt;
    view_answer answer{std::to_string(page.total) + " " + *path, *path};
    answer.text.push_back('\0');
    return answer;
}

int run_outbox_service() {
    int add_fd = bind_unix_dgram(add_socket_path);
    // The second socket is tried only after the first is bound, so a view_fd below 0 covers both
    // failures, and errno still belongs to the path named in the message.
    int view_fd = add_fd < 0 ? -1 : bind_unix_dgram(view_socket_path);
    if (view_fd < 0) {
        std::fprintf(stderr, "msgstore: cannot bind %s: %s\n", add_fd < 0 ? add_socket_path : view_socket_path,
                     std::strerror(errno));
        return 1;
    }
    outbox_db db;
    std::array<pollfd, 2> fds{pollfd{add_fd, POLLIN, 0}, pollfd{view_fd, POLLIN, 0}};
    std::array<char, max_request> buffer;
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN)) continue;
            sockaddr_un sender{};
            socklen_t sender_size = sizeof sender;
            ssize_t got = recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
            if (got < 0) continue;
            std::string_view datagram(buffer.data(), static_cast<std::size_t>(got));
            if (p.fd == add_fd) {
                handle_add_request(db, datagram);
                continue;
            }
            // Only a sender bound at a path can be answered.
            bool named = sender_size > sizeof(sa_family_t) && sender.sun_path[0] != '\0';
            // Dropped before a page file is made, since its path could not be told to anyone;
            // "clear" needs no answer and goes on.
            if (!named && request_text(datagram).starts_with("display ")) continue;
            if (std::optional<view_answer> answer = handle_view_request(db, datagram)) {
                if (sendto(view_fd, answer->text.data(), answer->text.size(), MSG_DONTWAIT,
                           reinterpret_cast<const sockaddr*>(&sender), sender_size) < 0) {
                    // The renderer shows an empty page after its wait; no page file is left behind.
                    unlink(answer->page_path.c_str());
                }
            }
        }
    }
}

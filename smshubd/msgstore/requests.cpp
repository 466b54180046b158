#include "smshubd/msgstore/requests.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/fd_guard.h"
#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/time_scale.h"
#include "common/unix_dgram.h"
#include "common/write_descriptor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr std::size_t max_record_bytes = 1 << 20;
constexpr std::size_t max_record_path = 100;
constexpr std::size_t max_request = 512;
constexpr std::string_view left_record_prefix = "file";
constexpr std::size_t left_record_name_size = 10;  // "file" and mkstemp's six characters
constexpr std::time_t left_record_quiet = 1;        // seconds without a change before a sweep takes it
constexpr double sweep_interval = 5;                // seconds, scaled

// The text of a datagram: up to its first NUL.
std::string_view request_text(std::string_view datagram) {
    // find gives npos when there is no NUL, and the minimum turns that into the whole datagram.
    return datagram.substr(0, std::min(datagram.find('\0'), datagram.size()));
}

// The directory and the file name of a record path the database accepts, or nothing.
std::optional<std::pair<std::string, std::string>> accepted_record_path(std::string_view path) {
    if (path.size() > max_record_path) return std::nullopt;
    std::string_view dir = record_directory;
    if (!path.starts_with(dir) || path.size() <= dir.size() + 1 || path[dir.size()] != '/') return std::nullopt;
    std::string_view name = path.substr(dir.size() + 1);
    if (name.front() == '.' || name.find('/') != std::string_view::npos) return std::nullopt;
    return std::pair{std::string(dir), std::string(name)};
}

enum class origin { handed_over, left_behind };

// While a record is stored, a second link to its file marks the add as begun: ".adding-", the id
// the message gets, '-' and the file's name. A database stopped in the middle finds the marker at
// its next start and completes the add, so the message is neither stored twice nor left out of
// the index.
constexpr std::string_view marker_prefix = ".adding-";

std::string marker_name(std::int32_t id, const std::string& name) {
    return std::string(marker_prefix) + std::to_string(id) + "-" + name;
}

// Whether the name in the directory leads to the file.
bool same_file(int dir, const std::string& name, const struct stat& file) {
    struct stat named{};
    return fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
           named.st_ino == file.st_ino;
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Stores the record read from the file at the name and removes the file (only while the name
// still leads to it). False, leaving the file, when the record cannot be stored.
bool store_record(outbox_db& db, int dir, const std::string& name, const struct stat& file,
                  const outbox_record& record) {
    std::string marker = marker_name(db.next_id(), name);
    bool marked = linkat(dir, name.c_str(), dir, marker.c_str(), 0) == 0;
    if (marked && !same_file(dir, marker, file)) {
        unlinkat(dir, marker.c_str(), 0);
        marked = false;
    }
    if (!db.add(record, local_now())) {
        if (marked) unlinkat(dir, marker.c_str(), 0);
        return false;
    }
    if (same_file(dir, name, file)) unlinkat(dir, name.c_str(), 0);
    if (marked) unlinkat(dir, marker.c_str(), 0);
    return true;
}

// Completes the add its marker names: a message already in its outbox gets the index entry it
// may lack, one not stored yet is stored now; then the record file and the marker go.
void finish_interrupted_add(outbox_db& db, int dir, std::string marker) {
    std::string_view rest = std::string_view(marker).substr(marker_prefix.size());
    std::int32_t id = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    std::size_t dash = static_cast<std::size_t>(end - rest.data());
    if (error != std::errc{} || dash >= rest.size() || rest[dash] != '-') return;
    std::string name(rest.substr(dash + 1));
    struct stat file{};
    std::optional<outbox_record> record;
    {
        fd_guard fd(open_regular_file_at(dir, marker, &file));
        if (fd.get() < 0) return;
        std::optional<std::string> bytes = read_descriptor(fd.get(), max_record_bytes);
        if (bytes) record = parse_outbox_record(*bytes);
    }
    if (record && !db.holds(*record, id)) {
        // Renamed to the id it gets now, so a second stop is caught the same way.
        std::string renamed = marker_name(db.next_id(), name);
        if (renameat(dir, marker.c_str(), dir, renamed.c_str()) == 0) marker = renamed;
        if (!db.add(*record, local_now())) {
            // The record file carries the retry when it is still there.
            if (same_file(dir, name, file)) unlinkat(dir, marker.c_str(), 0);
            return;
        }
    }
    if (same_file(dir, name, file)) unlinkat(dir, name.c_str(), 0);
    unlinkat(dir, marker.c_str(), 0);
}

// Stores the record file of the open directory and removes it. A handed-over file that holds no
// record is removed too; a file met by the sweep only when it is a complete record.
void take_record_file(outbox_db& db, int dir, const std::string& name, origin from) {
    struct stat opened{};
    fd_guard file(open_regular_file_at(dir, name, &opened));
    if (file.get() < 0) return;
    if (from == origin::left_behind && opened.st_mtime > std::time(nullptr) - left_record_quiet) return;
    std::optional<std::string> bytes = read_descriptor(file.get(), max_record_bytes);
    std::optional<outbox_record> record;
    if (bytes) record = parse_outbox_record(*bytes);
    if (!record && from == origin::left_behind) return;
    if (record) {
        // The sweep tries again; only the first failure is logged.
        if (!store_record(db, dir, name, opened, *record) && from == origin::handed_over) {
            syslog(LOG_ERR, "outbox record %s could not be stored; kept for a later try", name.c_str());
        }
        return;
    }
    syslog(LOG_WARNING, "%s is no outbox record; removed", name.c_str());
    if (same_file(dir, name, opened)) unlinkat(dir, name.c_str(), 0);
}

// The names in the directory that pass the test.
template <typename Test>
std::vector<std::string> names_in(int dir, Test test) {
    std::vector<std::string> names;
    int copy = dup(dir);
    DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
    if (listing == nullptr) {
        if (copy >= 0) close(copy);
        return names;
    }
    rewinddir(listing);
    while (const dirent* entry = readdir(listing)) {
        if (test(std::string_view(entry->d_name))) names.emplace_back(entry->d_name);
    }
    closedir(listing);
    return names;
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

// Whether the sender's address is the socket path, compared exactly.
bool sent_from(const sockaddr_un& sender, socklen_t size, std::string_view path) {
    constexpr std::size_t path_offset = offsetof(sockaddr_un, sun_path);
    if (size <= path_offset) return false;
    std::string_view named(sender.sun_path, std::min<std::size_t>(size - path_offset, sizeof sender.sun_path));
    return named.substr(0, std::min(named.find('\0'), named.size())) == path;
}

// Whether a live database already serves the add socket: a send to it reaches a reader.
bool another_instance_serves() {
    fd_guard probe(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, add_socket_path, sizeof address.sun_path - 1);
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// An exclusive lock on the outbox files for the life of the object; nothing when the lock file
// cannot be opened.
class outbox_lock {
public:
    explicit outbox_lock(int fd) : fd_(fd) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~outbox_lock() {
        if (fd_ >= 0) flock(fd_, LOCK_UN);
    }
    outbox_lock(const outbox_lock&) = delete;
    outbox_lock& operator=(const outbox_lock&) = delete;

private:
    int fd_;
};

}  // namespace

void handle_add_request(outbox_db& db, std::string_view datagram) {
    std::string_view text = request_text(datagram);
    if (!text.starts_with("add ")) return;
    auto accepted = accepted_record_path(text.substr(4));
    if (!accepted) return;
    const auto& [directory, name] = *accepted;
    fd_guard dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return;
    take_record_file(db, dir.get(), name, origin::handed_over);
}

void take_left_records(outbox_db& db) {
    fd_guard dir(open(record_directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return;
    auto left_record = [](std::string_view name) {
        return name.size() == left_record_name_size && name.starts_with(left_record_prefix);
    };
    for (const std::string& name : names_in(dir.get(), left_record)) {
        take_record_file(db, dir.get(), name, origin::left_behind);
    }
}

void finish_interrupted_adds(outbox_db& db) {
    fd_guard dir(open(record_directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return;
    auto marker = [](std::string_view name) { return name.starts_with(marker_prefix); };
    for (const std::string& name : names_in(dir.get(), marker)) finish_interrupted_add(db, dir.get(), name);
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
    if (another_instance_serves()) {
        std::fprintf(stderr, "msgstore: another instance serves %s\n", add_socket_path);
        return 1;
    }
    int add_fd = bind_unix_dgram(add_socket_path);
    int view_fd = add_fd < 0 ? -1 : bind_unix_dgram(view_socket_path);
    if (view_fd < 0) {
        std::fprintf(stderr, "msgstore: cannot bind %s: %s\n", add_fd < 0 ? add_socket_path : view_socket_path,
                     std::strerror(errno));
        return 1;
    }
    chmod(add_socket_path, 0600);
    chmod(view_socket_path, 0600);
    int lock_fd = open(outbox_lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    outbox_db db;
    {
        outbox_lock lock(lock_fd);
        finish_interrupted_adds(db);
        take_left_records(db);
        db.write_count();
    }
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(scaled_seconds(sweep_interval)));
    auto next_sweep = clock::now() + interval;
    std::array<pollfd, 2> fds{pollfd{add_fd, POLLIN, 0}, pollfd{view_fd, POLLIN, 0}};
    std::array<char, max_request> buffer;
    for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep - clock::now()).count();
        int ready = poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX)));
        if (clock::now() >= next_sweep) {
            outbox_lock lock(lock_fd);
            take_left_records(db);
            db.write_count();
            next_sweep = clock::now() + interval;
        }
        if (ready <= 0) continue;
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN)) continue;
            sockaddr_un sender{};
            socklen_t sender_size = sizeof sender;
            // MSG_TRUNC gives the whole length, so a datagram longer than any request is refused
            // rather than read cut.
            ssize_t got = recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
            if (got < 0 || static_cast<std::size_t>(got) > buffer.size()) continue;
            std::string_view datagram(buffer.data(), static_cast<std::size_t>(got));
            std::string_view text = request_text(datagram);
            outbox_lock lock(lock_fd);
            if (p.fd == add_fd) {
                if (!sent_from(sender, sender_size, server_client_path)) continue;
                handle_add_request(db, datagram);
                db.write_count();
                continue;
            }
            bool display = text.starts_with("display ");
            if (!sent_from(sender, sender_size, display ? renderer_client_path : manager_client_path)) continue;
            std::optional<view_answer> answer = handle_view_request(db, datagram);
            if (!display) db.write_count();
            if (answer && sendto(view_fd, answer->text.data(), answer->text.size(), MSG_DONTWAIT,
                                 reinterpret_cast<const sockaddr*>(&sender), sender_size) < 0) {
                // The renderer shows an empty page after its wait; no page file is left behind.
                unlink(answer->page_path.c_str());
            }
        }
    }
}

/*
 * Keeps web login state in two files: fixed-size session records, and text lines saying when each
 * id was last used. randomnumber_id draws an id no record holds, update_session_file_user stores
 * it, and find_live_session accepts it only together with its address. expire_idle_sessions
 * compares both files and removes records through empty_file_user, while touch_session refreshes
 * the activity file. Session file readers take a shared flock and writers an exclusive one; the
 * activity file gets no lock here, so callers must serialize its use. The remaining functions
 * check passwords, edit the start page and write login notices.
 */
#include "common/cgi_common_api/web_session.h"

#include "common/byte_codec.h"
#include "common/cgi_common_api/small_file.h"
#include "common/file_replace.h"
#include "common/password_hash.h"
#include "common/text_split.h"
#include "common/time_scale.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <map>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// The text of a fixed field: up to its first NUL.
std::string field_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The format must hold exactly one %s. The user is copied first because a string_view need not end
// in NUL, which %s relies on.
void log_line(const char* format, std::string_view user) {
    openlog("boa", LOG_CONS | LOG_PERROR, LOG_LOCAL0);
    std::string text(user);
    syslog(LOG_INFO, format, text.c_str());
}

// Collects short reads until one record is full. End of file inside a record gives false as well,
// so a cut-short tail is never decoded.
bool read_record(int fd, session_bytes& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// pwrite leaves the descriptor's read position alone. A short write counts as a failure.
bool write_record_at(int fd, off_t offset, const session_record& record) {
    session_bytes bytes = encode_session(record);
    return pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
}

// The lines of a text, each without its newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

session_bytes encode_session(const session_record& record) {
    // The zeroed array supplies the NUL after each text and the padding bytes, so copying at most
    // 49 characters keeps both fields terminated.
    session_bytes bytes{};
    std::memcpy(bytes.data(), record.address.data(), std::min(record.address.size(), session_text_size - 1));
    std::memcpy(bytes.data() + session_text_size, record.user.data(),
                std::min(record.user.size(), session_text_size - 1));
    store_int32(bytes.data() + session_id_offset, record.id);
    store_int16(bytes.data() + session_value_offset, record.value);
    return bytes;
}

session_record decode_session(const session_bytes& bytes) {
    session_record record;
    record.address = field_text(bytes.data(), session_text_size);
    record.user = field_text(bytes.data() + session_text_size, session_text_size);
    record.id = load_int32(bytes.data() + session_id_offset);
    record.value = load_int16(bytes.data() + session_value_offset);
    return record;
}

std::vector<session_record> read_sessions(const std::string& path) {
    std::vector<session_record> records;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return records;
    // Waits while a writer holds the exclusive lock, so no half-done rewrite is read. Closing the
    // descriptor releases it.
    flock(fd, LOCK_SH);
    session_bytes bytes;
    while (read_record(fd, bytes)) records.push_back(decode_session(bytes));
    close(fd);
    return records;
}

int update_session_file_user(const std::string& path, std::string_view address, std::string_view user,
                             std::int16_t value, std::int32_t id, session_record& displaced) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return session_no_file;
    // Logins are serialized, so two of them never append over one another.
    flock(fd, LOCK_EX);
    // Both texts are cut to 49 characters as encode_session would do; otherwise a longer user name
    // would never equal its own stored record and each login would add another one.
    session_record fresh{std::string(address.substr(0, session_text_size - 1)),
                         std::string(user.substr(0, session_text_size - 1)), id, value};
    int result = session_appended;
    int reads = 0;
    off_t offset = 0;
    session_bytes bytes;
    for (;;) {
        bool got = read_record(fd, bytes);
        // The failing read at the end is counted too. With 19 records the 20th read fails, reads
        // is 20 and the login is appended; with 20 records the 21st read makes it 21 and the file
        // counts as full.
        if (++reads > max_sessions) result = session_full;
        if (!got) break;
        session_record record = decode_session(bytes);
        if (record.user == fresh.user) {
            displaced = record;
            bool stored = write_record_at(fd, offset, fresh);
            close(fd);
            log_line("system: [%s] : Logged in", user);
            return stored ? session_replaced : session_not_stored;
        }
        // Advances by whole records only, so after the loop it is the end of the last complete
        // record: 3 records give 324.
        offset += static_cast<off_t>(session_record_size);
    }
    bool stored = true;
    if (result == session_appended) {
        // A cut-short record at the end is overwritten, so records stay aligned.
        stored = write_record_at(fd, offset, fresh);
    } else if (fresh.user == "admin") {
        // The first record is saved before it is overwritten, so that the caller learns whose
        // session ended.
        if (pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()))
            displaced = decode_session(bytes);
        stored = write_record_at(fd, 0, fresh);
    }
    close(fd);
    log_line("system: [%s] : Logged in", user);
    return stored ? result : session_not_stored;
}

std::optional<std::string> get_username_for_userid(const std::string& path, std::int32_t id) {
    if (id < 0) return std::nullopt;
    for (const session_record& record : read_sessions(path))
        if (record.id == id) return record.user;
    return std::nullopt;
}

std::optional<session_record> find_live_session(const std::string& path, std::int32_t id,
                                                std::string_view address) {
    if (id <= 0 || address.empty()) return std::nullopt;
    // Cut like the stored address, so that an address over 49 characters still matches its record.
    std::string_view stored_form = address.substr(0, session_text_size - 1);
    for (const session_record& record : read_sessions(path))
        if (record.id == id && record.address == stored_form) return record;
    return std::nullopt;
}

bool empty_file_user(const std::string& path, std::int32_t id) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // Held from the first read to the truncation, so a login cannot add a record in between that
    // the rewrite would lose.
    flock(fd, LOCK_EX);
    std::string kept;
    session_bytes bytes;
    while (read_record(fd, bytes))
        if (decode_session(bytes).id != id) kept.append(bytes.data(), bytes.size());
    bool ok = pwrite(fd, kept.data(), kept.size(), 0) == static_cast<ssize_t>(kept.size()) &&
              ftruncate(fd, static_cast<off_t>(kept.size())) == 0;
    close(fd);
    return ok;
}

namespace {

// A line without two numbers is skipped, and of two lines with the same id the later one wins. A
// missing file gives an empty map, which makes every session look newly seen.
std::map<std::int32_t, long long> read_activity(const std::string& path) {
    std::map<std::int32_t, long long> used;
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return used;
    for (const std::string& line : lines_of(*text)) {
        long long id = 0;
        long long ms = 0;
        if (std::sscanf(line.c_str(), "%lld %lld", &id, &ms) == 2) used[static_cast<std::int32_t>(id)] = ms;
    }
    return used;
}

// Rewritten in place, so that with no room left on /var a session in use is still marked and
// does not end while its user frees room.
void write_activity(const std::string& path, const std::map<std::int32_t, long long>& used) {
    std::string text;
    for (const auto& [id, ms] : used) text += std::to_string(id) + " " + std::to_string(ms) + "\n";
    rewrite_small_file(path, text, 0600);
}

}  // namespace

void expire_idle_sessions(const std::string& sessions, const std::string& activity, long long now_ms,
                          long long timeout_ms) {
    std::map<std::int32_t, long long> used = read_activity(activity);
    std::map<std::int32_t, long long> kept;
    // read_sessions returns a copy and has already closed its descriptor, so the exclusive lock
    // taken by empty_file_user in the loop does not wait for this function's own shared lock.
    for (const session_record& record : read_sessions(sessions)) {
        auto at = used.find(record.id);
        // An id without an activity line gets an idle time of 0 and its clock starts now. With a
        // time-out of 1800000 ms a session idle for exactly that long stays; one millisecond more
        // ends it.
        long long last = at == used.end() ? now_ms : at->second;
        if (now_ms - last > timeout_ms) empty_file_user(sessions, record.id);
        else kept[record.id] = last;
    }
    // The file is rewritten only when a line was added or dropped, so a pass that changes nothing
    // writes nothing.
    if (kept != used) write_activity(activity, kept);
}

// Reads all entries and writes them all back, so the marks of other sessions survive.
void touch_session(const std::string& activity, std::int32_t id, long long now_ms) {
    std::map<std::int32_t, long long> used = read_activity(activity);
    used[id] = now_ms;
    write_activity(activity, used);
}

long long monotonic_ms() {
    // Setting the wall clock does not move this clock, so it can neither end sessions early nor
    // prolong them.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long session_timeout_ms(const std::string& path) {
    long long minutes = 30;
    if (std::optional<std::string> text = read_file_contents(path)) {
        std::string value = text->substr(0, text->find('\n'));
        // The length limit is checked before the conversion, so stoll cannot overflow. "0030"
        // counts as 30, while "30 " or "-5" holds a non-digit and leaves the default.
        bool digits = !value.empty() && value.size() <= 4 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoll(value) >= 1 && std::stoll(value) <= 1440) minutes = std::stoll(value);
    }
    return static_cast<long long>(scaled_seconds(static_cast<double>(minutes) * 60.0) * 1000.0);
}

std::string get_logged_user_ip(const std::string& path) {
    std::string joined;
    for (const session_record& record : read_sessions(path)) {
        std::string next = joined.empty() ? record.address : joined + ";" + record.address;
        // Stops before the first address that would pass the limit, so the list never ends in a
        // partial address.
        if (next.size() > 511) break;
        joined = std::move(next);
    }
    return joined;
}

std::int32_t randomnumber_id(const std::string& path) {
    std::vector<session_record> held = read_sessions(path);
    for (;;) {
        std::uint32_t bits = 0;
        // A failed or short draw is repeated, so an id is never built from missing random bytes.
        if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) continue;
        // Clearing the top bit keeps the id from being negative, and 0 is drawn again below,
        // because find_live_session refuses both.
        auto id = static_cast<std::int32_t>(bits & 0x7fffffffu);
        if (id == 0) continue;
        bool taken = false;
        for (const session_record& record : held) taken = taken || record.id == id;
        if (!taken) return id;
    }
}

int authenticate_user(std::string_view user, std::string_view password, const std::string& path) {
    std::optional<std::string> contents = read_file_contents(path);
    if (!contents) return 0;
    std::string line = contents->substr(0, contents->find('\n'));
    if (line.size() > 1023) return 0;
    // The line is "admin:<password>:"; the closing ':' is not part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only one closing colon is dropped and the split is at the first one left, so a password may
    // hold colons: "admin:a:b:" gives the name "admin" and the password field "a:b".
    if (!line.empty() && line.back() == ':') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    bool name_ok = std::string_view(line).substr(0, colon) == user;
    // Computed before the two results are joined, so the password check runs even when the name is
    // wrong.
    bool password_ok = verify_password(std::string_view(line).substr(colon + 1), password);
    return name_ok && password_ok ? 1 : 0;
}

int configured_user_level(std::string_view user, std::string_view password, const std::string& path) {
    if (user == "admin") return 0;
    std::optional<std::string> contents = read_file_contents(path);
    if (!contents) return 0;
    // Each line is a copy of its own, since the splitter is given a writable buffer. Its calls
    // with nullptr go on in the same line, so their order must stay: name, password, role.
    for (std::string line : lines_of(*contents)) {
        if (line.empty()) break;
        char* name = cgi_custom_strtok(line.data(), "^|^");
        char* stored = cgi_custom_strtok(nullptr, "^|^");
        char* role = cgi_custom_strtok(nullptr, "^|^");
        if (name == nullptr || stored == nullptr || role == nullptr || user != name) continue;
        // A wrong password moves on to the next row, so a name listed twice can match in either
        // row.
        if (!verify_password(stored, password)) continue;
        return std::string_view(role) == "Sender" ? 1 : 2;
    }
    return 0;
}

int replace_url_in_index_html(std::string_view page, const std::string& path) {
    std::optional<std::string> contents = read_file_contents(path);
    if (!contents) return -1;
    std::string out;
    std::size_t at = 0;
    while (at < contents->size()) {
        std::size_t end = contents->find('\n', at);
        std::size_t next = end == std::string::npos ? contents->size() : end + 1;
        std::string_view line(contents->data() + at, next - at);
        bool rewrite = line.find("url=") != std::string_view::npos &&
                       (page != "home.html" || line.find("login.html") != std::string_view::npos);
        // The whole line is replaced, not just the address in it. For "home.html", a line pointing
        // at "login.html" changes, while one already pointing at another page stays.
        if (rewrite) {
            out += "url=\"";
            out += page;
            out += "\"\n";
        } else {
            out += line;
        }
        at = next;
    }
    return replace_file_contents(path, out) ? 0 : -1;
}

void update_fifo_file(std::int32_t id, int type, const std::string& path) {
    // Zero-filled and written whole below, so the reader gets a fixed 128 bytes with NULs after
    // the text. That is below PIPE_BUF, so notices of several writers do not mix.
    std::array<char, 128> notice{};
    if (type == 1) std::snprintf(notice.data(), notice.size(), "login %d", id);
    else if (type == 2) std::snprintf(notice.data(), notice.size(), "logout %d", id);
    else std::snprintf(notice.data(), notice.size(), "%d", id);
    // With O_NONBLOCK, opening a pipe that has no reader fails at once instead of blocking the web
    // program.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // A regular file at this path would open as well; the type check keeps the notice from
    // overwriting its start.
    if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        ssize_t ignored = write(fd, notice.data(), notice.size());
        (void)ignored;
    }
    close(fd);
}

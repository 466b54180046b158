#include "smshubd/pending_jobs.h"

#include "common/byte_codec.h"
#include "common/file_cut.h"
#include "common/file_replace.h"
#include "common/time_scale.h"
#include "common/write_descriptor.h"
#include "smshubd/action_engine.h"
#include "smshubd/api_status.h"
#include "smshubd/job_files.h"
#include "smshubd/job_handover.h"
#include "smshubd/numbers.h"
#include "smshubd/send_sms.h"
#include "smshubd/sockets.h"
#include "smshubd/state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

job_positions job_pos;
// Set by a per-modem append; account_taken_record turns it into permodem_active once a record has
// been taken, so a new per-modem job is first read on a later call.
int permodem_pending = 0;
int permodem_active = 0;

namespace {

constexpr std::size_t copy_chunk = 2038;     // queuing a request
constexpr double emptied_file_pause = 2.0;   // seconds, scaled

char* mapped_positions = nullptr;
// Lets clear_queue_full skip the unlink while this process has set no marker, since it runs at
// each pass over an empty ring.
bool queue_full_marked = false;

struct pending_header {
    std::string tag;
    std::int32_t job_ln = 0;
    std::int32_t p_job_ln = 0;
    std::string line;
};

int next_index(int index) { return (index + 1) % ring_files; }

void reduce_total_size(long long bytes) {
    job_pos.total_size = static_cast<std::int32_t>(std::max<long long>(job_pos.total_size - bytes, 0));
}

long long file_size(int fd) {
    struct stat info{};
    return fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

ssize_t read_some(int fd, char* bytes, std::size_t size) {
    ssize_t n;
    do {
        n = read(fd, bytes, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads exactly size bytes unless the file ends first; the bytes read.
std::size_t read_full(int fd, char* bytes, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read_some(fd, bytes + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Copies length bytes from one descriptor to another in chunks; false when fewer were copied.
bool copy_bytes(int in, int out, long long length, std::size_t chunk) {
    static std::array<char, copy_chunk> buffer;
    while (length > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<long long>(length, static_cast<long long>(chunk)));
        ssize_t n = read_some(in, buffer.data(), want);
        if (n <= 0 || !write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
        length -= n;
    }
    return true;
}

std::string header_bytes(std::int32_t job_ln, std::int32_t p_job_ln, std::string_view line) {
    // Filled with zeros first, so that the line, cut to pending_line_size - 1 characters, still
    // ends in a NUL for read_header to find.
    std::string header(pending_header_size, '\0');
    std::memcpy(header.data(), pending_tag.data(), pending_tag.size());
    store_int32(header.data() + pending_job_ln_offset, job_ln);
    store_int32(header.data() + pending_p_job_ln_offset, p_job_ln);
    std::memcpy(header.data() + pending_line_offset, line.data(), std::min(line.size(), pending_line_size - 1));
    return header;
}

// The header at the offset, zero-filled past what the file holds (an empty file reads as length
// 0); nothing when the read fails.
std::optional<pending_header> read_header(int fd, off_t at) {
    std::array<char, pending_header_size> bytes{};
    if (pread(fd, bytes.data(), bytes.size(), at) < 0) return std::nullopt;
    pending_header header;
    header.tag.assign(bytes.data(), strnlen(bytes.data(), pending_tag_size));
    header.job_ln = load_int32(bytes.data() + pending_job_ln_offset);
    header.p_job_ln = load_int32(bytes.data() + pending_p_job_ln_offset);
    header.line.assign(bytes.data() + pending_line_offset, strnlen(bytes.data() + pending_line_offset, pending_line_size));
    return header;
}

void store_job_positions() {
    if (mapped_positions == nullptr) return;
    // The table holds p_pos at 0, l_pos at 2, the total at 4, then from 8 one int32 for each ring
    // file: the entry of index 1 lies at 8 + 4 * 1 = 12. load_job_positions reads the same
    // offsets.
    store_int16(mapped_positions, static_cast<std::int16_t>(job_pos.p_pos));
    store_int16(mapped_positions + 2, static_cast<std::int16_t>(job_pos.l_pos));
    store_int32(mapped_positions + 4, job_pos.total_size);
    for (int i = 0; i < ring_files; ++i) store_int32(mapped_positions + 8 + 4 * i, job_pos.l_job_ln[i]);
}

void rewrite_job_stats() { write_job_stats(sms_server.queued_jobs, sms_server.lb_jobs, sms_server.local_jobs); }

void mark_queue_full() {
    int fd = open(queue_full_marker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    queue_full_marked = true;
}

void clear_queue_full() {
    if (queue_full_marked) unlink(queue_full_marker);
    queue_full_marked = false;
}

void ring_is_empty() {
    // An idle server finds the ring empty at every pass: the statistics change only once.
    bool changed = job_pos.total_size != 0 || sms_server.queued_jobs != 0;
    // Any difference built up by lost or damaged records ends here: both counts start again at 0.
    job_pos.total_size = 0;
    sms_server.queued_jobs = 0;
    if (changed) rewrite_job_stats();
    clear_queue_full();
}

// Where a record is appended, and how it counts.
enum class queue_kind { ring, per_modem };

// Appends a record to a queue file: the header with the request line, then length bytes of the
// payload. On any failure the file is cut back to its size before. -1 when the queue is full,
// 0 when nothing was appended for another reason (the file cannot be opened or written), 1 when
// queued.
int append_record(queue_kind kind, std::string_view line, int payload, long long length) {
    if (length < 0 || length > max_jobs_file_ln) return 0;
    if (kind == queue_kind::ring) {
        long long size = get_file_size(ring_file_path(job_pos.l_pos));
        if (size > ring_file_limit) job_pos.l_pos = next_index(job_pos.l_pos);
    }
    std::string path = kind == queue_kind::ring ? ring_file_path(job_pos.l_pos) : per_modem_queue_path;
    if (job_pos.total_size >= max_jobs_file_ln) {
        mark_queue_full();
        return -1;
    }
    int out = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "smshubd: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return 0;
    }
    long long old_size = std::max(file_size(out), 0LL);
    std::int32_t previous = job_pos.l_job_ln[job_pos.l_pos];
    std::string header = header_bytes(static_cast<std::int32_t>(length), previous, line);
    bool queued = write_all(out, header) && copy_bytes(payload, out, length, copy_chunk);
    if (!queued) {
        if (ftruncate(out, old_size) != 0) std::fprintf(stderr, "smshubd: cannot cut back %s\n", path.c_str());
        close(out);
        return 0;
    }
    close(out);
    std::int32_t record_length = static_cast<std::int32_t>(length + static_cast<long long>(pending_header_size));
    job_pos.total_size += record_length;
    if (kind == queue_kind::ring) {
        update_job_positions(record_length, job_pos.l_pos);
        ++sms_server.queued_jobs;
        rewrite_job_stats();
    } else {
        permodem_pending = 1;
    }
    return 1;
}

// Queues a "send-sms" line with its request file: 1 when queued, -1 when refused (a full queue,
// no usable request file, an empty one), 0 when the queue file could not take the record (the
// request file is then kept).
int queue_request(queue_kind kind, std::string_view request_line) {
    std::string line(request_line.substr(0, request_line.find_first_of("\r\n")));
    std::optional<send_request_name> name = parse_send_command(line);
    if (!name || !acceptable_request_path(name->path)) return -1;
    int request = open_request_file(name->path);
    if (request < 0) return -1;
    long long length = file_size(request);
    // An empty request would read as the end of its queue file and hide every record after it.
    int result = length <= 0 ? -2 : line.size() < pending_line_size ? append_record(kind, line, request, length) : -1;
    close(request);
    if (result == -1 && name->api && job_pos.total_size >= max_jobs_file_ln) {
        record_api_status(api_id_from_name(name->path), api_status_system_busy);
    }
    // A request that was queued, or refused, is gone from its directory.
    if (result != 0) unlink(name->path.c_str());
    return result == 1 ? 1 : result == 0 ? 0 : -1;
}

// The payload of the first record of an open queue file (after its header).
std::string read_payload(int queue, const pending_header& header) {
    std::string payload(static_cast<std::size_t>(std::max(header.job_ln, 0)), '\0');
    payload.resize(lseek(queue, static_cast<off_t>(pending_header_size), SEEK_SET) < 0
                       ? 0
                       : read_full(queue, payload.data(), payload.size()));
    return payload;
}

void note_damaged_record(std::int32_t job_ln) {
    if (std::FILE* note = std::fopen(damaged_record_note, "we")) {
        std::fprintf(note, "Corrupted pendingjobs = %d, count = %ld\n\n", job_pos.p_pos, static_cast<long>(job_ln));
        std::fclose(note);
    }
}

// A taken record still at the head of its file: cutting it off needs room for the rest of the
// file. Until the cut is done nothing more is taken, or the same record would go out again.
std::optional<std::string> owed_cut;

// A local take in progress, kept in a file until its record is cut off: the queue file, the
// size of the hand-over list before the take, then the record's header. A server killed after
// the hand-over and before the cut finds at its start the same head and a longer list: the
// record went out, and is cut instead of being sent again.
constexpr const char* take_note_path = "/var/run/smshubd_take";

std::optional<std::string> head_bytes(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(pending_header_size, '\0');
    bytes.resize(read_full(fd, bytes.data(), bytes.size()));
    close(fd);
    if (bytes.size() != pending_header_size) return std::nullopt;
    return bytes;
}

void note_local_take(const std::string& path) {
    std::optional<std::string> head = head_bytes(path);
    if (!head || !replace_file_contents(take_note_path, path + "\n" + std::to_string(get_file_size(handed_jobs_path)) + "\n" + *head)) {
        unlink(take_note_path);
    }
}

void forget_local_take() { unlink(take_note_path); }

// At start: the record of a take cut short after its hand-over is owed its cut.
void settle_interrupted_take() {
    std::optional<std::string> note = read_file_contents(take_note_path);
    if (!note) return;
    std::size_t first = note->find('\n');
    std::size_t second = first == std::string::npos ? first : note->find('\n', first + 1);
    std::string path = note->substr(0, first);
    bool handed = false;
    if (second != std::string::npos && (path == per_modem_queue_path || path.starts_with("/var/Jobs/Pending_Jobs_"))) {
        long long listed = std::atoll(note->substr(first + 1, second - first - 1).c_str());
        std::optional<std::string> head = head_bytes(path);
        handed = head && *head == note->substr(second + 1) && get_file_size(handed_jobs_path) > listed;
    }
    if (!handed) {
        forget_local_take();
        return;
    }
    syslog(LOG_WARNING, "smshubd: the record handed over from %s before the last stop is cut", path.c_str());
    reduce_total_size(static_cast<long long>(pending_header_size) + std::max(load_int32(note->data() + second + 1 + pending_job_ln_offset), 0));
    owed_cut = path;
}

// Cuts the taken head off its file (a per-modem file or the ring file being read) and moves on
// when the file is left empty. False when the file could not be rewritten.
bool cut_taken_record(const std::string& path, bool from_per_modem) {
    if (!drop_first_record(path)) {
        if (!owed_cut) syslog(LOG_ERR, "smshubd: no room to cut the record taken from %s; the queue waits", path.c_str());
        owed_cut = path;
        return false;
    }
    owed_cut.reset();
    forget_local_take();
    if (get_file_size(path) > 0) {
        if (!from_per_modem) store_job_positions();
        return true;
    }
    unlink(path.c_str());
    if (from_per_modem) {
        permodem_active = 0;
    } else {
        job_pos.l_job_ln[job_pos.p_pos] = 0;
        store_job_positions();
    }
    scaled_sleep(emptied_file_pause);
    return true;
}

// Removes the record taken from its file and moves the positions on.
void account_taken_record(std::int32_t job_ln, bool from_per_modem) {
    if (job_pos.total_size != 0) {
        job_pos.total_size = std::max<std::int32_t>(job_pos.total_size - job_ln - static_cast<std::int32_t>(pending_header_size), 0);
    }
    cut_taken_record(from_per_modem ? std::string(per_modem_queue_path) : ring_file_path(job_pos.p_pos), from_per_modem);
    if (permodem_pending) {
        permodem_active = 1;
        permodem_pending = 0;
    }
}

// A record is sound when it carries the tag and its payload lies within the file.
bool sound_record(const std::optional<pending_header>& header, long long size) {
    // Callers test for a job_ln of 0 or less first, since a negative one would pass here.
    return header && header->tag == pending_tag &&
           header->job_ln <= size - static_cast<long long>(pending_header_size);
}

// The length of the whole record that begins at this offset of the file's bytes (its header
// with the tag, a length of 0 or more, and its payload within the file), or 0.
long long intact_record_at(std::string_view file, std::size_t at) {
    if (file.size() - at < pending_header_size) return 0;
    std::string_view header = file.substr(at, pending_header_size);
    if (header.substr(0, strnlen(header.data(), pending_tag_size)) != pending_tag) return 0;
    long long job_ln = load_int32(header.data() + pending_job_ln_offset);
    long long length = static_cast<long long>(pending_header_size) + job_ln;
    if (job_ln < 0 || length > static_cast<long long>(file.size() - at)) return 0;
    return length;
}

// The offset of the first whole record after the offset, or the file's size when there is none.
std::size_t next_intact_record(std::string_view file, std::size_t after) {
    for (std::size_t at = after + 1; at < file.size(); ++at) {
        at = file.find(pending_tag, at);
        if (at == std::string_view::npos) break;
        if (intact_record_at(file, at) > 0) return at;
    }
    return file.size();
}

// A head is damaged when its header reads short, its tag is wrong, its length is below -1 or
// its payload runs past the end of the file. A head of length 0 or -1 ends the file's records.
bool damaged_head(std::string_view file) {
    if (file.empty()) return false;
    if (file.size() < pending_header_size) return true;
    if (file.substr(0, strnlen(file.data(), pending_tag_size)) != pending_tag) return true;
    long long job_ln = load_int32(file.data() + pending_job_ln_offset);
    return job_ln < -1 || static_cast<long long>(pending_header_size) + job_ln > static_cast<long long>(file.size());
}

struct repair_result {
    long long removed = 0;       // bytes cut away
    std::int32_t last_length = 0;  // the length of the file's last whole record
    bool written = true;         // false: the repaired file could not be written (no room)
};

// Repairs one queue file: a damaged head is cut to the next whole record (the file emptied when
// there is none), and a torn tail, bytes after the last whole record that no whole record
// follows (a crash during an append), is cut off. Whole records are never cut, also those behind
// damage in the middle, which the reader reaches and repairs later.
repair_result repair_queue_file(const std::string& path) {
    repair_result result;
    std::optional<std::string> bytes = read_file_contents(path);
    if (!bytes || bytes->empty()) return result;
    std::string_view file(*bytes);
    std::size_t head = damaged_head(file) ? next_intact_record(file, 0) : 0;
    std::size_t end = file.size();
    for (std::size_t at = head; at < file.size();) {
        long long length = intact_record_at(file, at);
        if (length > 0) {
            result.last_length = static_cast<std::int32_t>(length);
            at += static_cast<std::size_t>(length);
            continue;
        }
        std::size_t next = next_intact_record(file, at);
        if (next == file.size()) {
            end = at;
            break;
        }
        at = next;
    }
    if (head == 0 && end == file.size()) return result;
    result.removed = static_cast<long long>(head + (file.size() - end));
    if (head == end) {
        int cut = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (cut >= 0) close(cut);
    } else if (!replace_file_contents(path, file.substr(head, end - head))) {
        std::fprintf(stderr, "smshubd: cannot repair %s\n", path.c_str());
        result.removed = 0;
        result.written = false;
    }
    return result;
}

}  // namespace

std::string ring_file_path(int index) { return "/var/Jobs/Pending_Jobs_" + std::to_string(index + 1); }

int map_job_positions() {
    int fd = open(job_positions_path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(job_positions_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        std::array<char, job_positions_size> zeros{};
        if (fd >= 0 && !write_all(fd, std::string_view(zeros.data(), zeros.size()))) {
            close(fd);
            return -1;
        }
    }
    if (fd < 0) return -1;
    if (file_size(fd) < static_cast<long long>(job_positions_size) && ftruncate(fd, job_positions_size) != 0) {
        close(fd);
        return -1;
    }
    void* map = mmap(nullptr, job_positions_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return -1;
    if (mapped_positions != nullptr) munmap(mapped_positions, job_positions_size);
    mapped_positions = static_cast<char*>(map);
    load_job_positions();
    recover_queue();
    return 0;
}

void load_job_positions() {
    if (mapped_positions == nullptr) return;
    // An index outside the ring (a damaged table) starts again at the first file.
    auto index = [](int value) { return value >= 0 && value < ring_files ? value : 0; };
    job_pos.p_pos = index(load_int16(mapped_positions));
    job_pos.l_pos = index(load_int16(mapped_positions + 2));
    job_pos.total_size = load_int32(mapped_positions + 4);
    for (int i = 0; i < ring_files; ++i) job_pos.l_job_ln[i] = load_int32(mapped_positions + 8 + 4 * i);
}

void update_job_positions(std::int32_t length, int index) {
    if (index >= 0 && index < ring_files) job_pos.l_job_ln[index] = length;
    store_job_positions();
}

bool check_ring_file() {
    std::string path = ring_file_path(job_pos.p_pos);
    if (get_file_size(path) <= 0) {
        int made = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (made >= 0) close(made);
        return true;
    }
    repair_result repair = repair_queue_file(path);
    reduce_total_size(repair.removed);
    store_job_positions();
    return repair.written;
}

void recover_queue() {
    // Every ring file is repaired, and the table follows the files: a crash between an append
    // and the table's update leaves a whole record the table does not count yet.
    long long total = 0;
    for (int i = 0; i < ring_files; ++i) {
        std::string path = ring_file_path(i);
        job_pos.l_job_ln[i] = get_file_size(path) > 0 ? repair_queue_file(path).last_length : 0;
        total += std::max(get_file_size(path), 0LL);
    }
    repair_queue_file(per_modem_queue_path);
    long long per_modem = std::max(get_file_size(per_modem_queue_path), 0LL);
    total += per_modem;
    job_pos.total_size = static_cast<std::int32_t>(std::min<long long>(total, INT32_MAX));
    // Records of the per-modem file go out before the ring, as before the restart.
    permodem_pending = 0;
    permodem_active = per_modem > 0 ? 1 : 0;
    queue_full_marked = access(queue_full_marker, F_OK) == 0;
    owed_cut.reset();
    settle_interrupted_take();
    store_job_positions();
    check_ring_file();
}

int add_to_pending_jobs(std::string_view request_line) { return queue_request(queue_kind::ring, request_line); }

int queue_permodem_job(std::string_view request_line) {
    return queue_request(queue_kind::per_modem, request_line) == 1 ? 0 : -1;
}

void add_to_pending_jobs_broadcasttrigger(const std::string& payload_file, long long length) {
    std::string line(broadcast_word);
    std::int32_t api_id = 0;
    if (!api_trigger.id_text.empty()) {
        api_id = clamped_atoi(api_trigger.id_text);
        line += "api" + std::to_string(api_id) + "-" + api_trigger.user;
        api_trigger.id_text.clear();
        api_trigger.user.clear();
    }
    int payload = open(payload_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int queued = payload < 0 ? 0 : append_record(queue_kind::ring, line.substr(0, pending_line_size - 1), payload, length);
    if (payload >= 0) close(payload);
    // A broadcast of the send API refused for a full queue is reported as such.
    if (queued == -1 && api_id > 0) record_api_status(api_id, api_status_system_busy);
    if (queued != 1) syslog(LOG_ERR, "smshubd: a deferred broadcast could not be queued");
    unlink(payload_file.c_str());
}

void queue_deferred_broadcast() {
    if (std::optional<deferred_broadcast> deferred = take_deferred_broadcast())
        add_to_pending_jobs_broadcasttrigger(deferred->payload_file, deferred->length);
}

std::optional<taken_record> take_pending_record(int for_load_balancer) {
    if (for_load_balancer == 0 && sms_server.worker_busy == 1) return std::nullopt;
    if (owed_cut && !cut_taken_record(*owed_cut, *owed_cut == per_modem_queue_path)) return std::nullopt;

    if (for_load_balancer == 0 && permodem_active) {
        int queue = open(per_modem_queue_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        long long size = queue < 0 ? -1 : file_size(queue);
        std::optional<pending_header> header = queue < 0 ? std::nullopt : read_header(queue, 0);
        if (!header || header->job_ln <= 0 || !sound_record(header, size)) {
            // Nothing usable is left there: its bytes leave the count and the ring is read in
            // this same take.
            if (queue >= 0) close(queue);
            reduce_total_size(std::max(size, 0LL));
            unlink(per_modem_queue_path);
            permodem_active = 0;
        } else {
            std::string payload = read_payload(queue, *header);
            close(queue);
            note_local_take(per_modem_queue_path);
            return taken_record{header->line, std::move(payload), header->job_ln, true};
        }
    }

    bool repaired = false;
    for (int files_seen = 0; files_seen <= ring_files;) {
        store_job_positions();
        std::string path = ring_file_path(job_pos.p_pos);
        int queue = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        long long size = queue < 0 ? -1 : file_size(queue);
        std::optional<pending_header> header = queue < 0 ? std::nullopt : read_header(queue, 0);
        if (!header || header->job_ln == 0 || header->job_ln == -1) {
            // A file gone or without a record: the ring is empty when it is the one being
            // written, else the reader moves on to the next file.
            if (queue >= 0) close(queue);
            if (job_pos.p_pos == job_pos.l_pos) {
                if (queue >= 0) unlink(path.c_str());
                ring_is_empty();
                return std::nullopt;
            }
            job_pos.p_pos = next_index(job_pos.p_pos);
            clear_queue_full();
            ++files_seen;
            repaired = false;
            continue;
        }
        if (header->job_ln < -1 || !sound_record(header, size)) {
            close(queue);
            note_damaged_record(header->job_ln);
            if (repaired) {
                // The repair could not reach a whole record: the file's bytes are given up.
                reduce_total_size(std::max(get_file_size(path), 0LL));
                int cut = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
                if (cut >= 0) close(cut);
                repaired = false;
                continue;
            }
            // A repair that finds no room waits for it: the whole records behind stay.
            if (!check_ring_file()) return std::nullopt;
            repaired = true;
            continue;
        }

        if (header->line.starts_with(send_sms_word) || header->line.starts_with(broadcast_word)) {
            std::string payload = read_payload(queue, *header);
            close(queue);
            // A local take is noted before the record is handed out, so that a server killed
            // after its hand-over and before its cut does not send it again.
            if (for_load_balancer == 0) note_local_take(path);
            return taken_record{header->line, std::move(payload), header->job_ln, false};
        }
        // A record of no known kind is dropped.
        close(queue);
        account_taken_record(header->job_ln, false);
        return std::nullopt;
    }
    return std::nullopt;
}

void complete_take(const taken_record& record) { account_taken_record(record.job_ln, record.from_per_modem); }

void abandon_take() { forget_local_take(); }

void send_job_to_lb() {
    if (sms_server.job_name[0] == '\0') return;  // no job was built
    sms_server.queued_jobs = std::max(sms_server.queued_jobs - 1, 0);
    sms_server.lb_jobs = sms_server.lb_jobs < 0 || sms_server.lb_jobs == INT32_MAX ? 0 : sms_server.lb_jobs + 1;
    rewrite_job_stats();
    std::string name(sms_server.job_name.data(), strnlen(sms_server.job_name.data(), sms_server.job_name.size()));
    sms_server.lb_unreported_job = sms_server.api_job ? std::string("api ") + name : name;
    std::string answer;
    if (sms_server.api_job || sms_server.api_refused) {
        answer = name + "api";
        answer.push_back('\0');
        sms_server.api_job = 0;
        sms_server.api_refused = 0;
    } else {
        answer.assign(sms_server.job_name.data(), sms_server.job_name.size());
    }
    send_loopback_datagram(ntohs(sms_server.reply_address.sin_port), answer);
}

bool drop_first_record(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    std::optional<pending_header> header = read_header(fd, 0);
    long long size = file_size(fd);
    long long end = header ? static_cast<long long>(pending_header_size) + std::max(header->job_ln, 0) : -1;
    struct stat info{};
    // A head that is no whole record is left to the repair.
    bool dropped = !header || end > size ||
                   (fstat(fd, &info) == 0 && replace_file_from(fd, end, path, info.st_mode & 07777, copy_chunk));
    close(fd);
    return dropped;
}

std::string quoted_list_to_items(std::string_view list) {
    // The list "123","456" with its quotes becomes 123^|^456^|^. Only a quote or the end of the
    // list closes an item, so 123,456 without quotes stays one item.
    std::string items;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == ',' || list[i] == '"')) ++i;
        if (i >= list.size()) break;
        std::size_t end = list.find('"', i);
        if (end == std::string_view::npos) end = list.size();
        items.append(list.substr(i, end - i));
        items += "^|^";
        i = end;
    }
    return items;
}

int restore_broadcast_request(const std::string& file, std::string_view sender, std::string_view text) {
    // Lays out a request with the fixed user and text fields first, then from request_items_offset
    // three sections, each a label, an int32 length and that many bytes. Only NUMBER has content
    // here; the zero fill pads a short text with NULs.
    std::string request(request_items_offset, '\0');
    std::memcpy(request.data(), "admin", 5);
    std::memcpy(request.data() + request_user_size, text.data(), std::min(text.size(), request_text_size));
    std::string numbers = quoted_list_to_items(sender);
    request += "NUMBER:";
    append_int32(request, static_cast<std::int32_t>(numbers.size()));
    request += numbers;
    request += "NAME:";
    append_int32(request, 0);
    request += "GROUP:";
    append_int32(request, 0);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    bool written = write_all(fd, request);
    written = close(fd) == 0 && written;
    return written ? 0 : -1;
}

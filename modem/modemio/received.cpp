// Taking in messages: "+CMT:" notices, the sweep of stored messages, "+CMTI:" notices met
// while sending; the inbox, the forwarding file and the notices to the SMS server.
#include "modem/modemio/modemio.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/forwarding_file.h"
#include "common/lock_file.h"
#include "common/loopback_socket.h"
#include "common/time_scale.h"
#include "common/write_descriptor.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The prefix counts the text alone, not its own four bytes, so a 40-byte record takes 44 bytes in
// the file. trimmed_inbox steps through the inbox by this rule.
std::string length_prefixed(std::string_view text) {
    std::string record;
    append_int32(record, static_cast<std::int32_t>(text.size()));
    record.append(text);
    return record;
}

// Records of "+CMT:" messages, of which the modem keeps no copy, that could not be written yet,
// oldest first: written before the next record, or at the next tick.
constexpr std::size_t held_records_max = 64;
std::deque<std::string> held_inbox, held_posts;

// Messages read from the SIM whose records could not all be written, or whose copy there could
// not be deleted yet. They stay on the SIM; the ticks write what is owed, and once it is written
// the message is read once more so that its copy there may go. What was done for them (the log
// line, the notice to the forwarder, the report) is not done again.
struct owed_writes {
    std::optional<std::string> inbox, post;
    // Its read after the writes failed (no answer, an error): left to the next sweep, so that
    // a modem silent to it does not cost the wait at every tick.
    bool reread_failed = false;
};
std::map<std::pair<int, std::string>, owed_writes> owed;
// Indexes of owed messages whose records are written, each to be read once more.
std::set<int> owed_written;

bool owed_at(int index) {
    auto entry = owed.lower_bound({index, std::string()});
    return entry != owed.end() && entry->first.first == index;
}

// A read of a stored message ended by its time-out may still be answered, and a later read
// that has no listing to tell its own answer by would take that answer for its own and delete
// its index unread: until a listing has ended (the modem answers in order, so every late answer
// has come by then), such a read leaves its message on the SIM for the sweep.
bool late_answer_possible = false;

// What one read of the modem's input may gather, at most.
constexpr std::size_t input_max = 65536;

// Writes what is owed for a message on the SIM; true once nothing is left.
bool write_owed(owed_writes& left) {
    if (left.post && append_post_file(*left.post, true)) left.post.reset();
    if (left.inbox && store_in_inbox(*left.inbox, true)) left.inbox.reset();
    return !left.post && !left.inbox;
}

// Logs, forwards, stores and reports one parsed message; for a message read from the SIM at
// the index, whether its records are written, so that its copy there may go. A message
// without its service centre is kept, and the modem that lost its header setting is
// restarted after it.
bool process_received(received_sms sms, std::optional<int> sim_index = std::nullopt) {
    if (sms.result == received_sms::outcome::dropped) return true;
    std::optional<std::pair<int, std::string>> key;
    if (sim_index) {
        key.emplace(*sim_index, message_stamp(sms));
        if (auto entry = owed.find(*key); entry != owed.end()) {
            if (!write_owed(entry->second)) return false;
            owed.erase(entry);
            return true;
        }
    }
    if (!worker.gsm_charset) sms.text = convert_incoming_text(sms.text);
    clean_received(sms);
    std::string record = inbox_record_text(sms);
    log_sms_event(sms.sender, "RECV FROM", "recvlog", sms.text);
    owed_writes left;
    if (worker.forwarding) {
        if (worker.post_timer == 0) post_to_smsforward(sms, "post-sms-modem 1");
        else if (!append_post_file(record, key.has_value())) left.post = record;
    }
    if (!store_in_inbox(record, key.has_value())) left.inbox = record;
    sendmessagetosmshubd(received_record(sms.sender, sms.text));
    if (sms.result == received_sms::outcome::no_service_centre) {
        if (worker.busy > 0) worker.restart_deferred = true;
        else restart_modem();
    }
    if (!key || (!left.post && !left.inbox)) return true;
    owed[*key] = std::move(left);
    return false;
}

// The index of another entry of the listing with this stamp.
std::optional<int> other_listed(std::string_view listing, int index, const std::string& stamp) {
    for (int other : cmgl_indexes(listing))
        if (other != index && cmgl_stamp(listing, other) == stamp) return other;
    return std::nullopt;
}

// Whether an answer to a read without a message shows the index empty: "OK", or the error
// for an index that holds nothing. Any other error may pass (a busy SIM).
bool shows_empty_index(std::string_view answer) {
    while (answer.ends_with("\r\n")) answer.remove_suffix(2);
    std::size_t line = answer.rfind("\r\n");
    std::string_view last = line == std::string_view::npos ? answer : answer.substr(line + 2);
    return last == "OK" || last == "+CMS ERROR: 321";
}

// One listing of the messages of a status, each read, stored and deleted by its index. A
// message that could not be read stays on the SIM. False on a time-out.
bool list_messages(const char* status) {
    std::string list = std::string("AT+CMGL=\"") + status + "\"";
    write_at_command(worker.tty, list);
    log_modem_traffic(list, "SEND");
    scaled_sleep(1);
    std::string listing;
    for (;;) {
        std::string chunk;
        if (read_with_timeout(worker.tty, chunk, 2048) < 0) return false;
        listing.append(chunk.substr(0, 7999 - listing.size()));
        std::vector<std::string> messages;
        std::vector<int> stored;
        if (ends_with_final_result(take_notices(listing, messages, stored)) || listing.size() >= 7999) break;
    }
    log_modem_traffic(listing, "RECV");
    late_answer_possible = false;
    std::vector<int> indexes = cmgl_indexes(hand_on_notices(listing));
    for (int index : indexes) read_sms_at_index(index, listing);
    return true;
}

}  // namespace

void read_modem_input() {
    scaled_sleep(1);
    if (worker.tty < 0) return;
    std::string data;
    while (data.size() < input_max) {
        std::string chunk = read_some(worker.tty, 599);
        if (chunk.empty()) break;
        data += chunk;
    }
    for (char& c : data)
        if (c == '\0') c = ' ';
    if (data.find("+CMT:") != std::string::npos) log_modem_traffic(data, "RECV");
    // "+CMTI:" met here waits for the next sweep.
    std::string rest = hand_on_notices(data, false);
    if (!worker.unfinished_notice.empty()) rest += finish_unfinished_notice();
    if (rest.find("CSQ:") != std::string::npos) note_signal_answer(rest, "CSQ:");
}

void read_new_sms(std::string_view message) { process_received(parse_received(message, false)); }

void process_rec_unread() {
    if (worker.busy > 0) {
        worker.sweep_deferred = true;
        return;
    }
    busy_scope busy;
    worker.sweep_deferred = false;
    bool listed = list_messages("REC UNREAD");
    // A listing marks what it lists as read: messages listed before but never stored (a read
    // that failed, a worker killed in a sweep) are found only among the read ones.
    if (listed) listed = list_messages("REC READ");
    send_at_command("AT+CNMI=2,2,0,0,0");
    // Messages stored while the notices were off, also after the listing.
    if (listed) list_messages("REC UNREAD");
    worker.stored_notices.clear();
    // The ticks try once more to read what the sweep did not take.
    for (auto& [key, left] : owed) left.reread_failed = false;
}

bool read_sms_at_index(int index, std::string_view listing) {
    if (index < 0) return false;
    busy_scope busy;
    std::string command = "AT+CMGR=" + std::to_string(index);
    write_at_command(worker.tty, command);
    log_modem_traffic(command, "SEND");
    scaled_sleep(2);
    // Each "+CMGR:" answer of a read is complete once its header and text line have come.
    auto whole = [](std::string_view got) {
        std::size_t header = got.rfind("+CMGR:");
        if (header == std::string_view::npos || ends_with_final_result(got)) return ends_in_whole_line(got);
        std::size_t end = got.find("\r\n", header);
        return end != std::string_view::npos && got.find("\r\n", end + 2) != std::string_view::npos;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(scaled_seconds(60)));
    std::string stamp = cmgl_stamp(listing, index);
    std::vector<int> also_stored;   // listed messages whose late answers came instead
    bool found = false, kept = false, answered_empty = false;
    std::vector<std::string> own_stamps;   // of the messages taken as this index's
    while (!found) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        std::string answer;
        int got = left <= 0 ? 0 : read_answer(left / time_scale(), answer, false, whole);
        if (got != 1) {
            late_answer_possible = late_answer_possible || got == 0;
            break;
        }
        std::size_t at = answer.find("+CMGR:");
        if (at == std::string::npos) {
            answered_empty = shows_empty_index(answer);
            break;
        }
        while (at != std::string::npos) {
            std::size_t next = answer.find("+CMGR:", at + 6);
            received_sms sms = parse_received(std::string_view(answer).substr(at, next - at), true);
            // An answer that does not parse is taken as this index's, as before.
            bool own = stamp.empty() || sms.result == received_sms::outcome::dropped || message_stamp(sms) == stamp;
            std::optional<int> from = own ? std::optional<int>(index) : other_listed(listing, index, message_stamp(sms));
            if (own) own_stamps.push_back(message_stamp(sms));
            bool written = process_received(std::move(sms), from);
            if (own) kept = kept || written;
            else if (from && written) also_stored.push_back(*from);
            found = found || own;
            at = next;
        }
    }
    for (int other : also_stored) delete_sms_at_index(other);
    if (!found) {
        log_sms_event(command, "FAILED TO", "faillog", command + " failed");
        // A message owed at an index the modem shows empty is no longer there to keep: what is
        // still owed for it is held like a record of a message the modem keeps no copy of.
        if (answered_empty)
            std::erase_if(owed, [index](const auto& entry) {
                if (entry.first.first != index) return false;
                if (entry.second.post) append_post_file(*entry.second.post);
                if (entry.second.inbox) store_in_inbox(*entry.second.inbox);
                return true;
            });
        return false;
    }
    // A message whose records could not be written stays on the SIM, and so does one whose
    // answer may have been another read's.
    if (kept && (!stamp.empty() || !late_answer_possible)) delete_sms_at_index(index);
    else if (kept)
        for (const std::string& own_stamp : own_stamps) owed.try_emplace({index, own_stamp});
    return true;
}

void delete_sms_at_index(int index) {
    std::string command = "AT+CMGD=" + std::to_string(index);
    write_at_command(worker.tty, command);
    log_modem_traffic(command, "SEND");
    scaled_sleep(1);
    if (worker.tty >= 0) {
        std::string answer = read_some(worker.tty, 599);
        log_modem_traffic(answer, "RECV");
        hand_on_notices(answer);
    }
}

void run_deferred_work() {
    if (worker.busy > 0) return;
    if (worker.restart_deferred) restart_modem();
    if (worker.sweep_deferred) process_rec_unread();
    for (int index : std::exchange(worker.stored_notices, {})) read_sms_at_index(index);
    // Such a read could not delete the message yet: it waits for the next listing.
    if (late_answer_possible) return;
    // An index whose message a read meanwhile stored and deleted is not read again.
    for (int index : std::exchange(owed_written, {}))
        if (owed_at(index) && !read_sms_at_index(index))
            for (auto entry = owed.lower_bound({index, std::string()}); entry != owed.end() && entry->first.first == index; ++entry)
                entry->second.reread_failed = true;
}

namespace {

// Writes the held records, and the record of a SIM copy when given, before the inbox (trimmed
// when due), newest first. A SIM copy's record the inbox already holds (stored before the
// worker was killed ahead of the delete) is not added again.
bool write_inbox(const std::string* sim_record) {
    std::optional<std::string> old = read_file_contents(inbox_path);
    std::string content;
    if (sim_record) {
        std::string record = length_prefixed(*sim_record);
        if (!old || old->find(record) == std::string::npos) content = std::move(record);
    }
    for (auto record = held_inbox.rbegin(); record != held_inbox.rend(); ++record) content += length_prefixed(*record);
    if (content.empty()) return true;
    if (old) {
        if (static_cast<long long>(old->size()) >= inbox_limit) content += trimmed_inbox(*old, inbox_budget);
        else content += *old;
    }
    if (!replace_file_contents(inbox_path, content)) return false;
    held_inbox.clear();
    return true;
}

// Whether the forwarding file may end in a record cut short (by a kill during an append, or a
// cut-back that failed): checked before the next append, the first one after the start too.
bool post_tail_unsure = true;

// The end of the file's last whole record, when a record cut short ends it; else its size.
off_t whole_records_end(int fd, off_t size) {
    off_t at = 0;
    while (at + 4 <= size) {
        char length_bytes[4];
        if (pread(fd, length_bytes, sizeof length_bytes, at) != 4) return size;
        std::int32_t length = load_int32(length_bytes);
        if (length <= 0 || length > forwarding_record_limit) return size;
        if (at + 4 + length > size) return at;
        at += 4 + length;
    }
    return at;
}

// Appends the held records, and the record of a SIM copy when given, to the forwarding file. A
// record cut short would run into the next one: a write cut short by a full file system is
// taken back, and a record left cut short is taken off before the next append.
bool write_post_file(const std::string* sim_record) {
    std::string records;
    for (const std::string& record : held_posts) records += length_prefixed(record);
    if (sim_record) records += length_prefixed(*sim_record);
    if (records.empty()) return true;
    lock_file lock(post_lock_path, O_WRONLY | O_CREAT | O_APPEND, 0700);
    int out = lock.held() ? open(post_file_path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    if (out < 0) return false;
    struct stat before{};
    bool sized = fstat(out, &before) == 0;
    if (sized && post_tail_unsure) {
        off_t end = whole_records_end(out, before.st_size);
        sized = end == before.st_size || ftruncate(out, end) == 0;
        post_tail_unsure = !sized;
        before.st_size = end;
    }
    bool written = sized && write_all(out, records);
    if (!written && sized && ftruncate(out, before.st_size) != 0) post_tail_unsure = true;
    if (post_tail_unsure) std::fprintf(stderr, "%s cannot be cut back to its last whole record\n", post_file_path);
    close(out);
    lock.remove_and_release();
    if (written) held_posts.clear();
    return written;
}

}  // namespace

namespace {

void report_unwritten(const char* path, std::size_t held, bool sim_copy) {
    std::fprintf(stderr, "%s cannot be written, %zu received message(s) held%s\n", path, held,
                 sim_copy ? ", one kept on the SIM" : "");
}

// Writes a record through the writer: the record of a SIM copy as it is, any other one held
// first, so that it is written with the next record when it cannot be written now.
bool write_received(std::string_view record_text, bool sim_copy, std::deque<std::string>& held,
                    bool (*writer)(const std::string*), const char* path) {
    std::string record(record_text);
    if (!sim_copy) {
        if (held.size() >= held_records_max) {
            std::fprintf(stderr, "%s: no room to hold a further record, the oldest held one is lost\n", path);
            held.pop_front();
        }
        held.push_back(record);
    }
    if (writer(sim_copy ? &record : nullptr)) return true;
    report_unwritten(path, held.size(), sim_copy);
    return false;
}

}  // namespace

bool store_in_inbox(std::string_view record_text, bool sim_copy) {
    return write_received(record_text, sim_copy, held_inbox, write_inbox, inbox_path);
}

bool append_post_file(std::string_view record_text, bool sim_copy) {
    return write_received(record_text, sim_copy, held_posts, write_post_file, post_file_path);
}

void retry_received_writes() {
    if (!held_inbox.empty() && !write_inbox(nullptr)) report_unwritten(inbox_path, held_inbox.size(), false);
    if (!held_posts.empty() && !write_post_file(nullptr)) report_unwritten(post_file_path, held_posts.size(), false);
    // What is owed for messages kept on the SIM is written from here, without reading them.
    for (auto& [key, left] : owed)
        if (write_owed(left) && !left.reread_failed) owed_written.insert(key.first);
}

void post_to_smsforward(const received_sms& sms, std::string_view prefix) {
    // Cut so the notice keeps every separator and its final "]|[" within its limit.
    std::size_t room = forward_notice_max - prefix.size() - 1 - 3;
    notify_smsforward(std::string(prefix) + " " + inbox_record_text(sms, std::min(room, inbox_record_max)) + "]|[");
}

int open_notify_socket(int port, sockaddr_in& peer) {
    peer = loopback_address(port);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The local port stays zero, so the system picks a free one. The peer is filled in even when
    // the call fails, and on success the caller must close the descriptor.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {
void send_datagram(int port, const void* bytes, std::size_t size) {
    sockaddr_in peer{};
    int fd = open_notify_socket(port, peer);
    if (fd < 0) return;
    // The result is ignored: a notice that can't be sent is lost, and the caller isn't told.
    sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    close(fd);
}
}  // namespace

void sendmessagetosmshubd(const smsg_record& record) { send_datagram(record_port, record.data(), record.size()); }

void notify_smsforward(std::string_view text) { send_datagram(forwarder_port, text.data(), text.size()); }

// Taking in messages: "+CMT:" notices, the sweep of stored messages, "+CMTI:" notices met
// while sending; the inbox, the forwarding file and the notices to the SMS server.
#include "modem/modemio/modemio.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/lock_file.h"
#include "common/loopback_socket.h"
#include "common/time_scale.h"
#include "common/write_descriptor.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string length_prefixed(std::string_view text) {
    std::string record;
    append_int32(record, static_cast<std::int32_t>(text.size()));
    record.append(text);
    return record;
}

// Inbox records that could not be written yet, oldest first.
constexpr std::size_t held_records_max = 64;
std::deque<std::string> held_records;

// What one read of the modem's input may gather, at most.
constexpr std::size_t input_max = 65536;

// Logs, forwards, stores and reports one parsed message. A message without its service
// centre is kept, and the modem that lost its header setting is restarted after it.
void process_received(received_sms sms) {
    if (sms.result == received_sms::outcome::dropped) return;
    if (!worker.gsm_charset) sms.text = convert_incoming_text(sms.text);
    clean_received(sms);
    std::string record = inbox_record_text(sms);
    log_sms_event(sms.sender, "RECV FROM", "recvlog", sms.text);
    if (worker.forwarding) {
        if (worker.post_timer != 0) append_post_file(record);
        else post_to_smsforward(sms, "post-sms-modem 1");
    }
    store_in_inbox(record);
    sendmessagetosmshubd(received_record(sms.sender, sms.text));
    if (sms.result == received_sms::outcome::no_service_centre) {
        if (worker.busy > 0) worker.restart_deferred = true;
        else restart_modem();
    }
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
    bool found = false;
    while (!found) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        std::string answer;
        if (left <= 0 || read_answer(left / time_scale(), answer, false, whole) != 1) break;
        std::size_t at = answer.find("+CMGR:");
        if (at == std::string::npos) break;
        while (at != std::string::npos) {
            std::size_t next = answer.find("+CMGR:", at + 6);
            received_sms sms = parse_received(std::string_view(answer).substr(at, next - at), true);
            // An answer that does not parse is taken as this index's, as before.
            bool own = stamp.empty() || sms.result == received_sms::outcome::dropped || message_stamp(sms) == stamp;
            if (!own) {
                for (int other : cmgl_indexes(listing)) {
                    if (other == index || cmgl_stamp(listing, other) != message_stamp(sms)) continue;
                    also_stored.push_back(other);
                    break;
                }
            }
            found = found || own;
            process_received(std::move(sms));
            at = next;
        }
    }
    for (int other : also_stored) delete_sms_at_index(other);
    if (!found) {
        log_sms_event(command, "FAILED TO", "faillog", command + " failed");
        return false;
    }
    delete_sms_at_index(index);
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
}

void store_in_inbox(std::string_view record_text) {
    if (held_records.size() >= held_records_max) {
        std::fprintf(stderr, "inbox: no room to hold a further record, the oldest held one is lost\n");
        held_records.pop_front();
    }
    held_records.emplace_back(record_text);
    retry_inbox();
}

void retry_inbox() {
    if (held_records.empty()) return;
    std::string content;
    for (auto record = held_records.rbegin(); record != held_records.rend(); ++record)
        content += length_prefixed(*record);
    if (std::optional<std::string> old = read_file_contents(inbox_path)) {
        if (static_cast<long long>(old->size()) >= inbox_limit) content += trimmed_inbox(*old, inbox_budget);
        else content += *old;
    }
    if (replace_file_contents(inbox_path, content)) {
        held_records.clear();
        return;
    }
    std::fprintf(stderr, "inbox: %s cannot be written, %zu received message(s) held\n", inbox_path,
                 held_records.size());
}

void post_to_smsforward(const received_sms& sms, std::string_view prefix) {
    // Cut so the notice keeps every separator and its final "]|[" within its limit.
    std::size_t room = forward_notice_max - prefix.size() - 1 - 3;
    notify_smsforward(std::string(prefix) + " " + inbox_record_text(sms, std::min(room, inbox_record_max)) + "]|[");
}

bool append_post_file(std::string_view record_text) {
    lock_file lock(post_lock_path, O_WRONLY | O_CREAT | O_APPEND, 0700);
    int out = lock.held() ? open(post_file_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    bool written = false;
    if (out >= 0) {
        std::string record = length_prefixed(record_text);
        struct stat before{};
        bool sized = fstat(out, &before) == 0;
        written = sized && write_all(out, record);
        // A record cut short by a full file system would run into the next one: taken back.
        if (!written && sized && ftruncate(out, before.st_size) != 0)
            std::fprintf(stderr, "%s cannot be cut back to its last whole record\n", post_file_path);
        close(out);
        lock.remove_and_release();
    }
    if (!written) std::fprintf(stderr, "%s cannot be written, a received message is not forwarded\n", post_file_path);
    return written;
}

int open_notify_socket(int port, sockaddr_in& peer) {
    peer = loopback_address(port);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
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
    sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    close(fd);
}
}  // namespace

void sendmessagetosmshubd(const smsg_record& record) { send_datagram(record_port, record.data(), record.size()); }

void notify_smsforward(std::string_view text) { send_datagram(forwarder_port, text.data(), text.size()); }

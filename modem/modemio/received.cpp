// Taking in messages: "+CMT:" notices, the sweep of stored messages, "+CMTI:" notices met
// while sending; the inbox, the forwarding file and the notices to the SMS server.
#include "modem/modemio/modemio.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/lock_file.h"
#include "common/loopback_socket.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string length_prefixed(std::string_view text) {
    std::string record;
    append_int32(record, static_cast<std::int32_t>(text.size()));
    record.append(text);
    return record;
}

// Logs, forwards, stores and reports one parsed message.
void process_received(received_sms sms) {
    if (sms.result == received_sms::outcome::no_service_centre) {
        restart_modem();
        return;
    }
    if (sms.result != received_sms::outcome::ok) return;
    if (!worker.gsm_charset) sms.text = convert_incoming_text(sms.text);
    std::string record = inbox_record_text(sms);
    log_sms_event(sms.sender, "RECV FROM", "recvlog", sms.text);
    if (worker.forwarding) {
        if (worker.post_timer != 0) append_post_file(record);
        else post_to_smsforward(record, "post-sms-modem 1");
    }
    store_in_inbox(record);
    sendmessagetosmshubd(received_record(sms.sender, sms.text));
}

}  // namespace

void read_modem_input() {
    scaled_sleep(1);
    if (worker.tty < 0) return;
    std::string data = read_some(worker.tty, 599);
    for (char& c : data)
        if (c == '\0') c = ' ';
    std::vector<std::string> messages = split_cmt_messages(data);
    if (!messages.empty()) log_modem_traffic(data, "RECV");
    for (const std::string& message : messages) read_new_sms(message);
    if (data.find("CSQ:") != std::string::npos) note_signal_answer(data, "CSQ:");
}

void read_new_sms_buffer(std::string_view text) {
    for (const std::string& message : split_cmt_messages(text)) read_new_sms(message);
}

void read_new_sms(std::string_view message) { process_received(parse_received(message, false)); }

void sendback(std::string_view answer) { process_received(parse_received(answer, true)); }

void process_rec_unread() {
    if (worker.busy) {
        worker.sweep_deferred = true;
        return;
    }
    const char* list = "AT+CMGL=\"REC UNREAD\"";
    write_at_command(worker.tty, list);
    log_modem_traffic(list, "SEND");
    scaled_sleep(1);
    std::string listing;
    for (;;) {
        std::string chunk;
        if (read_with_timeout(worker.tty, chunk, 2048) < 0) {
            send_at_command("AT+CNMI=2,2,0,0,0");
            worker.sweep_deferred = false;
            return;
        }
        listing.append(chunk.substr(0, 7999 - listing.size()));
        if (chunk.find("OK") != std::string::npos || chunk.find("ERROR") != std::string::npos ||
            listing.size() >= 7999)
            break;
    }
    log_modem_traffic(listing, "RECV");
    read_new_sms_buffer(listing);
    for (int index : cmgl_indexes(listing)) read_sms_at_index(index);
    delete_all_read_sms();
    send_at_command("AT+CNMI=2,2,0,0,0");
    worker.sweep_deferred = false;
}

void read_sms_at_index(int index) {
    if (index < 0) return;
    std::string command = "AT+CMGR=" + std::to_string(index);
    bool was_busy = worker.busy;
    write_at_command(worker.tty, command);
    log_modem_traffic(command, "SEND");
    worker.busy = true;
    scaled_sleep(2);
    std::string answer = read_from_ttyfd(worker.tty, 600);
    log_modem_traffic(answer, "RECV");
    std::size_t at = answer.find("+CMGR:");
    if (at != std::string::npos) {
        sendback(std::string_view(answer).substr(at));
        delete_sms_at_index(index);
    } else {
        log_sms_event(command, "FAILED TO", "faillog", command + " failed");
    }
    worker.busy = was_busy;
}

void delete_sms_at_index(int index) {
    std::string command = "AT+CMGD=" + std::to_string(index);
    write_at_command(worker.tty, command);
    log_modem_traffic(command, "SEND");
    scaled_sleep(1);
    if (worker.tty >= 0) log_modem_traffic(read_some(worker.tty, 599), "RECV");
}

void delete_all_read_sms() {
    const char* command = "AT+CMGD=1,4";
    write_at_command(worker.tty, command);
    log_modem_traffic(command, "SEND");
    scaled_sleep(1);
    if (worker.tty >= 0) log_modem_traffic(read_some(worker.tty, 599), "RECV");
}

void handle_cmti(std::string_view notice) {
    std::size_t comma = notice.find(',');
    if (comma == std::string_view::npos) return;
    std::string number(notice.substr(comma + 1, 12));
    read_sms_at_index(std::atoi(number.c_str()));
}

void store_in_inbox(std::string_view record_text) {
    std::string content = length_prefixed(record_text);
    if (std::optional<std::string> old = read_file_contents(inbox_path)) {
        if (static_cast<long long>(old->size()) >= inbox_limit) content += trimmed_inbox(*old, inbox_budget);
        else content += *old;
    }
    replace_file_contents(inbox_path, content);
}

void post_to_smsforward(std::string_view record_text, std::string_view prefix) {
    std::string notice = std::string(prefix) + " " + std::string(record_text) + "]|[";
    if (notice.size() > forward_notice_max) notice.resize(forward_notice_max);
    notify_smsforward(notice);
}

bool append_post_file(std::string_view record_text) {
    lock_file lock(post_lock_path, O_WRONLY | O_CREAT | O_APPEND, 0700);
    if (!lock.held()) return false;
    int out = open(post_file_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    bool written = false;
    if (out >= 0) {
        std::string record = length_prefixed(record_text);
        written = write(out, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        close(out);
        lock.remove_and_release();
    }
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

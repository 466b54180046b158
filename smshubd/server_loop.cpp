#include "smshubd/server_loop.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/runner.h"
#include "common/text_split.h"
#include "common/time_scale.h"
#include "smshubd/action_engine.h"
#include "smshubd/address_book.h"
#include "smshubd/api_status.h"
#include "smshubd/csv_import.h"
#include "smshubd/interpreter.h"
#include "smshubd/job_files.h"
#include "smshubd/job_handover.h"
#include "smshubd/numbers.h"
#include "smshubd/outbox.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/request_channel.h"
#include "smshubd/send_sms.h"
#include "smshubd/sockets.h"
#include "smshubd/state.h"
#include "smshubd/workers.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr double wait_time = 2.0;  // seconds, scaled
constexpr const char* csv_upload_path = "/var/run/AddressBook.csv";
constexpr const char* csv_export_path = "/var/run/KD_Address_Book.csv";
constexpr const char* csv_location_path = "/var/run/csv_export_file_location_file";

sigset_t wait_mask;  // the signal mask during the wait

sms_request_channel command_channel;

void append_line(const char* path, const char* line) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, std::strlen(line));
    (void)ignored;
    close(fd);
}

void start_time_client() {
    run_options background;
    background.background = true;
    run_command({"/bin/msntp"}, background);
}

void save_pass() {
    append_line(save_trace_path, "save_flag==1\n");
    // A failed save keeps the previous files whole; only the log tells of it.
    if (parse_request("save-address-book ^|^") == "ERROR") {
        syslog(LOG_ERR, "smshubd: the address book could not be saved; the previous save stays");
    }
    append_line(save_trace_path, "after strcpy,parse\n");
    sms_server.save_requested = 0;
    unlink(save_flag_path);
}

std::string csv_export() {
    std::FILE* location = std::fopen(csv_location_path, "we");
    if (location == nullptr) return "ERROR";
    bool written = std::fprintf(location, "%s\n", csv_export_path) > 0;
    if (std::fclose(location) != 0 || !written) return "ERROR";
    if (!export_address_book_csv(csv_export_path)) return "ERROR";
    run_command({"/sbin/create_address_book_tar"});
    return csv_export_path;
}

// Receives one datagram of at most max bytes without waiting; its source becomes the reply
// address.
ssize_t receive_datagram(int fd, char* buffer, std::size_t max) {
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    ssize_t got;
    do {
        // MSG_DONTWAIT matters for the load-balancer socket, which startup leaves in blocking
        // mode: should the reported datagram be gone, the call returns instead of stalling the
        // loop.
        got = recvfrom(fd, buffer, max, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source), &source_size);
    } while (got < 0 && errno == EINTR);
    // A zero-length datagram also sets the reply address; a failed receive keeps the previous one.
    if (got >= 0) sms_server.reply_address = source;
    return got;
}

// An empty or failed receive is passed on as an empty record, which handle_worker_record takes as
// the worker being idle.
void serve_record_socket() {
    std::array<char, 211> record{};
    ssize_t got = receive_datagram(record_socket(), record.data(), 210);
    handle_worker_record(got > 0 ? std::string_view(record.data(), static_cast<std::size_t>(got))
                                 : std::string_view{});
}

// True when the pass ends here.
bool serve_load_balancer_socket() {
    // One byte more than is ever received, so the zeroed buffer stays NUL-terminated when it is
    // turned into a string_view below.
    std::array<char, 65> datagram{};
    if (receive_datagram(sms_server.load_balancer_fd, datagram.data(), 64) <= 0) return true;
    return handle_load_balancer_request(datagram.data());
}

// An empty reply string still goes to send_reply; only a missing optional suppresses the answer.
void serve_command_socket() {
    std::optional<sms_request> request = command_channel.read_request(sms_server.gui_handler_fd);
    if (!request) return;
    std::optional<std::string> reply = dispatch_command(request->command);
    if (reply) sms_request_channel::send_reply(sms_server.gui_handler_fd, request->source, *reply);
}

// The answer to a request that neither its job file nor the queue could take: a request held
// only in memory would be lost with the server, so it is refused, not accepted.
std::string refused_for_room(std::string_view command) {
    refuse_send_request(command);
    return "ERROR";
}

// The words of a load-balancer datagram that are kept.
constexpr int max_report_words = 6;

// Every job the balancer receives is reported in its next request. A request without a report
// means the last job answered never reached it (it stopped waiting for the answer): that job,
// still in its file, goes to the local worker, its sent-items record as a local job's.
void reclaim_unreported_lb_job() {
    std::string job = std::exchange(sms_server.lb_unreported_job, {});
    std::string path = job.starts_with("api ") ? job.substr(4) : job;
    if (path.empty() || access(path.c_str(), F_OK) != 0) return;
    syslog(LOG_WARNING, "smshubd: the load balancer did not report %s; it goes to the local worker", job.c_str());
    // Its record waits for the worker's take, as a local job's does.
    if (write_slave_word(0) && !move_file(outbox_slave_path, job_record_path(path))) {
        syslog(LOG_ERR, "smshubd: the sent-items record of %s is lost", job.c_str());
        unlink(outbox_slave_path);
    }
    hand_job_to_worker(job, 0);
}

// A broadcast trigger's record: the API id and user its line names, and the payload. False when
// the load balancer's take could not queue the sender's copy: the record then stays for a later
// take.
bool take_broadcast(const taken_record& record, int for_load_balancer) {
    std::string_view line = record.line;
    std::size_t api = line.find("api");
    bool api_job = api != std::string_view::npos;
    if (api_job) {
        std::string_view rest = line.substr(api + 3);
        std::size_t dash = rest.find('-');
        api_trigger.id_text = dash == std::string_view::npos ? "0" : std::string(rest.substr(0, dash));
        api_trigger.user = dash == std::string_view::npos ? "admin" : std::string(rest.substr(dash + 1));
        api_trigger.message_id = clamped_atoi(api_trigger.id_text);
        sms_server.api_job = 1;
    }
    std::string payload = record.payload;
    payload.resize(std::max<std::size_t>(payload.size(), request_items_offset), '\0');
    std::string_view bytes(payload);
    auto field = [](std::string_view f) { return f.substr(0, std::min(f.find('\0'), f.size())); };
    std::string_view sender = field(bytes.substr(0, request_user_size));
    std::string_view text = field(bytes.substr(request_user_size, request_text_size));
    std::string_view groups = bytes.substr(request_items_offset);

    if (for_load_balancer == 0) {
        set_broadcast_action(sender, text, groups);
        sms_server.broadcast_deferred = false;
        sms_server.job_name.fill('\0');
        send_broadcast_trigger(0);
        queue_deferred_broadcast();
        if (!sms_server.broadcast_deferred) send_job_to_worker(true);
    } else {
        bool queued_for_sender = true;
        // The sender's copy, as the local broadcast sends it: none to a pseudo-sender or a
        // sender that is no number (the '0' rule), none to an empty sender.
        if (!api_job && !sender.empty() && !sender.starts_with('0')) {
            // The sender gets the text through the local modem; the groups go through the slaves.
            std::string file = "/tmp/fileXXXXXX";
            int fd = mkostemp(file.data(), O_CLOEXEC);
            if (fd >= 0) close(fd);
            queued_for_sender = fd >= 0 && restore_broadcast_request(file, sender, text) == 0 &&
                                queue_permodem_job(std::string(send_sms_word) + file) == 0;
            if (!queued_for_sender && fd >= 0) unlink(file.c_str());
        }
        if (queued_for_sender) {
            set_broadcast_action(sender, text, groups);
            sms_server.job_name.fill('\0');
            send_broadcast_trigger(1);
            send_job_to_lb();
        }
        api_trigger.id_text.clear();
        api_trigger.user.clear();
        if (!queued_for_sender) sms_server.api_job = 0;
        return queued_for_sender;
    }
    api_trigger.id_text.clear();
    api_trigger.user.clear();
    return true;
}

}  // namespace

void create_job_from_pending_jobs(int for_load_balancer) {
    std::optional<taken_record> record = take_pending_record(for_load_balancer);
    if (!record) return;
    if (record->line.starts_with(send_sms_word)) {
        if (for_load_balancer == 0) {
            if (dispatch_send_job(record->line, &record->payload) == job_build::retry) {
                abandon_take();
                return;
            }
        } else {
            job_build built = send_sms_handler(record->line, 1, &record->payload);
            if (built == job_build::retry) return;
            if (built == job_build::built) send_job_to_lb();
        }
    } else if (!take_broadcast(*record, for_load_balancer)) {
        return;
    }
    complete_take(*record);
}

// The old mask is saved first and the four signals are then removed from that copy. They can
// therefore be delivered during ppoll even if the process was started with them blocked.
void block_server_signals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGUSR1, SIGUSR2, SIGCHLD, SIGALRM}) sigaddset(&handled, sig);
    sigprocmask(SIG_BLOCK, &handled, &wait_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGCHLD, SIGALRM}) sigdelset(&wait_mask, sig);
}

int api_ProcessTrigs(std::string_view command) {
    constexpr std::string_view broadcast = "send-sms api2 ";
    constexpr std::string_view action = "send-sms api3 ";
    bool is_broadcast = command.starts_with(broadcast);
    if (!is_broadcast && !command.starts_with(action)) return 0;
    std::string_view path = command.substr(broadcast.size());
    path = path.substr(0, path.find_first_of("\r\n"));
    std::int32_t id = api_id_from_name(path);

    int fd = open_request_file(path);
    if (fd < 0) return 1;
    std::array<char, request_items_offset> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);

    // A received-message record: the pseudo-sender "2" or "3", then the text.
    std::array<char, request_items_offset + 1> record{};
    record[0] = is_broadcast ? '2' : '3';
    std::memcpy(record.data() + request_user_size, head.data() + request_user_size, request_text_size);
    std::string_view user_field(head.data(), request_user_size);
    std::string user(user_field.substr(0, std::min(user_field.find('\0'), user_field.size())));

    if (is_broadcast) {
        // The broadcast job takes the message id and user over, also when it is queued.
        api_trigger.id_text = std::to_string(id);
        api_trigger.user = user;
        api_trigger.message_id = id;
        if (sms_server.worker_busy == 0) sms_server.api_job = 1;
    }
    sms_server.broadcast_deferred = false;
    sms_server.job_name.fill('\0');
    int result = process_received_sms(std::string_view(record.data(), record.size()), sms_origin::send_api);
    queue_deferred_broadcast();
    if (is_broadcast) {
        api_trigger.id_text.clear();
        api_trigger.user.clear();
        if (result == action_none) {
            sms_server.api_job = 0;
            record_api_status(id, api_status_broadcast_error);
        } else if (!sms_server.broadcast_deferred) {
            send_job_to_worker(false);
        }
    } else {
        record_api_status(id, result == action_none ? api_status_invalid_trigger : api_status_done);
    }
    unlink(std::string(path).c_str());
    return 1;
}

std::optional<std::string> dispatch_command(std::string_view command) {
    if (command.starts_with("send-sms")) {
        if (api_ProcessTrigs(command)) return "OK";
        // "OK" and the empty answer mean accepted: the request is then in the queue or its job
        // built, both of which survive a restart.
        if (sms_server.worker_busy == 1) {
            int queued = add_to_pending_jobs(command);
            if (queued == 0) return refused_for_room(command);
            // Refused by the queue (full, or no usable request): nothing of it will be sent.
            return queued == 1 ? "OK" : "ERROR";
        }
        ++sms_server.queued_jobs;
        if (dispatch_send_job(command) == job_build::retry) {
            // No room for the job file: the request waits in the queue.
            sms_server.queued_jobs = std::max(sms_server.queued_jobs - 1, 0);
            if (add_to_pending_jobs(command) != 1) return refused_for_room(command);
        }
        return "";
    }
    if (command.starts_with("CSVFILE")) {
        import_address_book_csv(csv_upload_path);  // empties the upload, removes the plan file
        return "";
    }
    if (command.starts_with("CSVEXPORT")) return csv_export();
    if (command.starts_with("DialoutRequest")) {
        dialout_request();
        return "";
    }
    if (command.starts_with("DialoutRelease")) {
        dialout_release();
        return "";
    }
    return parse_request(command);
}

void handle_worker_record(std::string_view record) {
    if (record.empty() || record.starts_with("P_JB")) {
        // While the line is lent no worker runs: a late report of the stopped one changes nothing.
        if (!sms_server.monitor_enabled) return;
        apply_saved_api_report();
        sms_server.worker_busy = 0;
        if (resend_lost_jobs()) sms_server.worker_busy = 1;
        return;
    }
    // The sender is at byte 4 and the text at byte 54, within a zeroed 211-byte record.
    std::array<char, 211> buffer{};
    std::memcpy(buffer.data(), record.data(), std::min<std::size_t>(record.size(), 210));
    sms_server.broadcast_deferred = false;
    int action = process_received_sms(std::string_view(buffer.data() + 4, buffer.size() - 4));
    queue_deferred_broadcast();
    if (action == 0 && !sms_server.broadcast_deferred) send_job_to_worker(true);
}

bool handle_load_balancer_request(std::string_view datagram) {
    std::string text(datagram.substr(0, std::min<std::size_t>(datagram.size(), 64)));
    text.resize(std::strlen(text.c_str()));
    if (text.find("LB_OK") == std::string::npos) return false;

    // At most six words are kept, which already means "several slaves".
    std::array<char*, max_report_words + 1> word{};
    int count = 0;
    split_to_array(text.data(), word.data(), count, " ", static_cast<int>(word.size()));
    std::vector<std::string_view> words(word.begin(), word.begin() + count);
    if (words.size() <= 2) {
        reclaim_unreported_lb_job();
    } else {
        sms_server.lb_unreported_job.clear();
    }
    bool request = words.size() >= 2 && words[1].starts_with("request");
    if (words.size() == 1) {
        create_job_from_pending_jobs(1);
        return true;
    }
    if (words.size() == 2) {
        if (request) create_job_from_pending_jobs(1);
        return true;
    }
    int id = clamped_atoi(words[2]);
    if (words.size() >= 5) {
        if (id > 0) record_api_status(id, 8);
        set_slave_port(5);
    } else if (words.size() == 4 && words[3].starts_with("ERROR")) {
        if (id > 0) record_api_status(id, 7);
        unlink(outbox_slave_path);
    } else if (words.size() == 4 && words[3].find(':') != std::string_view::npos) {
        std::string_view slave = words[3];
        std::size_t colon = slave.find(':');
        sms_server.lb_slave_address = inet_addr(std::string(slave.substr(0, colon)).c_str());
        sms_server.lb_slave_number = clamped_atoi(slave.substr(colon + 1));
        if (id > 0) record_api_status(id, 6);
        set_slave_port(sms_server.lb_slave_number);
    }
    if (request) create_job_from_pending_jobs(1);
    return true;
}

bool write_slave_word(int slave) {
    int fd = open(outbox_slave_path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The record: the recipients length n, then the slave word at byte n + 4.
    struct stat info{};
    std::array<char, 4> field{};
    bool intact = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  pread(fd, field.data(), field.size(), 0) == static_cast<ssize_t>(field.size());
    std::int64_t length = intact ? load_int32(field.data()) : -1;
    intact = intact && length >= 0 && length + 8 <= info.st_size;
    if (intact) {
        store_int32(field.data(), slave);
        intact = pwrite(fd, field.data(), field.size(), static_cast<off_t>(length + 4)) ==
                 static_cast<ssize_t>(field.size());
    }
    close(fd);
    if (!intact) unlink(outbox_slave_path);
    return intact;
}

void set_slave_port(int slave) {
    if (!write_slave_word(slave)) return;
    // The record leaves the fixed name before the database is told of it: the next
    // load-balancer job writes its own record there, maybe before the database has read this one.
    if (!hand_over_outbox_record(outbox_slave_path)) {
        syslog(LOG_ERR, "smshubd: the sent-items record of a load-balancer job is lost");
        unlink(outbox_slave_path);
    }
}

void run_one_pass() {
    std::array<pollfd, 3> fds{{{record_socket(), POLLIN, 0},
                               {sms_server.load_balancer_fd, POLLIN, 0},
                               {sms_server.gui_handler_fd, POLLIN, 0}}};
    double wait = scaled_seconds(wait_time);
    double restart = seconds_until_next_restart();
    // A negative value leaves the wait alone; 0 makes ppoll return at once.
    if (restart >= 0 && restart < wait) wait = restart;
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(wait);
    // The fraction becomes nanoseconds: 1.25 gives 1 second and 250000000 ns.
    timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
    // ppoll installs wait_mask and starts waiting as one atomic step, so a signal cannot slip in
    // between and go unnoticed until the timeout.
    int ready = ppoll(fds.data(), fds.size(), &timeout, &wait_mask);

    if (sms_server.job_counter_reset) {
        sms_server.job_counter_reset = 0;
        sms_server.queued_jobs = 0;
    }
    if (sms_server.worker_busy == 0) create_job_from_pending_jobs(0);
    if (sms_server.save_requested) {
        save_pass();
        // Datagrams left unread stay in their sockets, and the next ppoll reports them again.
        return;
    }
    supervise_workers();
    sms_server.child_exited = 0;
    if (sms_server.time_settings_due) {
        sms_server.time_settings_due = 0;
        start_time_client();
    }
    // Covers the timeout and a wait interrupted by a signal; the duties above have run in both
    // cases.
    if (ready <= 0) return;

    // Served before commands, so a "P_JB" record frees the worker for a send command read in the
    // same pass.
    if (fds[0].revents & POLLIN) serve_record_socket();
    if ((fds[1].revents & POLLIN) && serve_load_balancer_socket()) return;
    if (fds[2].revents & POLLIN) serve_command_socket();
}

void start_waiting_on_select() {
    for (;;) run_one_pass();
}

// The worker's start-up, main loop, command channel, send queue and its crash-safe
// bookkeeping, the two-minute tick and the signal-file handler.
#include "common/api_report.h"
#include "modem/modemio/modemio.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/serial_line.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

worker_state worker;
// Holds up to 19 characters and the terminating zero. The SIGUSR1 handler reads it at whatever
// point the loop has reached.
char last_signal_text[20] = "";
// Carried on across restarts: read_sig_strength loads it from the second line of the signal file.
volatile long total_sent = 0;
volatile long sent_this_tick = 0;

namespace {

constexpr const char* sig_strength_temporary = "/var/run/.sigStrength.new";
volatile sig_atomic_t ticks_pending = 0;
sigset_t loop_mask;   // the mask of every wait: the one before the ticks were blocked
// Minutes, two per tick. Starting at 2 it reaches 30 on the 14th tick, and after that a multiple
// of 30 comes every 15 ticks.
int tick_counter = 2;

// The job being worked.
struct current_job {
    // -1 means no job is open. send_new_sms goes by this to tell starting a job from going on with
    // one.
    int fd = -1;
    std::string text;
    bool api = false;
    // -1 before the first number, 0 while every number was sent, 4 while every one failed, 1 once
    // the results are mixed.
    int api_status = -1;
    int numbers = 0;
};
current_job job;
std::deque<queued_job> queue;

// Decimal text of a number, built without the C library (for the signal handler).
std::size_t format_long(long value, char* out) {
    char digits[24];
    std::size_t n = 0;
    bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest long from overflowing.
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The digits come out last one first and are turned round below. The body runs at least once,
    // so zero gives "0".
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    std::size_t len = 0;
    if (negative) out[len++] = '-';
    while (n > 0) out[len++] = digits[--n];
    return len;
}

// "/var/run/sigStrength": the last signal value and the total sent, one a line. Only
// async-signal-safe calls, so the SIGUSR1 handler can write it while the loop is in a send.
void write_sig_strength_safe() {
    char content[64];
    std::size_t len = 0;
    for (std::size_t i = 0; i < sizeof last_signal_text && last_signal_text[i] != '\0'; ++i)
        content[len++] = last_signal_text[i];
    content[len++] = '\n';
    len += format_long(total_sent, content + len);
    content[len++] = '\n';
    // Written whole under a name of its own and renamed, so a reader never sees it empty.
    int fd = open(sig_strength_temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool written = write(fd, content, len) == static_cast<ssize_t>(len);
    close(fd);
    if (!written || rename(sig_strength_temporary, sig_strength_path) != 0) unlink(sig_strength_temporary);
}

void sig_stren_signal(int) {
    // The interrupted code may be about to look at errno, which open and write can change.
    int saved = errno;
    write_sig_strength_safe();
    errno = saved;
}

// Only counts. The work of a tick touches the queue and the modem, which a signal handler must not
// do.
void tick_handler(int) { ticks_pending = ticks_pending + 1; }

void install(int signal_number, void (*handler)(int)) {
    // The flags stay zero, so there is no SA_RESTART and a blocking call cut short by one of these
    // signals can fail with EINTR.
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void close_job() {
    if (job.fd >= 0) close(job.fd);
    job.fd = -1;
}

// Reads the 160-byte text at the start of an open job file; the file stays after it.
void read_job_text() {
    char text[job_text_size + 1] = {};
    ssize_t n = pread(job.fd, text, job_text_size, 0);
    // The text ends at its first zero byte or at the record's end, so one that fills the record
    // needs no terminator. A failed or empty read gives an empty text.
    job.text = n > 0 ? std::string(text, strnlen(text, static_cast<std::size_t>(n))) : std::string();
    // pread leaves the file position alone, so this seek is what puts the next read on the first
    // number.
    lseek(job.fd, static_cast<off_t>(job_text_size), SEEK_SET);
}

// Takes the "api " prefix off the head's path and marks the job as an API job.
std::string job_path_of(const std::string& queued) {
    // A plain path leaves job.api untouched, so whoever ends or drops a job has to clear it first.
    if (queued.starts_with("api ")) {
        job.api = true;
        job.api_status = -1;
        return queued.substr(4);
    }
    return queued;
}

// The API status after one more number: 0 all sent, 4 none, 1 mixed.
int next_api_status(int status, bool sent) {
    if (status == -1) return sent ? 0 : 4;
    if ((status == 0 && !sent) || (status == 4 && sent)) return 1;
    return status;
}

// One line appended to the reports file in one write, so a server reading it meanwhile sees
// whole lines.
bool append_api_report(const std::string& report) {
    const std::string line = report + "\n";
    int fd = open(api_reports_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return close(fd) == 0 && written;
}

// The end of a job, in an order where a crash between two steps loses and repeats nothing:
// the report (kept in its file too, for a server that is down), the job file, the offset, then
// the list line.
void finish_job(const std::string& queued, const std::string& path) {
    close_job();
    const std::string report = "api " + path + " " + std::to_string(job.api_status);
    if (job.api && !append_api_report(report)) std::fprintf(stderr, "%s cannot be written\n", api_reports_path);
    sendmessagetosmshubd(text_record("P_JB"));
    if (job.api) sendmessagetosmshubd(text_record("SMSG" + report));
    unlink(path.c_str());
    write_job_offset(0);
    remove_from_jobs_file(queued);
    job.api = false;
    job.api_status = -1;
    job.numbers = 0;
    queue.pop_front();
}

void read_settings() {
    std::string value;
    if (get_config_value(http_server_conf_path, "timeout", value)) worker.post_timer = std::atoi(value.c_str());
    value.clear();
    // Any value but "disable" turns forwarding on; without a value the setting stays as it was.
    if (get_config_value(http_server_conf_path, "status", value)) worker.forwarding = value != "disable";
}

void create_stats_file() {
    // O_EXCL creates the file only when it is absent, so existing figures survive a restart.
    // write_sent_rate does not create it and relies on this step.
    int fd = open(stats_file_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char zeros[24] = {};
    ssize_t ignored = write(fd, zeros, sizeof zeros);
    (void)ignored;
    close(fd);
}

void read_sig_strength() {
    std::ifstream in(sig_strength_path);
    std::string line;
    if (std::getline(in, line)) {
        line.resize(std::min<std::size_t>(line.size(), 19));
        std::snprintf(last_signal_text, sizeof last_signal_text, "%s", line.c_str());
    }
    if (std::getline(in, line)) total_sent = std::atol(line.substr(0, 19).c_str());
}

// The SMS server's process id, for the trace.
void trace_server_pid() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* entry = readdir(proc)) {
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string name;
        // Entries without a readable comm file fail the getline and are passed over.
        if (std::getline(comm, name) && name == "smshubd") std::fprintf(stderr, "smshubd pid %s\n", entry->d_name);
    }
    closedir(proc);
}

}  // namespace

std::deque<queued_job>& send_queue() { return queue; }

void enqueue_job(queued_job node) { queue.push_back(std::move(node)); }

// Appends one path per line. If the file cannot be opened the job still runs from the queue, but a
// restart will not find it.
void add_to_jobs_file(const std::string& path) {
    int fd = open(unfinished_jobs_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line = path + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

void remove_from_jobs_file(const std::string& queued) {
    std::optional<std::string> old = read_file_contents(unfinished_jobs_path);
    if (!old) return;
    std::string path = queued.starts_with("api ") ? queued.substr(4) : queued;
    std::string kept;
    std::size_t at = 0;
    while (at < old->size()) {
        std::size_t end = old->find('\n', at);
        std::string line = old->substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? old->size() : end + 1;
        if (line != path && line != "api " + path) kept += line + "\n";
    }
    if (kept != *old) replace_file_contents(unfinished_jobs_path, kept);
}

void write_job_offset(long long offset, std::optional<int> api_status) {
    std::string content = std::to_string(offset) + "\n";
    if (api_status) content += std::to_string(*api_status) + "\n";
    if (!replace_file_contents(job_offset_path, content))
        std::fprintf(stderr, "%s cannot be written\n", job_offset_path);
}

void write_pid_file() {
    std::string pid = std::to_string(getpid());
    replace_file_contents(pid_file_path, pid);
}

void write_sent_rate(long per_minute) {
    int fd = open(stats_file_path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    char bytes[4];
    std::int32_t value = static_cast<std::int32_t>(per_minute);
    std::memcpy(bytes, &value, sizeof bytes);
    // Overwrites just the first four bytes, in the machine's byte order; the rest of the file
    // stays because it is opened without O_TRUNC.
    ssize_t ignored = pwrite(fd, bytes, sizeof bytes, 0);
    (void)ignored;
    close(fd);
}

void start_tick_timer() {
    install(SIGALRM, tick_handler);
    // Ticks are taken only while the worker waits for input, which unblocks them atomically: a
    // tick just before a wait still ends it, and no fixed wait is cut short by one.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, &loop_mask);
    sigdelset(&loop_mask, SIGALRM);
    wait_signal_mask = &loop_mask;
    auto interval = [](double seconds) {
        double scaled = scaled_seconds(seconds);
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(scaled);
        tv.tv_usec = static_cast<suseconds_t>((scaled - static_cast<double>(tv.tv_sec)) * 1e6);
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;
        return tv;
    };
    itimerval timer{};
    timer.it_value = interval(180);
    timer.it_interval = interval(120);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void run_due_ticks() {
    while (ticks_pending > 0) {
        ticks_pending = ticks_pending - 1;
        tick_counter += 2;
        // One query waiting behind a long job is enough.
        bool query_waiting = std::any_of(queue.begin(), queue.end(), [](const queued_job& q) {
            return q.path.starts_with(signal_pseudo_job);
        });
        if (!query_waiting) enqueue_job({signal_pseudo_job, 0});
        if (tick_counter % 30 == 0) process_rec_unread();
        write_sent_rate(sent_this_tick / 2);
        sent_this_tick = 0;
        retry_received_writes();
    }
}

int bind_command_socket() {
    // Non-blocking, so a recv without a waiting datagram cannot hold up the main loop.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(command_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {
// Stays -1 when binding fails; poll skips negative descriptors, so the loop then runs without
// commands.
int command_socket = -1;
}

void put_in_send_queue(std::string_view datagram) {
    modem_command command = parse_modem_command(datagram);
    switch (command.what) {
        case modem_command::kind::reset:
            restart_modem();
            break;
        case modem_command::kind::set_timer:
            worker.post_timer = command.number;
            break;
        case modem_command::kind::set_status:
            std::fprintf(stderr, "Status Entered\r\n");
            worker.forwarding = command.text != "disable";
            std::fprintf(stderr, "Status exit\r\n");
            break;
        case modem_command::kind::signal_command:
            worker.signal_command = command.text;
            break;
        case modem_command::kind::job:
            // Every path keeps its place in the queue; only a job file's path is listed.
            enqueue_job({command.text, 0});
            if (!command.text.starts_with(signal_pseudo_job) && acceptable_job_path(command.text))
                add_to_jobs_file(command.text);
            break;
        case modem_command::kind::ignored:
            break;
    }
}

void send_new_sms() {
    if (queue.empty()) return;
    queued_job& head = queue.front();
    std::string queued = head.path;
    std::string path = queued.starts_with("api ") ? queued.substr(4) : queued;
    if (job.fd < 0) {
        path = job_path_of(queued);
        if (path.starts_with(signal_pseudo_job)) {
            query_signal();
            job.api = false;
            queue.pop_front();
            return;
        }
        job.fd = open_job_file(path);
        if (job.fd < 0) {
            // Not a job file this worker may open: dropped, and nothing is deleted.
            remove_from_jobs_file(queued);
            job.numbers = 0;
            job.api = false;
            job.api_status = -1;
            queue.pop_front();
            sendmessagetosmshubd(text_record("P_JB"));
            return;
        }
        read_job_text();
        job.numbers = 0;
    }
    char number[job_number_size + 1] = {};
    ssize_t n = read(job.fd, number, job_number_size);
    if (n != static_cast<ssize_t>(job_number_size)) {
        finish_job(queued, path);
        return;
    }
    // The offset (and an API job's status) is written as soon as the modem has taken the
    // message, so a crash after it does not send the message again.
    long long next_offset = lseek(job.fd, 0, SEEK_CUR);
    bool recorded = false;
    auto record_progress = [&](bool sent) {
        if (job.api) job.api_status = next_api_status(job.api_status, sent);
        write_job_offset(next_offset, job.api ? std::optional<int>(job.api_status) : std::nullopt);
        recorded = true;
    };
    int sent = send_sms(std::string(number, strnlen(number, job_number_size)), job.text,
                        [&] { record_progress(true); });
    if (!recorded) record_progress(sent != 0);
    ++job.numbers;
    if (!queue.empty()) queue.front().numbers_sent = static_cast<std::int16_t>(job.numbers);
    drain_line();
    run_deferred_work();
}

void process_unfinished_jobs() {
    std::ifstream in(unfinished_jobs_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 99) line.resize(99);
        if (!line.empty()) enqueue_job({line, 0});
    }
    std::ifstream offset_file(job_offset_path);
    long long offset = 0;
    int api_status = -1;
    if (!(offset_file >> offset) || offset == 0 || queue.empty()) return;
    offset_file >> api_status;
    std::string path = job_path_of(queue.front().path);
    job.fd = open_job_file(path);
    struct stat status{};
    if (job.fd < 0 || fstat(job.fd, &status) != 0) {
        close_job();
        job.api = false;
        write_job_offset(0);
        return;
    }
    read_job_text();
    // Only an offset at a number's start within this file is taken; else the job starts over.
    long long first = static_cast<long long>(job_text_size);
    if (offset < first || (offset - first) % static_cast<long long>(job_number_size) != 0 || offset > status.st_size)
        return;
    lseek(job.fd, static_cast<off_t>(offset), SEEK_SET);
    job.numbers = static_cast<int>((offset - first) / static_cast<long long>(job_number_size));
    if (job.api && api_status >= 0) job.api_status = api_status;
}

void send_loopback_sms() {
    std::ifstream in(modem_conf_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 98) line.resize(98);
        // The first line that contains "sim_number" decides: without '=' or without a digit after
        // it, nothing is sent.
        if (line.find("sim_number") == std::string::npos) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) return;
        std::string number = line.substr(eq + 1);
        if (!number.empty() && number.find_first_of("0123456789") != std::string::npos)
            send_sms(number, loopback_text);
        return;
    }
}

int modemio_main(int argc, char** argv) {
    openlog("modem", LOG_CONS | LOG_PERROR, LOG_LOCAL0);
    trace_server_pid();
    create_stats_file();
    read_sig_strength();
    install(SIGUSR1, sig_stren_signal);
    read_settings();
    write_pid_file();
    // Jobs handed over while the modem starts wait in the socket for the first pass.
    command_socket = bind_command_socket();
    if (command_socket < 0)
        std::fprintf(stderr, "modemio: port %d cannot be bound, no commands are taken\n", command_port);
    set_led_thresholds();
    serial_settings settings;
    if (argc > 1) settings.device = argv[argc - 1];
    worker.tty = getserialfd(settings);
    restart_modem();
    query_signal();
    start_tick_timer();
    send_loopback_sms();
    process_unfinished_jobs();
    sendmessagetosmshubd(text_record("P_JB"));
    for (;;) {
        run_due_ticks();
        pollfd fds[2] = {{worker.tty, POLLIN, 0}, {command_socket, POLLIN, 0}};
        long long pass = static_cast<long long>(scaled_seconds(1) * 1e9) + 1000;
        timespec wait{static_cast<time_t>(pass / 1000000000), static_cast<long>(pass % 1000000000)};
        int ready = ppoll(fds, 2, &wait, &loop_mask);
        if (ready > 0) {
            if (worker.tty >= 0 && (fds[0].revents & POLLIN)) read_modem_input();
            else if (fds[0].revents & (POLLHUP | POLLERR)) scaled_sleep(1);
            if (command_socket >= 0 && (fds[1].revents & POLLIN)) {
                char datagram[command_datagram_max];
                ssize_t n = recv(command_socket, datagram, sizeof datagram, 0);
                if (n >= 0) put_in_send_queue(std::string_view(datagram, static_cast<std::size_t>(n)));
            }
        }
        run_due_ticks();
        run_deferred_work();
        if (!queue.empty()) send_new_sms();
    }
}

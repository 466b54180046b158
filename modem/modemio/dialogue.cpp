// Everything the worker says to its GSM modem: initialisation, init strings, restart, sending
// one message with its retries, and the signal query.
#include "modem/modemio/modemio.h"

#include "common/config_file.h"
#include "common/leds.h"
#include "common/log_helpers.h"
#include "common/text_helpers.h"
#include "common/time_scale.h"
#include "common/write_descriptor.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* init_commands[] = {"ATE0", "AT+CMEE=1", "AT+WIND=0", "AT+CMGF=1",
                                         "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=0"};
constexpr int dialing_shm_key = 0x4000;
constexpr unsigned long modem_reset_request = 0x545F;
// What one pass may take from a modem that keeps writing, before the rest waits for the next.
constexpr int drain_rounds = 64;
// A notice is one header and one text line; anything longer without an end is garbage.
constexpr std::size_t unfinished_notice_max = 2048;
// How long the end of a notice cut off by a read is waited for, in seconds.
constexpr double notice_end_wait = 5;

// The key of the signal answer: the command from its '+', in capitals ("+CSQ").
std::string signal_answer_key() {
    const std::string& command = worker.signal_command;
    std::string key = command.substr(std::min(command.find('+'), command.size()));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// One read of the modem's answer after a fixed wait, its notices handed on.
std::string answer_after(double seconds, std::size_t size) {
    scaled_sleep(seconds);
    if (worker.tty < 0) return {};
    std::string answer = read_some(worker.tty, size);
    if (!answer.empty()) log_modem_traffic(answer, "RECV");
    return hand_on_notices(answer);
}

}  // namespace

std::string hand_on_notices(std::string_view data, bool note_stored) {
    std::vector<std::string> messages;
    std::vector<int> stored;
    std::string input = std::exchange(worker.unfinished_notice, {});
    input += data;
    std::string rest = take_notices(input, messages, stored, &worker.unfinished_notice);
    // A line that never ends is no notice worth waiting for.
    if (worker.unfinished_notice.size() > unfinished_notice_max)
        messages.push_back(std::exchange(worker.unfinished_notice, {}));
    if (note_stored) worker.stored_notices.insert(worker.stored_notices.end(), stored.begin(), stored.end());
    if (worker.awaiting_result && rest.find("+CMGS:") != std::string::npos) worker.late_acceptance = true;
    for (const std::string& message : messages) read_new_sms(message);
    return rest;
}

namespace {

using deadline_clock = std::chrono::steady_clock;

deadline_clock::time_point deadline_after(double seconds) {
    return deadline_clock::now() + std::chrono::duration_cast<deadline_clock::duration>(
                                       std::chrono::duration<double>(scaled_seconds(seconds)));
}

// One read that comes before the deadline, logged, its notices handed on (with settle, one
// second after the line turns readable). 1 and the rest of the data, 0 on a time-out, -1 on
// an error.
int read_before(deadline_clock::time_point deadline, bool settle, std::string& rest) {
    for (;;) {
        double left = std::chrono::duration<double>(deadline - deadline_clock::now()).count();
        if (left <= 0) return 0;
        int ready = wait_readable(worker.tty, left / time_scale());
        if (ready <= 0) return ready;
        if (settle) scaled_sleep(1);
        std::string data = read_some(worker.tty, 599);
        if (data.empty()) {
            // A line that reports input but gives none: wait a moment rather than spin.
            scaled_sleep(0.1);
            continue;
        }
        log_modem_traffic(data, "RECV");
        rest = hand_on_notices(data);
        return 1;
    }
}

}  // namespace

std::string finish_unfinished_notice() {
    std::string other;
    auto deadline = deadline_after(notice_end_wait);
    std::string rest;
    while (!worker.unfinished_notice.empty() && worker.tty >= 0 && read_before(deadline, false, rest) == 1)
        other += rest;
    if (!worker.unfinished_notice.empty()) read_new_sms(std::exchange(worker.unfinished_notice, {}));
    return other;
}

void drain_line() {
    if (worker.tty < 0) return;
    for (int round = 0; round < drain_rounds; ++round) {
        std::string data = read_some(worker.tty, 599);
        if (data.empty()) break;
        hand_on_notices(data);
    }
    finish_unfinished_notice();
    tcflush(worker.tty, TCIOFLUSH);
}

int read_answer(double seconds, std::string& answer, bool settle, const std::function<bool(std::string_view)>& whole) {
    answer.clear();
    auto deadline = deadline_after(seconds);
    for (;;) {
        std::string rest;
        int got = read_before(deadline, settle, rest);
        // What came of an answer cut off at the limit is judged as it is.
        if (got == 0 && !blank_answer(answer)) return 1;
        if (got <= 0) return got;
        answer += rest;
        if (!blank_answer(answer) && (!whole || whole(answer))) return 1;
    }
}

bool ends_in_whole_line(std::string_view answer) { return answer.ends_with("\r\n"); }

const sigset_t* wait_signal_mask = nullptr;

int wait_readable(int fd, double seconds) {
    if (fd < 0) {
        if (seconds > 0) scaled_sleep(seconds);
        return seconds < 0 ? -1 : 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(scaled_seconds(std::max(seconds, 0.0)));
    for (;;) {
        int timeout = -1;
        if (seconds >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        pollfd p{fd, POLLIN, 0};
        timespec limit{timeout / 1000, (timeout % 1000) * 1000000L};
        int n = ppoll(&p, 1, timeout < 0 ? nullptr : &limit, wait_signal_mask);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (p.revents & (POLLERR | POLLNVAL)) return -1;
        return 1;
    }
}

// An empty result stands for end of file, no data and a read error alike; callers cannot tell them
// apart.
std::string read_some(int fd, std::size_t size) {
    std::string buffer(size, '\0');
    for (;;) {
        ssize_t n = read(fd, buffer.data(), size);
        if (n < 0 && errno == EINTR) continue;
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
}

bool write_at_command(int fd, std::string_view text) {
    if (fd < 0) return false;
    std::string line(text);
    line += "\r\n";
    return write_all(fd, line);
}

void log_modem_traffic(std::string_view text, std::string_view direction) {
    std::string t(text), d(direction);
    syslog(LOG_INFO, "livelog: [%s] : %s", d.c_str(), t.c_str());
}

void log_sms_event(std::string_view number, std::string_view event, std::string_view log_name,
                   std::string_view text) {
    // Cuts the modem's closing result from a received text: "Hi\r\nOK\r\n" is logged as "Hi". When
    // there is no match, find gives npos and the text stays whole.
    if (event == "RECV FROM") text = text.substr(0, text.find("\r\nOK"));
    log_trigger_event(number, event, log_name, text);
}

void send_at_command(std::string_view command) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool written = write_at_command(worker.tty, command);
        log_modem_traffic(command, "SEND");
        if (!written) {
            scaled_sleep(1);
            continue;
        }
        if (answer_after(1, 299).find("OK") != std::string::npos) return;
    }
}

int init_modem(int fd) {
    int failures = 0;
    for (const char* command : init_commands) {
        for (;;) {
            write_at_command(fd, command);
            log_modem_traffic(command, "SEND");
            if (answer_after(3, 599).find("OK") != std::string::npos) break;
            if (++failures >= 3) return -1;
            scaled_sleep(3);
        }
    }
    return 1;
}

void send_init_strings() {
    std::ifstream in(init_strings_path);
    std::string line;
    while (std::getline(in, line)) {
        if (!in.eof()) line += '\n';
        if (line.size() > 98) line.resize(98);
        if (line.find("initstring") == std::string::npos) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() < 2) continue;
        if (value == "AT+CSCS=\"GSM\"\n") worker.gsm_charset = true;
        if (value == "AT+CSCS=\"PCCP437\"\n") worker.gsm_charset = false;
        value = value.substr(0, value.find('\r'));
        value = value.substr(0, value.find('\n'));
        write_at_command(worker.tty, value);
        log_modem_traffic(value, "SEND");
        answer_after(2, 99);
    }
}

void restart_modem() {
    if (worker.restarting) return;
    worker.restarting = true;
    {
        busy_scope busy;
        do {
            send_at_command("AT+CFUN=0");
            int reset = ioctl(worker.tty, modem_reset_request, 0);
            log_modem_traffic(reset < 0 ? "Modem Reset unsuccessful" : "Modem Reset successful", "SEND");
        } while (init_modem(worker.tty) != 1);
        send_init_strings();
    }
    worker.restarting = false;
    worker.restart_deferred = false;
    process_rec_unread();
}

int check_international(std::string& number) {
    keep_phone_digits(number);
    int id = shmget(dialing_shm_key, 0, 0);
    if (id < 0) return 1;
    shmid_ds info{};
    if (shmctl(id, IPC_STAT, &info) != 0 || info.shm_segsz < sizeof(std::int32_t)) return 1;
    void* segment = shmat(id, nullptr, SHM_RDONLY);
    if (segment == reinterpret_cast<void*>(-1)) return 1;
    std::int32_t limit = 0;
    std::memcpy(&limit, segment, sizeof limit);
    shmdt(segment);
    long digits = static_cast<long>(number.size()) - (number.starts_with('+') ? 1 : 0);
    return (limit != 0 && digits > limit) ? 0 : 1;
}

int send_sms(std::string number, std::string_view text, const std::function<void()>& accepted) {
    worker.attempts = 0;
    if (!check_international(number)) {
        log_sms_event(number, "FAILED TO", "faillog", "International messaging is disabled, message cannot be sent.");
        return 0;
    }
    if (!has_digit(number)) return 0;
    std::string command = "AT+CMGS=" + number;
    std::string safe = modem_safe_text(text);
    std::string body = worker.gsm_charset ? safe : convert_outgoing_text(safe);
    busy_scope busy;
    auto failed_for_good = [&] {
        log_sms_event(number, "FAILED TO", "faillog", text);
        restart_modem();
        return 0;
    };
    auto taken = [&] {
        if (accepted) accepted();
        sent_this_tick = sent_this_tick + 1;
        total_sent = total_sent + 1;
        log_sms_event(number, "SENT TO", "sentlog", text);
        return 1;
    };
    auto timed_out = [&] {
        restart_modem();
        ++worker.attempts;
        wait_for_any_cmt(30);
    };
    while (worker.attempts <= 2) {
        if (!write_at_command(worker.tty, command)) return 0;
        log_modem_traffic(command, "SEND");
        scaled_sleep(1);
        std::string answer;
        int got = read_answer(60, answer, false);
        if (got < 0) return 0;
        if (got == 0) {
            // A modem that opened text entry without its prompt would take every later
            // command as text: escape ends the entry, unsent.
            write_all(worker.tty, "\x1B");
            log_modem_traffic("ESC", "SEND");
            timed_out();
            continue;
        }
        if (answer.find('>') == std::string::npos) {
            if (++worker.attempts >= 3) return failed_for_good();
            wait_for_any_cmt(30);
            continue;
        }
        std::string entry = body + '\x1A';
        if (!write_all(worker.tty, entry)) return 0;
        log_modem_traffic(body, "SEND");
        scaled_sleep(1);
        // Notices that come before the result are handed on, and the result is waited for
        // within the same limit.
        got = read_answer(60, answer, true, ends_in_whole_line);
        if (got < 0) return 0;
        if (got == 0) {
            // A result that comes during the restart still tells that the network took the
            // message: sending it again would deliver it twice.
            worker.awaiting_result = true;
            worker.late_acceptance = false;
            timed_out();
            worker.awaiting_result = false;
            if (worker.late_acceptance) return taken();
            continue;
        }
        if (checkresp(answer) == 1) return taken();
        if (++worker.attempts >= 3) return failed_for_good();
        wait_for_any_cmt(30);
    }
    std::fprintf(stderr, "Sending the AT command - %s failed permanently\n", command.c_str());
    restart_modem();
    wait_for_signal();
    return 0;
}

void wait_for_signal() {
    std::string key = signal_answer_key();
    for (;;) {
        write_at_command(worker.tty, worker.signal_command);
        scaled_sleep(1);
        std::string answer = worker.tty < 0 ? std::string() : hand_on_notices(read_some(worker.tty, 599));
        std::optional<int> level = signal_level_after(answer, key);
        if (level && *level >= 1 && *level <= 31) return;
    }
}

void note_signal_answer(std::string_view answer, std::string_view key) {
    std::optional<int> level = signal_level_after(answer, key);
    // Without a level in the answer, the lights and last_signal_text keep their previous state.
    if (!level) return;
    toggle_gpio_pins(*level);
    std::snprintf(last_signal_text, sizeof last_signal_text, "%d", *level);
}

void query_signal() {
    drain_line();
    write_at_command(worker.tty, worker.signal_command);
    log_modem_traffic(worker.signal_command, "SEND");
    std::string answer = answer_after(1, 599);
    std::string key = signal_answer_key();
    if (!key.empty() && answer.find(key) != std::string::npos) note_signal_answer(answer, key);
}

void set_led_thresholds() { set_signal_thresholds(csq_thresholds); }

// A pause that any modem input cuts short, not just a +CMT notice; whatever arrives goes to
// read_modem_input.
void wait_for_any_cmt(double seconds) {
    if (wait_readable(worker.tty, seconds) == 1) read_modem_input();
}

// Returns -1 for a time-out and an error alike, and 0 when the wake-up brought no bytes. size must
// be at least 1, because size - 1 bytes are asked for.
int read_with_timeout(int fd, std::string& out, std::size_t size) {
    int ready = wait_readable(fd, 60);
    if (ready <= 0) return -1;
    scaled_sleep(1);
    out = read_some(fd, size - 1);
    return static_cast<int>(out.size());
}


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
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

namespace {

// init_modem sends these in order, each needing an OK before the next. ATE0 turns the echo off,
// and AT+CMGF=1 selects the text mode that send_sms relies on when it puts a phone number into
// AT+CMGS.
constexpr const char* init_commands[] = {"ATE0", "AT+CMEE=1", "AT+WIND=0", "AT+CMGF=1",
                                         "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=0"};
constexpr int dialing_shm_key = 0x4000;
constexpr unsigned long modem_reset_request = 0x545F;

// Waits for the modem's answer up to the given seconds (scaled): 1 and the bytes read (after one
// more second, so the whole answer is in), 0 on a time-out, -1 on an error. A wake-up that
// reads nothing waits again.
int wait_for_answer(int fd, double seconds, std::string& answer, bool settle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(scaled_seconds(seconds));
    for (;;) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return 0;
        // The time left is already scaled and wait_readable scales its argument again, so it is
        // divided back here; otherwise the factor would apply twice.
        int ready = wait_readable(fd, left / time_scale());
        if (ready <= 0) return ready;
        if (settle) scaled_sleep(1);
        answer = read_some(fd, 599);
        if (!answer.empty()) return 1;
        // A line that reports input but gives none: wait a moment rather than spin.
        scaled_sleep(0.1);
    }
}

}  // namespace

// Returns 1 when input is ready, 0 on a time-out and -1 on an error; negative seconds wait without
// limit. With no open descriptor it sleeps the time away, which keeps polling loops such as
// wait_for_signal from spinning.
int wait_readable(int fd, double seconds) {
    if (fd < 0) {
        if (seconds > 0) scaled_sleep(seconds);
        return seconds < 0 ? -1 : 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(scaled_seconds(std::max(seconds, 0.0)));
    for (;;) {
        int timeout = -1;
        if (seconds >= 0) {
            // Worked out afresh on each pass, so a signal does not restart the full wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        // POLLHUP alone is not an error here: it returns 1, and the read that follows may come
        // back empty.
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

// Tries up to three times, until an answer contains OK. A failed write, silence and an answer
// without OK each use up one try, and the caller is not told which way it ended.
void send_at_command(std::string_view command) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool written = write_at_command(worker.tty, command);
        log_modem_traffic(command, "SEND");
        scaled_sleep(1);
        if (!written) continue;
        std::string answer = read_some(worker.tty, 299);
        if (answer.empty()) continue;
        log_modem_traffic(answer, "RECV");
        // An incoming message can share the read with the answer; its bytes have left the line, so
        // it is passed on now.
        if (answer.find("+CMT:") != std::string::npos) read_new_sms_buffer(answer);
        if (answer.find("OK") != std::string::npos) return;
    }
}

int init_modem(int fd) {
    int failures = 0;
    for (const char* command : init_commands) {
        for (;;) {
            write_at_command(fd, command);
            log_modem_traffic(command, "SEND");
            scaled_sleep(3);
            std::string answer = fd < 0 ? std::string() : read_some(fd, 599);
            if (!answer.empty()) log_modem_traffic(answer, "RECV");
            if (answer.find("OK") != std::string::npos) break;
            // Failures are counted over the whole sequence, not for each command: two on ATE0 and
            // one on AT+CMGF=1 already give -1.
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
        // getline drops the newline; it is put back because the character set comparisons below
        // include it.
        if (!in.eof()) line += '\n';
        if (line.size() > 98) line.resize(98);
        if (line.find("initstring") == std::string::npos) continue;
        // Splits at the first '=', so later ones stay in the value: initstring1=AT+CSCS="GSM"
        // yields AT+CSCS="GSM".
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() < 2) continue;
        // This flag decides whether send_sms passes the text through convert_outgoing_text, so it
        // must follow the character set given to the modem.
        if (value == "AT+CSCS=\"GSM\"\n") worker.gsm_charset = true;
        if (value == "AT+CSCS=\"PCCP437\"\n") worker.gsm_charset = false;
        value = value.substr(0, value.find('\r'));
        value = value.substr(0, value.find('\n'));
        write_at_command(worker.tty, value);
        log_modem_traffic(value, "SEND");
        scaled_sleep(2);
        std::string answer = worker.tty < 0 ? std::string() : read_some(worker.tty, 99);
        log_modem_traffic(answer, "RECV");
    }
}

// Repeats the reset until init_modem succeeds, so it does not return while the modem fails to
// answer. Unread messages are processed last, after the init strings are sent and busy is cleared.
void restart_modem() {
    worker.busy = true;
    do {
        send_at_command("AT+CFUN=0");
        int reset = ioctl(worker.tty, modem_reset_request, 0);
        log_modem_traffic(reset < 0 ? "Modem Reset unsuccessful" : "Modem Reset successful", "SEND");
    } while (init_modem(worker.tty) != 1);
    send_init_strings();
    worker.busy = false;
    process_rec_unread();
}

// Returns 1 when the number may be dialled. The limit is a digit count in shared memory, where 0
// means no limit, and a segment that is absent or cannot be attached lets the number through. With
// limit 10, "+12345678901" has 11 digits without its plus sign and is refused.
int check_international(std::string& number) {
    keep_phone_digits(number);
    // Size 0 without IPC_CREAT finds an existing segment and creates none.
    int id = shmget(dialing_shm_key, 0, 0);
    if (id < 0) return 1;
    void* segment = shmat(id, nullptr, SHM_RDONLY);
    if (segment == reinterpret_cast<void*>(-1)) return 1;
    std::int32_t limit = 0;
    std::memcpy(&limit, segment, sizeof limit);
    shmdt(segment);
    long digits = static_cast<long>(number.size()) - (number.starts_with('+') ? 1 : 0);
    return (limit != 0 && digits > limit) ? 0 : 1;
}

// Sends one message in two exchanges: AT+CMGS must bring the '>' prompt, then the body must bring
// an answer that checkresp accepts. Returns 1 for that answer alone. worker.attempts counts
// time-outs and wrong answers together and stops the loop at 3, while a write or wait error
// returns 0 at once, without a retry.
int send_sms(std::string number, std::string_view text) {
    worker.attempts = 0;
    if (!check_international(number)) {
        log_sms_event(number, "FAILED TO", "faillog", "International messaging is disabled, message cannot be sent.");
        return 0;
    }
    if (!has_digit(number)) return 0;
    std::string command = "AT+CMGS=" + number;
    std::string safe = modem_safe_text(text);
    std::string body = worker.gsm_charset ? safe : convert_outgoing_text(safe);
    worker.busy = true;
    auto done = [](int result) {
        worker.busy = false;
        return result;
    };
    auto failed_for_good = [&] {
        log_sms_event(number, "FAILED TO", "faillog", text);
        worker.busy = false;
        restart_modem();
        return 0;
    };
    // A silent modem is restarted before the next try, whereas a wrong answer only brings a pause.
    // The third time-out leaves through the end of the loop, not through failed_for_good.
    auto timed_out = [&] {
        restart_modem();
        ++worker.attempts;
        wait_for_any_cmt(30);
    };
    while (worker.attempts <= 2) {
        if (!write_at_command(worker.tty, command)) return done(0);
        log_modem_traffic(command, "SEND");
        scaled_sleep(1);
        std::string answer;
        // The prompt is short, so it is read without the extra settling second that the final
        // answer gets below.
        int got = wait_for_answer(worker.tty, 60, answer, false);
        if (got < 0) return done(0);
        if (got == 0) {
            timed_out();
            continue;
        }
        log_modem_traffic(answer, "RECV");
        if (answer.find('>') == std::string::npos) {
            if (++worker.attempts >= 3) return failed_for_good();
            wait_for_any_cmt(30);
            continue;
        }
        // Ctrl-Z (0x1A) ends the message text in text mode; it is left out of the logged body.
        std::string entry = body + '\x1A';
        if (!write_all(worker.tty, entry)) return done(0);
        log_modem_traffic(body, "SEND");
        scaled_sleep(1);
        got = wait_for_answer(worker.tty, 60, answer, true);
        if (got < 0) return done(0);
        if (got == 0) {
            timed_out();
            continue;
        }
        // Notices of incoming messages can arrive in the same read as the send result, so they are
        // handled before the result is judged.
        std::size_t cmti = answer.find("+CMTI:");
        if (cmti != std::string::npos) handle_cmti(std::string_view(answer).substr(cmti));
        if (answer.find("+CMT:") != std::string::npos) read_new_sms_buffer(answer);
        log_modem_traffic(answer, "RECV");
        if (checkresp(answer) == 1) {
            sent_this_tick = sent_this_tick + 1;
            total_sent = total_sent + 1;
            log_sms_event(number, "SENT TO", "sentlog", text);
            return done(1);
        }
        if (++worker.attempts >= 3) return failed_for_good();
        wait_for_any_cmt(30);
    }
    std::fprintf(stderr, "Sending the AT command - %s failed permanently\n", command.c_str());
    restart_modem();
    wait_for_signal();
    return done(0);
}

// Blocks until the modem reports a level from 1 to 31. "+CSQ: 17,0" is parsed from after the colon
// as 17 and ends the wait; 0 or 99 keeps it going.
void wait_for_signal() {
    for (;;) {
        write_at_command(worker.tty, worker.signal_command);
        // A moment for the answer, so a silent modem is not flooded.
        wait_readable(worker.tty, 1);
        std::string answer = worker.tty < 0 ? std::string() : read_some(worker.tty, 49);
        std::size_t colon = answer.find(':');
        if (colon == std::string::npos) continue;
        int level = 0;
        if (std::sscanf(answer.c_str() + colon + 1, "%d", &level) == 1 && level >= 1 && level <= 31) return;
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
    // Drops unread input, so an older answer is not taken for the reply to this query.
    if (worker.tty >= 0) tcflush(worker.tty, TCIFLUSH);
    write_at_command(worker.tty, worker.signal_command);
    log_modem_traffic(worker.signal_command, "SEND");
    scaled_sleep(1);
    std::string answer = worker.tty < 0 ? std::string() : read_some(worker.tty, 599);
    if (answer.empty()) return;
    log_modem_traffic(answer, "RECV");
    // "AT+CSQ" gives the key "+CSQ". Without a '+', find returns npos and std::min turns it into
    // the size, so substr yields an empty key instead of throwing.
    std::string key = worker.signal_command.substr(std::min(worker.signal_command.find('+'), worker.signal_command.size()));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!key.empty() && answer.find(key) != std::string::npos) note_signal_answer(answer, key);
    // Messages that came in with the signal answer are taken from the same text.
    for (const std::string& message : split_cmt_messages(answer)) read_new_sms(message);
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

// Waits without limit for input; an empty result means a bad descriptor or a failed wait. A +CMT
// message is passed on for storing, yet its text also stays in the returned answer.
std::string read_from_ttyfd(int fd, std::size_t size) {
    if (fd < 0) return {};
    std::string answer;
    for (;;) {
        if (wait_readable(fd, -1) < 0) return {};
        answer = read_some(fd, size);
        if (!answer.empty()) break;
        scaled_sleep(0.1);
    }
    if (answer.find("+CMT:") != std::string::npos) read_new_sms_buffer(answer);
    return answer;
}

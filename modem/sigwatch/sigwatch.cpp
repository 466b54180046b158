/*
 * Polls a modem for its signal level in an endless loop and shows the result on LEDs. Start-up
 * checks the model and the configured command and ends the program if either does not fit. Each
 * round waits for a dial-out relay to finish, opens the line, sends the command, reads the answer
 * and closes the line again. SIGUSR1 only sets flags, which the loop acts on after a poll: one has
 * the exchange logged, the other has pppd signalled once a poll ends without no_signal set.
 */
#include "modem/sigwatch/sigwatch.h"

#include "common/config_file.h"
#include "common/leds.h"
#include "common/model.h"
#include "common/runner.h"
#include "common/time_scale.h"
#include "modem/dialout/dialout_line.h"
#include "modem/dialout/dialout_semaphore.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t alarm_flag = 0;
// Cleared after every round, whereas pppd_notice stays set until pppd has been signalled.
volatile sig_atomic_t log_next_poll = 0;
volatile sig_atomic_t pppd_notice = 0;

struct monitor_state {
    std::string command;
    signal_mode mode = signal_mode::csq;
    bool no_signal = false;
    int poll_counter = 1;  // 1..15
    int line = -1;
};

monitor_state& monitor() {
    static monitor_state s;
    return s;
}

void usr1_handler(int) {
    log_next_poll = 1;
    pppd_notice = 1;
}

void alarm_flag_handler(int) { alarm_flag = 1; }

void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls carry on after a signal, so a SIGUSR1 need not break off a
    // read or write on the line.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Logs a poll after SIGUSR1, and otherwise every 15th one.
bool logging_this_poll() { return log_next_poll != 0 || monitor().poll_counter == 15; }

void close_line() {
    monitor_state& m = monitor();
    if (m.line >= 0) close(m.line);
    m.line = -1;
}

// "%d,%s" at the start of the text: a number, a comma, then a word.
std::optional<int> number_then_field(std::string_view text) {
    long long value = 0;
    if (!take_leading_int(text, value)) return std::nullopt;
    if (text.empty() || text.front() != ',') return std::nullopt;
    text.remove_prefix(1);
    // "17,99" gives 17; "17" alone, or "17," with only blanks behind it, gives nothing.
    if (text.find_first_not_of(" \t\n\v\f\r") == text.npos) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::optional<signal_mode> signal_command_mode(std::string_view command) {
    for (unsigned char c : command) {
        if (c < 0x20 || c == 0x7f || c == ';') return std::nullopt;
    }
    // Only the start is compared, so a longer command passes too, but mixed case such as "At+CSQ"
    // does not.
    if (command.starts_with("AT+CSQ") || command.starts_with("at+csq")) return signal_mode::csq;
    if (command.starts_with("AT+CCED") || command.starts_with("at+cced")) return signal_mode::cced;
    return std::nullopt;
}

std::optional<int> csq_level(std::string_view answer) {
    // Tries each '+' in turn, so the modem's echo of the command or a malformed answer is passed
    // over. In "AT+CSQ" followed by "+CSQ: 17,99" the first '+' has no colon after its name and
    // the second gives 17.
    for (std::size_t at = answer.find('+'); at != answer.npos; at = answer.find('+', at + 1)) {
        std::string_view rest = answer.substr(at);
        if (!rest.starts_with("+CSQ:")) continue;
        rest.remove_prefix(5);
        if (std::optional<int> level = number_then_field(rest)) return level;
    }
    return std::nullopt;
}

std::optional<int> cced_level(std::string_view answer) {
    std::size_t at = answer.find("+CCED:");
    if (at == answer.npos) return std::nullopt;
    // The search starts on the '+' and moves one comma further each time, so after ten rounds it
    // stands on the tenth.
    for (int commas = 0; commas < 10; ++commas) {
        at = answer.find(',', at + 1);
        if (at == answer.npos) return std::nullopt;
    }
    return number_then_field(answer.substr(at + 1));
}

void load_signal_command() {
    std::string command;
    // The result needs no check: a command left empty has no mode and ends the program below.
    get_config_value(signal_command_path, "signal_strength_cmd", command);
    std::optional<signal_mode> mode = signal_command_mode(command);
    if (!mode) std::exit(0);
    monitor_state& m = monitor();
    m.command = command;
    m.mode = *mode;
    set_signal_thresholds(*mode == signal_mode::csq ? csq_thresholds : cced_thresholds);
}

int create_modem_semaphore() { return create_dialout_semaphore(); }

namespace {

enum class dialout_state { no_semaphore, free, waited };

// While a relay holds the modem: closes the line when asked and waits for the relay's end.
dialout_state wait_for_relay(bool close) {
    int value = dialout_semaphore_value();
    if (value < 0) return dialout_state::no_semaphore;
    if (value != 1) return dialout_state::free;
    // The line is let go before the wait, so the relay does not share it with the monitor.
    if (close) close_line();
    wait_dialout_semaphore_free();
    return dialout_state::waited;
}

}  // namespace

// Waiting and a missing semaphore set both give 0, which is why poll_signal asks wait_for_relay
// itself to tell them apart.
int wait_if_dialout(bool close) { return wait_for_relay(close) == dialout_state::free ? 1 : 0; }

int open_sigwatch_tty() {
    int fd = open_dialout_line(sigwatch_device, baudrate_setting(dialbackup_conf_path), true, nullptr);
    if (fd == dialout_line_unusable) std::exit(0);
    return fd;
}

void set_signal_leds(int level) { toggle_gpio_pins(level); }

void poll_signal() {
    monitor_state& m = monitor();
    m.line = open_sigwatch_tty();
    if (m.line < 0) std::exit(0);
    (void)!write(m.line, m.command.data(), m.command.size());
    if (write(m.line, "\r\n", 2) != 2) {
        close_line();
        return;
    }
    if (logging_this_poll()) syslog(LOG_INFO, "sent (%s)\n", m.command.c_str());
    scaled_sleep(3);
    // Only a relay that took the modem ends the poll; a missing set leaves it going.
    if (wait_for_relay(true) == dialout_state::waited) {
        // The answer went with the closed line. Counting this as no signal holds the pppd notice
        // back until a later poll.
        m.no_signal = true;
        return;
    }
    std::array<char, 512> buffer{};
    ssize_t got;
    do {
        // Reads one byte less than the zeroed buffer holds, so the text is terminated for strlen
        // and the log.
        got = read(m.line, buffer.data(), buffer.size() - 1);
    } while (got < 0 && errno == EINTR);
    std::string_view answer(buffer.data(), got > 0 ? std::strlen(buffer.data()) : 0);
    if (logging_this_poll()) syslog(LOG_INFO, "rcvd (%s)\n", buffer.data());

    if (m.mode == signal_mode::csq) {
        // An answer without a level leaves the LEDs as they were.
        if (std::optional<int> level = csq_level(answer)) {
            // 0 and 99 both count as no signal. The other mode has no such test, so there only a
            // relay's interruption sets no_signal.
            m.no_signal = *level == 0 || *level == 99;
            // Logs the good poll that leads to the pppd notice, unless logging_this_poll has
            // already had it logged above.
            if (!m.no_signal && pppd_notice != 0 && m.poll_counter != 15 && log_next_poll == 0) {
                syslog(LOG_INFO, "sent (%s)\n", m.command.c_str());
                syslog(LOG_INFO, "rcvd (%s)\n", buffer.data());
            }
            set_signal_leds(*level);
        }
    } else if (std::optional<int> level = cced_level(answer)) {
        set_signal_leds(*level);
    }
    close_line();
}

void sigwatch_main() {
    model_record model{};
    load_model_info(model);
    if (model.edition != 1) std::exit(0);
    create_modem_semaphore();
    load_signal_command();

    set_handler(SIGALRM, alarm_flag_handler);
    // The default action of SIGUSR1 would end the program, so the signal is ignored until the log
    // is open and the handler in place.
    std::signal(SIGUSR1, SIG_IGN);
    openlog("chat", LOG_NDELAY | LOG_PID, LOG_LOCAL2);
    set_handler(SIGUSR1, usr1_handler);

    monitor_state& m = monitor();
    scaled_sleep(5);
    for (;;) {
        m.no_signal = false;
        wait_if_dialout(false);
        poll_signal();
        // Without a signal the notice stays pending and is tried again after the next poll.
        if (!m.no_signal && pppd_notice != 0) {
            run_options quiet;
            quiet.discard_output = true;
            run_command({"killall", "-USR1", "pppd"}, quiet);
            pppd_notice = 0;
        }
        log_next_poll = 0;
        // Goes from 14 to 15 and from 15 back to 1.
        m.poll_counter = m.poll_counter % 15 + 1;
        scaled_sleep(120);
    }
}

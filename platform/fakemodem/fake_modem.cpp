#include "platform/fakemodem/fake_modem.h"

#include "common/time_scale.h"
#include "platform/fakemodem/at_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t max_line = 1024;      // a longer command line answers ERROR
constexpr std::size_t max_text = 4096;      // text entry keeps at most this much
constexpr std::size_t max_input = 16384;    // unprocessed input while an answer waits
constexpr std::size_t max_output = 65536;   // queued output; a further answer is lost
constexpr auto hangup_grace = std::chrono::milliseconds(20);  // real time, not scaled
constexpr int pdu_mode_refusal = 302;       // text-mode form while CMGF is 0
constexpr int bad_text_parameter = 305;
constexpr int bad_index = 321;

// Successful answers end with exactly these bytes; execute finds them by that ending when a
// drop_ok rule applies.
const std::string ok = "\r\nOK\r\n";
const std::string error = "\r\nERROR\r\n";

std::string info(const std::string& text) { return "\r\n" + text + "\r\n"; }
std::string cms_error(int code) { return info("+CMS ERROR: " + std::to_string(code)); }
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
// Only a leading + matters: "+491" gives 145, while "0170" and an empty number give 129.
int type_of_address(std::string_view number) { return !number.empty() && number[0] == '+' ? 145 : 129; }

// Call it directly after the failing call, before anything else can change errno.
[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The front also loses newlines and NULs, the back only blanks and tabs. The result points into
// the caller's text, which must outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\0'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Removes one pair of quotes, and only if both are there; a lone quote stays part of the value.
std::string unquote(std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text.remove_prefix(1);
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Parameters split at commas outside double quotes.
std::vector<std::string_view> split_parameters(std::string_view text) {
    std::vector<std::string_view> out;
    bool in_quotes = false;
    std::size_t start = 0;
    // Going one step past the end closes the last parameter, so even an empty text gives one
    // (empty) element; callers that take element 0 rely on this. The text 1,"a,b", gives three: 1,
    // "a,b" with its quotes, and an empty one.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (text[i] == ',' && !in_quotes)) {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        } else if (text[i] == '"') {
            in_quotes = !in_quotes;
        }
    }
    return out;
}

std::optional<int> parse_int(std::string_view text) {
    text = trim(text);
    // Nine characters at most, sign included, keep the sum below within int without an overflow
    // check. A leading + is refused as a non-digit.
    if (text.empty() || text.size() > 9) return std::nullopt;
    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Integer parameters, each within [low, high]; empty parameters keep their old value.
template <std::size_t N>
bool parse_settings(std::string_view text, std::array<int, N>& values, int low, int high) {
    auto params = split_parameters(text);
    if (params.empty() || params.size() > N) return false;
    // Work goes on in a copy, so one bad parameter leaves all old values in place. With 1,2,3,4
    // set, the text "9,,7" gives 9,2,7,4.
    std::array<int, N> next = values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].empty()) continue;
        auto v = parse_int(params[i]);
        if (!v || *v < low || *v > high) return false;
        next[i] = *v;
    }
    values = next;
    return true;
}

// The comparison is case-sensitive, so AT+CMGL converts its parameter to upper case first.
bool is_stat(std::string_view stat) {
    return stat == "REC UNREAD" || stat == "REC READ" || stat == "STO UNSENT" || stat == "STO SENT";
}

}  // namespace

// Depends on the declaration order of fault_kind: short_form and what follows it apply to notices,
// what precedes it to commands. A new kind must be put on the right side.
bool is_notice_fault(fault_kind kind) { return kind >= fault_kind::short_form; }

std::string modem_event::line() const {
    switch (what) {
    case kind::rx: return "RX " + escape_bytes(bytes);
    case kind::tx: return "TX " + escape_bytes(bytes);
    case kind::open: return "OPEN";
    case kind::close: return "CLOSE";
    case kind::sms: return "SMS " + escape_bytes(da) + " " + escape_bytes(bytes);
    case kind::cancel: return "CANCEL " + escape_bytes(da) + " " + escape_bytes(bytes);
    case kind::unsent: return "UNSENT " + escape_bytes(da) + " " + escape_bytes(bytes);
    case kind::refused: return "REFUSED " + escape_bytes(da) + " " + escape_bytes(bytes);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Life cycle and transport

fake_modem::fake_modem(fake_modem_options options) : options_(std::move(options)) {
    state_.rssi = options_.rssi;
    state_.ber = options_.ber;
    // A constructor that throws gets no destructor call, so the catch block has to stop the thread
    // and close the descriptors itself.
    try {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) throw_errno("posix_openpt");
        if (grantpt(master_) != 0 || unlockpt(master_) != 0) throw_errno("unlockpt");
        char name[PATH_MAX];
        if (ptsname_r(master_, name, sizeof name) != 0) throw_errno("ptsname_r");
        slave_path_ = name;

        // Our own description of the slave, raw, held for the fake's life.
        slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) throw_errno("open slave");
        termios attributes{};
        if (tcgetattr(slave_, &attributes) != 0) throw_errno("tcgetattr");
        // Raw mode turns off the terminal's own echo, line editing and CR/LF translation, so CR,
        // Ctrl-Z and ESC reach process_input unchanged.
        cfmakeraw(&attributes);
        if (tcsetattr(slave_, TCSANOW, &attributes) != 0) throw_errno("tcsetattr");

        // read_master and flush_output loop until a call would block; a blocking master would
        // stall them with the mutex held.
        int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno("fcntl");

        // The watch comes after our own open, so only users' opens and closes are seen.
        watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_fd_ < 0) throw_errno("inotify_init1");
        if (inotify_add_watch(watch_fd_, name, IN_OPEN | IN_CLOSE) < 0) throw_errno("inotify_add_watch");

        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_fd_ < 0) throw_errno("eventfd");

        if (!options_.transcript_path.empty()) {
            transcript_fd_ = open(options_.transcript_path.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
            if (transcript_fd_ < 0) throw_errno("open transcript");
        }

        // Started once the descriptors that run() uses exist. If making the link fails later, the
        // catch block stops the thread again.
        thread_ = std::thread(&fake_modem::run, this);

        // The link appears last, when the modem already answers.
        if (!options_.link_path.empty()) {
            // Made under a hidden name first, so that no listing of the directory sees a
            // half-made device, then renamed into place.
            std::string::size_type slash = options_.link_path.rfind('/');
            std::string directory = slash == std::string::npos ? "" : options_.link_path.substr(0, slash + 1);
            // The temporary name is in the same directory, so the rename stays within one file
            // system and replaces an old link in one step. With process id 42, "/tmp/modem" is
            // first made as "/tmp/.fakemodem.42.modem".
            std::string temporary = directory + ".fakemodem." + std::to_string(getpid()) + "." +
                                    options_.link_path.substr(slash == std::string::npos ? 0 : slash + 1);
            // symlink refuses an existing name, so a leftover from an earlier process with the
            // same id must go first.
            unlink(temporary.c_str());
            if (symlink(name, temporary.c_str()) != 0) throw_errno("symlink");
            if (rename(temporary.c_str(), options_.link_path.c_str()) != 0) {
                // unlink may change errno, but the exception should report why the rename failed.
                int saved = errno;
                unlink(temporary.c_str());
                errno = saved;
                throw_errno("rename link");
            }
        }
    } catch (...) {
        // The thread must have ended before the descriptors it polls are closed.
        stop();
        for (int fd : {master_, slave_, watch_fd_, wake_fd_, transcript_fd_})
            if (fd >= 0) close(fd);
        throw;
    }
}

fake_modem::~fake_modem() {
    stop();
    if (!options_.link_path.empty()) {
        char target[PATH_MAX];
        ssize_t n = readlink(options_.link_path.c_str(), target, sizeof target - 1);
        // Only a link that still leads to our own slave is removed; another program may have put
        // its own there meanwhile. readlink adds no terminating NUL, hence the explicit length.
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == slave_path_)
            unlink(options_.link_path.c_str());
    }
    for (int fd : {master_, slave_, watch_fd_, wake_fd_, transcript_fd_})
        if (fd >= 0) close(fd);
}

void fake_modem::stop() {
    {
        // The lock is given up again before join(), because run() needs it to see stopping_ and
        // leave its loop.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
}

void fake_modem::wake() {
    if (wake_fd_ < 0) return;
    std::uint64_t one = 1;
    // The result can be ignored: the write is refused only when the counter is full, and then poll
    // already finds the descriptor readable.
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void fake_modem::run() {
    // Held for everything but the poll, so input handling and timer actions call the _locked
    // methods, not the public ones, which take the mutex themselves.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Without a timer poll waits with no limit, until input arrives or wake() is called.
        int timeout = -1;
        if (!timers_.empty()) {
            auto first = std::min_element(timers_.begin(), timers_.end(),
                                          [](const timer& a, const timer& b) { return a.when < b.when; });
            // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0, and the loop
            // would spin until the timer is due.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(first->when -
                                                                     std::chrono::steady_clock::now());
            // An overdue timer gives a negative value, which poll would take as "wait for ever";
            // it becomes 0 here.
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        // Writability is asked for only while output is queued; otherwise poll would return at
        // once on each pass.
        pollfd fds[3] = {{master_, static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0},
                         {watch_fd_, POLLIN, 0},
                         {wake_fd_, POLLIN, 0}};
        lock.unlock();
        poll(fds, 3, timeout);
        lock.lock();
        // stopping_ may have been set while the mutex was free during the poll.
        if (stopping_) break;
        std::uint64_t count;
        // Reading sets the eventfd back to zero; if it stayed readable, the next poll would return
        // immediately.
        while (read(wake_fd_, &count, sizeof count) > 0) {
        }
        // Input comes before timers, so what the last user wrote before closing is processed
        // before a due hang-up drops the unfinished rest. Flushing last takes the output of both
        // along.
        read_master();
        run_due_timers();
        flush_output();
        // Counts each pass, also one that recorded no event, so wait_for tests its predicate again
        // after changes that leave no transcript line.
        ++generation_;
        changed_.notify_all();
    }
}

void fake_modem::read_watch() {
    // The buffer is read through inotify_event pointers and therefore needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(watch_fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: a fixed header is followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                // A new user: the previous one's hang-up is complete before its input.
                if (hangup_timer_ != 0) hang_up();
                ++state_.users;
                record({modem_event::kind::open, {}, {}});
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                // The count stops at 0, even if more closes than opens are reported.
                if (state_.users > 0) --state_.users;
                record({modem_event::kind::close, {}, {}});
                // The pty hands written bytes on asynchronously, so what the last user wrote
                // just before closing may still be on its way: hang up a moment later.
                if (state_.users == 0 && hangup_timer_ == 0)
                    hangup_timer_ = add_timer(hangup_grace, [this] { hang_up(); });
            }
        }
    }
}

void fake_modem::hang_up() {
    // When the timer itself led here, it is already off the list and this does nothing. When a new
    // open came first, it keeps the old timer from dropping the new user's input.
    cancel_timer(hangup_timer_);
    hangup_timer_ = 0;
    // What the last user left unfinished is dropped.
    input_.clear();
    line_.clear();
    line_overflow_ = false;
    skip_lf_ = false;
    echo_.clear();
    // The partial text is recorded as UNSENT and gets no answer.
    if (entry_) end_text_entry(submission::ending::hung_up, {});
}

void fake_modem::read_master() {
    char buffer[4096];
    // At most 16 reads of 4096 bytes per pass, so a user who keeps writing cannot hold up timers
    // and queued output.
    for (int round = 0; round < 16; ++round) {
        // Opens and closes that came before this input are taken first.
        read_watch();
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        // Input piles up only while an answer is held back. With 16000 bytes waiting there is room
        // for 384 more, and the rest of the read is dropped. The inner min keeps the unsigned
        // subtraction from wrapping.
        std::size_t room = max_input - std::min(max_input, input_.size());
        input_.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        process_input();
    }
}

void fake_modem::flush_output() {
    while (!output_.empty()) {
        // A partial write removes only what was taken; the remainder waits until poll reports the
        // master writable.
        ssize_t n = write(master_, output_.data(), output_.size());
        if (n <= 0) return;
        output_.erase(0, static_cast<std::size_t>(n));
    }
}

void fake_modem::write_out(std::string bytes) {
    // Output is taken whole or not at all: a piece that would pass the limit is dropped and leaves
    // no transcript line.
    if (bytes.empty() || output_.size() + bytes.size() > max_output) return;
    record({modem_event::kind::tx, bytes, {}});
    // A direct write is allowed only while nothing is queued, otherwise the new bytes would
    // overtake older ones.
    if (output_.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0) n = 0;
        // A caller outside the worker thread must call wake() afterwards, so that poll starts to
        // watch for writability.
        if (static_cast<std::size_t>(n) < bytes.size()) output_ = bytes.substr(static_cast<std::size_t>(n));
    } else {
        output_ += bytes;
    }
}

// Seconds given as a number pass through scaled_seconds; the overload with a duration takes real
// time, which is what the hang-up delay needs.
std::uint64_t fake_modem::add_timer(double seconds, std::function<void()> action) {
    return add_timer(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(scaled_seconds(seconds))),
                     std::move(action));
}

std::uint64_t fake_modem::add_timer(std::chrono::steady_clock::duration delay, std::function<void()> action) {
    // hangup_timer_ uses 0 for "no timer", so an id must never be 0.
    std::uint64_t id = next_timer_++;
    timers_.push_back({std::chrono::steady_clock::now() + delay, id, std::move(action)});
    return id;
}

// An id that has already fired or was never given out is ignored; callers depend on that and do
// not check first.
void fake_modem::cancel_timer(std::uint64_t id) {
    std::erase_if(timers_, [id](const timer& t) { return t.id == id; });
}

void fake_modem::run_due_timers() {
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // Of several due timers the one added first runs first, whatever their exact times. The
        // search starts afresh after each action, because an action may add or cancel timers.
        auto due = std::find_if(timers_.begin(), timers_.end(), [now](const timer& t) { return t.when <= now; });
        if (due == timers_.end()) return;
        // The action is moved out and its entry erased before the call, since the call may change
        // the list and invalidate the iterator.
        auto action = std::move(due->action);
        timers_.erase(due);
        action();
    }
}

void fake_modem::record(modem_event event) {
    if (transcript_fd_ >= 0) {
        std::string line = event.line() + "\n";
        [[maybe_unused]] ssize_t n = write(transcript_fd_, line.data(), line.size());
    }
    // Without keep_transcript, transcript() and the prefix form of wait_for find no events, though
    // the file is still written.
    if (options_.keep_transcript) transcript_.push_back(std::move(event));
    ++generation_;
    changed_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The line: framing, echo, text entry

bool fake_modem::busy() const { return entry_.has_value() || !line_.empty() || paused_; }

void fake_modem::process_input() {
    std::size_t at = 0;
    while (!paused_ && at < input_.size()) {
        char c = input_[at++];
        if (skip_lf_) {
            skip_lf_ = false;
            if (c == '\n') continue;
        }
        if (entry_) {
            if (c == '\x1a') {
                end_text_entry(submission::ending::sent, "\x1a");
            } else if (c == '\x1b') {
                end_text_entry(submission::ending::cancelled, "\x1b");
            } else {
                if (entry_->text.size() < max_text) entry_->text += c;
                if (state_.echo) echo_ += c;
            }
            continue;
        }
        // Escape ends text entry; on the command line it is ignored.
        if (c == '\x1b') continue;
        if (c == '\r') {
            if (state_.echo) echo_ += c;
            skip_lf_ = true;
            std::string line = std::move(line_);
            line_.clear();
            bool overflow = line_overflow_;
            line_overflow_ = false;
            if (overflow) {
                record({modem_event::kind::rx, line, {}});
                send_answer(error);
            } else {
                execute(line);
            }
            continue;
        }
        if (line_.size() < max_line) {
            line_ += c;
        } else {
            line_overflow_ = true;
        }
        if (state_.echo) echo_ += c;
    }
    input_.erase(0, at);
    if (!echo_.empty()) write_out(std::exchange(echo_, {}));
}

void fake_modem::execute(const std::string& line) {
    record({modem_event::kind::rx, line, {}});
    // A blank line gets no answer and uses up no fault rule.
    if (trim(line).empty()) return;
    // This lookup may use up one count of the rule, so it happens once here and the result is
    // passed on.
    auto rule = match_fault(trim(line), false);
    if (rule && rule->kind == fault_kind::silent) return;
    std::string bytes;
    // The error kinds replace the command, which is then not carried out and changes no setting.
    // With delay, hold or drop_ok it is carried out and only the answer is affected.
    if (rule && rule->kind == fault_kind::error) {
        bytes = error;
    } else if (rule && rule->kind == fault_kind::cms_error) {
        bytes = cms_error(rule->code);
    } else if (rule && rule->kind == fault_kind::cme_error) {
        bytes = info("+CME ERROR: " + std::to_string(rule->code));
    } else {
        bytes = command_answer(line, rule);
    }
    // For AT+CMGS the bytes are the prompt, without this ending; there the rule takes effect in
    // end_text_entry.
    if (rule && rule->kind == fault_kind::drop_ok && bytes.ends_with(ok))
        bytes.resize(bytes.size() - ok.size());
    answer(std::move(bytes), rule);
}

void fake_modem::answer(std::string bytes, const std::optional<fault>& rule) {
    if (rule && (rule->kind == fault_kind::delay || rule->kind == fault_kind::hold)) {
        paused_ = true;
        held_answer_ = std::move(bytes);
        // A hold rule sets no timer and waits for release().
        if (rule->kind == fault_kind::delay) delay_timer_ = add_timer(rule->seconds, [this] { release_locked(); });
        return;
    }
    send_answer(std::move(bytes));
}

void fake_modem::release_locked() {
    if (!paused_) return;
    // If released by hand before the delay is over, the old timer would otherwise let a later held
    // answer go too early.
    cancel_timer(delay_timer_);
    // Cleared before the answer is sent, because flush_notices does nothing while busy() holds.
    paused_ = false;
    send_answer(std::exchange(held_answer_, {}));
    // Commands that came in meanwhile are handled now, after the answer they had to wait for.
    process_input();
}

void fake_modem::send_answer(std::string bytes) {
    // The echo goes in front of the answer in one piece. After a prompt the notices still wait,
    // since the text entry keeps the line busy.
    write_out(std::exchange(echo_, {}) + bytes);
    flush_notices();
}

void fake_modem::end_text_entry(submission::ending how, std::string_view terminator) {
    text_entry entry = std::move(*entry_);
    entry_.reset();
    cancel_timer(entry.timeout_timer);
    if (!entry.text.empty() || !terminator.empty())
        record({modem_event::kind::rx, entry.text + std::string(terminator), {}});

    submission s;
    s.da = entry.da;
    s.text = entry.text;
    s.cscs = state_.cscs;
    s.dcs = state_.csmp[3];
    s.end = how;
    s.time = std::chrono::system_clock::now();
    switch (how) {
    case submission::ending::sent: {
        bool late = entry.rule && entry.rule->kind == fault_kind::late_result;
        if (late && entry.rule->code != 0) {
            s.end = submission::ending::refused;
            submissions_.push_back(s);
            record({modem_event::kind::refused, s.text, s.da});
        } else {
            s.mr = next_mr_;
            next_mr_ = (next_mr_ + 1) % 256;
            submissions_.push_back(s);
            record({modem_event::kind::sms, s.text, s.da});
        }
        if (s.end == submission::ending::sent && !options_.own_number.empty() &&
            phone_digits(s.da) == phone_digits(options_.own_number)) {
            std::string text = s.text;
            add_timer(options_.loopback_delay, [this, text] {
                sim_message m;
                m.oa = options_.own_number;
                m.sca = options_.sca;
                m.text = text;
                deliver_locked(std::move(m));
            });
        }
        std::string notices;
        for (const notice& n : std::exchange(interleaved_, {}))
            notices += render_notice(n, match_fault(render_notice(n, {}).substr(2), true));
        std::string result;
        if (s.end == submission::ending::refused) {
            result = cms_error(entry.rule->code);
        } else if (!(entry.rule && entry.rule->kind == fault_kind::no_submit_answer)) {
            result = info("+CMGS: " + std::to_string(s.mr));
            if (!(entry.rule && entry.rule->kind == fault_kind::drop_ok)) result += ok;
        }
        if (late) {
            // The notices now, the result later; the line stays busy meanwhile.
            write_out(std::exchange(echo_, {}) + notices);
            paused_ = true;
            held_answer_ = std::move(result);
            delay_timer_ = add_timer(entry.rule->seconds, [this] { release_locked(); });
        } else {
            send_answer(notices + result);
        }
        break;
    }
    case submission::ending::cancelled:
        submissions_.push_back(s);
        record({modem_event::kind::cancel, s.text, s.da});
        send_answer(ok);
        break;
    case submission::ending::hung_up:
    case submission::ending::timed_out:
    case submission::ending::refused:
        submissions_.push_back(s);
        record({modem_event::kind::unsent, s.text, s.da});
        flush_notices();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

std::string fake_modem::command_answer(const std::string& line, const std::optional<fault>& rule) {
    std::string_view text = trim(line);
    if (!starts_with_nocase(text, "AT")) return error;
    text.remove_prefix(2);
    // The first = or ? ends the name: at+cmgl="ALL" gives the name +CMGL and the value "ALL" with
    // its quotes.
    std::size_t cut = text.find_first_of("=?");
    std::string name = upper_ascii(text.substr(0, cut));
    bool has_value = cut != std::string_view::npos && text[cut] == '=';
    std::string_view value = has_value ? text.substr(cut + 1) : std::string_view{};
    bool query = cut != std::string_view::npos && text[cut] == '?';
    auto plain = [&] { return !has_value && !query; };

    if (name.empty() && plain()) return ok;
    if ((name == "E" || name == "E0" || name == "E1") && plain()) {
        // ATE without a digit acts like ATE0.
        state_.echo = name == "E1";
        return ok;
    }
    if ((name == "Z" || name == "Z0" || name == "&F" || name == "&F0") && plain()) {
        reset_settings();
        return ok;
    }
    if (name == "+CFUN" && has_value) {
        std::array<int, 2> fun{1, 0};
        if (!parse_settings(value, fun, 0, 127)) return error;
        // AT+CFUN=0 and AT+CFUN=1,1 reset the settings; AT+CFUN=1 changes nothing.
        if (fun[0] == 0 || fun[1] == 1) reset_settings();
        return ok;
    }
    struct flag {
        const char* name;
        int* target;
        int high;
    };
    // These settings share one pattern: they accept a value from 0 to high and answer ERROR to a
    // query or a missing value.
    const flag flags[] = {{"+CMEE", &state_.cmee, 2}, {"+CMGF", &state_.cmgf, 1}, {"+CSDH", &state_.csdh, 1},
                          {"+WIND", &state_.wind, 0x7fffffff}, {"+WUSS", &state_.wuss, 1}};
    for (const flag& f : flags) {
        if (name != f.name) continue;
        auto v = has_value ? parse_int(value) : std::nullopt;
        if (!v || *v < 0 || *v > f.high) return error;
        *f.target = *v;
        return ok;
    }
    if (name == "+CSMS" && has_value) {
        auto v = parse_int(value);
        // The value is checked but not kept; the answer is the same for 0 and 1.
        if (!v || *v < 0 || *v > 1) return error;
        return info("+CSMS: 1,1,1") + ok;
    }
    if (name == "+CSCS" && has_value) {
        std::string set = unquote(value);
        if (set.empty()) return error;
        // Any name that is not empty is taken. It is only noted with each submission; text bytes
        // are not converted.
        state_.cscs = set;
        return ok;
    }
    if (name == "+CSMP" && has_value) return parse_settings(value, state_.csmp, 0, 255) ? ok : error;
    if (name == "+CNMI" && has_value) {
        std::array<int, 5> cnmi = state_.cnmi;
        if (!parse_settings(value, cnmi, 0, 3)) return error;
        state_.cnmi = cnmi;
        return ok;
    }
    if (name == "+CSQ" && plain()) {
        if (!signal_sequence_.empty()) {
            // Each step is stored in state_, so a level derived by AT+CCED follows it. With 10 and
            // 20 queued, the answers are 10, 20, 20 and so on.
            std::tie(state_.rssi, state_.ber) = signal_sequence_.front();
            if (signal_sequence_.size() > 1) signal_sequence_.pop_front();
        }
        return info("+CSQ: " + std::to_string(state_.rssi) + "," + std::to_string(state_.ber)) + ok;
    }
    if (name == "+CCED") {
        // A level set by set_cced wins. Otherwise rssi 20 gives -113 + 40 = -73, and values above
        // 31 give -113.
        int dbm = cced_ ? *cced_ : (state_.rssi <= 31 ? -113 + 2 * state_.rssi : -113);
        return info("+CCED: 262,01,00a1,2b3c,37,50,40,3,0,0," + std::to_string(dbm) + ",0") + ok;
    }
    if (name == "+CMGL" && !query) {
        if (state_.cmgf == 0) return cms_error(pdu_mode_refusal);
        std::string stat = has_value ? upper_ascii(unquote(value)) : "REC UNREAD";
        if (stat != "ALL" && !is_stat(stat)) return cms_error(bad_text_parameter);
        std::string out;
        for (sim_message& m : sim_) {
            if (stat != "ALL" && m.stat != stat) continue;
            out += "\r\n+CMGL: " + std::to_string(m.index) + "," + quoted(m.stat) + "," + quoted(m.oa) + ",," +
                   quoted(m.scts);
            if (state_.csdh == 1)
                out += "," + std::to_string(type_of_address(m.oa)) + "," + std::to_string(m.text.size());
            out += "\r\n" + m.text;
            // Changed after the old status was printed: the listing shows REC UNREAD once, the
            // next one REC READ.
            if (m.stat == "REC UNREAD") m.stat = "REC READ";
        }
        // Entries end without a line break, so one is added after the last text; an empty list is
        // just OK.
        return out.empty() ? ok : out + "\r\n" + ok;
    }
    if (name == "+CMGR" && has_value) {
        if (state_.cmgf == 0) return cms_error(pdu_mode_refusal);
        auto index = parse_int(value);
        // An index that is not a number matches nothing and gets the same error as an empty place.
        auto m = std::find_if(sim_.begin(), sim_.end(), [&](const sim_message& s) { return index && s.index == *index; });
        if (m == sim_.end()) return cms_error(bad_index);
        std::string out = "\r\n+CMGR: " + quoted(m->stat) + "," + quoted(m->oa) + ",," + quoted(m->scts);
        if (state_.csdh == 1)
            out += "," + std::to_string(type_of_address(m->oa)) + ",4,0,0," +
                   quoted(m->sca) + "," + std::to_string(type_of_address(m->sca)) + "," +
                   std::to_string(m->text.size());
        out += "\r\n" + m->text + "\r\n" + ok;
        if (m->stat == "REC UNREAD") m->stat = "REC READ";
        return out;
    }
    if (name == "+CMGD" && has_value) {
        auto params = split_parameters(value);
        auto index = parse_int(params[0]);
        // A missing second parameter counts as 0; one that is not a number becomes -1 and is
        // refused.
        int how = params.size() > 1 ? parse_int(params[1]).value_or(-1) : 0;
        if (params.size() > 2 || how < 0 || how > 4) return error;
        if (how == 0) {
            // Deleting an empty place within the capacity answers OK; only an index outside 1 to
            // capacity is an error.
            if (!index || *index < 1 || static_cast<std::size_t>(*index) > options_.sim_capacity)
                return cms_error(bad_index);
            std::erase_if(sim_, [&](const sim_message& s) { return s.index == *index; });
            return ok;
        }
        // Each mode includes the one before: 1 removes read messages, 2 also sent ones, 3 also
        // unsent ones, 4 unread ones too. The index is ignored.
        std::erase_if(sim_, [how](const sim_message& s) {
            return how == 4 || s.stat == "REC READ" || (how >= 2 && s.stat == "STO SENT") ||
                   (how >= 3 && s.stat == "STO UNSENT");
        });
        return ok;
    }
    if (name == "+CMGS" && has_value) {
        if (state_.cmgf == 0) return cms_error(pdu_mode_refusal);
        std::string da = unquote(split_parameters(value)[0]);
        if (da.empty()) return cms_error(bad_text_parameter);
        // The rule is kept with the entry, because part of its effect comes only when the text
        // ends.
        entry_ = text_entry{da, {}, rule, 0};
        if (rule && rule->kind == fault_kind::text_entry_timeout) {
            entry_->timeout_timer = add_timer(rule->seconds, [this] {
                if (entry_) end_text_entry(submission::ending::timed_out, {});
            });
        }
        // Without the prompt the entry is open all the same, and the next bytes count as text.
        if (rule && rule->kind == fault_kind::no_prompt) return {};
        return "\r\n> ";
    }
    return error;
}

void fake_modem::reset_settings() {
    // Signal values and the user count describe the surroundings and survive a reset; the rest of
    // state_ returns to its defaults. Fault rules and SIM messages are not touched.
    modem_state fresh;
    fresh.rssi = state_.rssi;
    fresh.ber = state_.ber;
    fresh.users = state_.users;
    state_ = fresh;
    // Messages that were to be shown directly stay on the SIM; their stored notices go.
    std::deque<notice> held = std::exchange(notices_, {});
    for (notice& n : std::exchange(interleaved_, {})) held.push_back(std::move(n));
    // Only direct notices carry a message of their own; the others refer to one by its SIM index.
    for (notice& n : held)
        if (n.cmt) store_locked(std::move(n.message));
}

// ---------------------------------------------------------------------------------------------
// Messages and notices

int fake_modem::store_locked(sim_message m) {
    // A full SIM refuses the message with -1, which deliver() passes on as false.
    if (sim_.size() >= options_.sim_capacity) return -1;
    int index = 1;
    // Takes the lowest free index: with 1, 2 and 4 in use the new message gets 3.
    while (std::any_of(sim_.begin(), sim_.end(), [index](const sim_message& s) { return s.index == index; }))
        ++index;
    m.index = index;
    // Only received messages get a time stamp when none is given.
    if (m.scts.empty() && m.stat.starts_with("REC")) m.scts = scts_text(std::chrono::system_clock::now());
    if (m.sca.empty()) m.sca = options_.sca;
    // Inserted in index order, because AT+CMGL lists the SIM as it is stored.
    auto at = std::find_if(sim_.begin(), sim_.end(), [index](const sim_message& s) { return s.index > index; });
    sim_.insert(at, std::move(m));
    return index;
}

bool fake_modem::deliver_locked(sim_message m) {
    if (m.scts.empty()) m.scts = scts_text(std::chrono::system_clock::now());
    m.stat = "REC UNREAD";
    // The second CNMI value picks the route: 2 or 3 sends the whole message as a notice without
    // storing it, 1 stores it and announces the index, 0 stores it silently.
    int mt = state_.cnmi[1];
    if (mt == 2 || mt == 3) {
        queue_notice({true, std::move(m), 0});
        return true;
    }
    int index = store_locked(std::move(m));
    if (index < 0) return false;
    if (mt == 1) queue_notice({false, {}, index});
    return true;
}

void fake_modem::queue_notice(notice n) {
    // Rules are matched against the plain notice without its leading CR LF, so a prefix such as
    // +CMTI fits.
    std::string header = render_notice(n, {}).substr(2);
    // Only interleave rules are looked up here; the others are counted when the notice goes out,
    // so none is used up twice.
    auto rule = match_fault(header, true, fault_kind::interleave);
    (rule ? interleaved_ : notices_).push_back(std::move(n));
    flush_notices();
}

void fake_modem::flush_notices() {
    // Mode 0 keeps notices in the modem; otherwise they wait while the line is busy.
    if (split_pending_ || busy() || state_.cnmi[0] == 0) return;
    std::string bytes;
    while (!notices_.empty()) {
        notice n = std::move(notices_.front());
        notices_.pop_front();
        auto rule = match_fault(render_notice(n, {}).substr(2), true);
        std::string text = render_notice(n, rule);
        if (rule && rule->kind == fault_kind::split) {
            // For index 3 the +CMTI notice is 17 bytes long, so the first 8 go out, up to and
            // including the colon.
            std::size_t half = text.size() / 2;
            bytes += text.substr(0, half);
            // Keeps further notices back until the second half is out. Command answers do not
            // check it and may come between the halves.
            split_pending_ = true;
            add_timer(rule->seconds, [this, rest = text.substr(half)] {
                split_pending_ = false;
                write_out(rest);
                flush_notices();
            });
            break;
        }
        bytes += text;
    }
    write_out(std::move(bytes));
}

std::string fake_modem::render_notice(const notice& n, const std::optional<fault>& rule) const {
    auto is = [&](fault_kind kind) { return rule && rule->kind == kind; };
    std::string out;
    if (!n.cmt) {
        out = info("+CMTI: \"SM\"," + std::to_string(n.index));
    } else {
        const sim_message& m = n.message;
        std::string text = m.text;
        // The NUL goes in the middle and counts in the length field: "hello" becomes "he", NUL,
        // "llo" with length 6.
        if (is(fault_kind::nul_bytes)) text.insert(text.size() / 2, 1, '\0');
        std::string alpha = is(fault_kind::alpha) ? quoted("Operator") : "";
        std::string header;
        if (is(fault_kind::broken_header)) {
            // The header breaks off inside the quoted number, while the text line still follows.
            header = "+CMT: \"" + m.oa;
        } else if (is(fault_kind::short_form) || state_.csdh == 0) {
            header = "+CMT: " + quoted(m.oa) + "," + alpha + "," + quoted(m.scts);
        } else {
            // With no_sca both the number and its type stay empty; with empty_sca the number is ""
            // but the type is still that of the real one.
            std::string sca = is(fault_kind::no_sca) ? "" : quoted(is(fault_kind::empty_sca) ? "" : m.sca);
            std::string tosca = is(fault_kind::no_sca) ? "" : std::to_string(type_of_address(m.sca));
            header = "+CMT: " + quoted(m.oa) + "," + alpha + "," + quoted(m.scts) + "," +
                     std::to_string(type_of_address(m.oa)) + ",4,0,0," + sca +
                     "," + tosca + "," + std::to_string(text.size());
        }
        out = "\r\n" + header + "\r\n" + text + "\r\n";
    }
    if (is(fault_kind::double_notice)) out += out;
    return out;
}

std::optional<fault> fake_modem::match_fault(std::string_view text, bool notice, std::optional<fault_kind> only) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // The oldest matching rule wins; letter case in the prefix does not matter.
        if (is_notice_fault(it->kind) != notice || !starts_with_nocase(text, it->prefix)) continue;
        if (only ? it->kind != *only : it->kind == fault_kind::interleave) continue;
        fault found = *it;
        // A positive count is used up by each match and the rule goes at 0; a count of 0 stays
        // until cleared. The copy is taken first because erasing invalidates the iterator.
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        return found;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Public control and observation

bool fake_modem::deliver(std::string oa, std::string text, std::string scts, std::optional<std::string> sca) {
    std::lock_guard lock(mutex_);
    sim_message m;
    m.oa = std::move(oa);
    m.text = std::move(text);
    m.scts = std::move(scts);
    // No value means the configured centre. An empty string given on purpose survives only in a
    // direct notice, since store_locked fills it in.
    m.sca = sca ? *sca : options_.sca;
    bool done = deliver_locked(std::move(m));
    // The worker may be asleep with an old timeout and event mask, unaware of output or timers
    // added on this thread.
    wake();
    return done;
}

bool fake_modem::deliver_burst(std::vector<sim_message> messages) {
    std::lock_guard lock(mutex_);
    // Held as if the line were busy, then written together.
    bool was_paused = std::exchange(paused_, true);
    bool done = true;
    for (sim_message& m : messages) {
        if (m.sca.empty()) m.sca = options_.sca;
        done = deliver_locked(std::move(m)) && done;
    }
    paused_ = was_paused;
    flush_notices();
    wake();
    return done;
}

int fake_modem::store(std::string oa, std::string text, std::string stat, std::string scts) {
    std::lock_guard lock(mutex_);
    if (!is_stat(stat)) return -1;
    sim_message m;
    m.stat = std::move(stat);
    m.oa = std::move(oa);
    m.text = std::move(text);
    m.scts = std::move(scts);
    return store_locked(std::move(m));
}

void fake_modem::remove(int index) {
    std::lock_guard lock(mutex_);
    std::erase_if(sim_, [index](const sim_message& s) { return s.index == index; });
}

void fake_modem::notify_cmti(int index) {
    std::lock_guard lock(mutex_);
    // The index is not checked against the SIM, so a notice for a missing message can be made.
    queue_notice({false, {}, index});
    wake();
}

void fake_modem::push_raw(std::string bytes) {
    std::lock_guard lock(mutex_);
    // Does not wait for a free line, so the bytes can land in the middle of a command or a text
    // entry.
    write_out(std::move(bytes));
    wake();
}

void fake_modem::set_signal(int rssi, int ber) {
    std::lock_guard lock(mutex_);
    // A remaining sequence would overwrite the new values at the next AT+CSQ.
    signal_sequence_.clear();
    state_.rssi = rssi;
    state_.ber = ber;
}

void fake_modem::set_signal_sequence(std::vector<std::pair<int, int>> values) {
    std::lock_guard lock(mutex_);
    // An empty sequence leaves the last reported values in force.
    signal_sequence_.assign(values.begin(), values.end());
}

void fake_modem::set_cced(int dbm) {
    std::lock_guard lock(mutex_);
    cced_ = dbm;
}

void fake_modem::fail(fault rule) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(rule));
}

void fake_modem::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void fake_modem::release() {
    std::lock_guard lock(mutex_);
    release_locked();
    wake();
}

std::vector<submission> fake_modem::sent() const {
    std::lock_guard lock(mutex_);
    std::vector<submission> out;
    std::copy_if(submissions_.begin(), submissions_.end(), std::back_inserter(out),
                 [](const submission& s) { return s.end == submission::ending::sent; });
    return out;
}

std::vector<submission> fake_modem::submissions() const {
    std::lock_guard lock(mutex_);
    return submissions_;
}

std::vector<modem_event> fake_modem::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::vector<sim_message> fake_modem::sim() const {
    std::lock_guard lock(mutex_);
    return sim_;
}

modem_state fake_modem::state() const {
    std::lock_guard lock(mutex_);
    modem_state s = state_;
    // Filled in only in the returned copy, from entry_ itself.
    s.text_entry = entry_.has_value();
    return s;
}

bool fake_modem::wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Noted before the predicate runs, so a change made during it ends the wait below at once.
        std::uint64_t seen = generation_;
        // The predicate may call public methods such as sent(), which take the mutex themselves.
        lock.unlock();
        bool done = predicate();
        lock.lock();
        if (done) return true;
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            lock.unlock();
            // One last test after the time is up, in case the condition came true without a new
            // generation.
            return predicate();
        }
    }
}

bool fake_modem::wait_for(std::string_view prefix, std::chrono::milliseconds timeout, std::size_t from) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // Events before from are skipped; a caller can pass an earlier transcript size to wait
        // only for new ones.
        for (std::size_t i = from; i < transcript_.size(); ++i)
            if (transcript_[i].line().starts_with(prefix)) return true;
        return false;
    });
}

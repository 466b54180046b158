// A fake GSM modem on a pseudo-terminal, for tests and the demo.
//
// It answers the text-mode AT dialogue of the modem programs (probe, start-up, send, receive,
// sweep, signal) on the slave side of a pty, records every message sent, delivers injected
// messages as the network would, and injects faults. It runs its own I/O thread; every public
// member is safe to call from any thread. One instance serves one device.
//
// Transport: the slave is opened once (O_NOCTTY, raw) and kept for the fake's life, so the line
// never echoes the fake's own output and the master never reads EIO between users. The master
// is non-blocking with an output queue; each answer is queued as one write. Opens and closes of
// the slave node by users are watched with inotify; when the last user closes the line, text
// entry ends (the partial text is recorded, not sent).
//
// Every delay the fake applies is given in seconds and scaled by SMSROUTER_TIME_SCALE.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct fake_modem_options {
    std::string link_path;            // the slave appears here as a symlink (none when empty)
    std::string transcript_path;      // when set: every event is appended as one line
    std::string own_number;           // messages sent to it come back as received messages
    int rssi = 15;
    int ber = 99;
    std::string sca = "+447700900100";  // service centre of delivered messages
    double loopback_delay = 2.0;      // seconds (scaled) before a loop-back message arrives
    std::size_t sim_capacity = 30;
    bool keep_transcript = true;      // keep events in memory for transcript() and wait_for(prefix)
};

// One message on the SIM. Received messages are shown with fo 4, pid 0 and dcs 0.
struct sim_message {
    int index = 0;
    std::string stat;                 // "REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"
    std::string oa;
    std::string scts;                 // "yy/MM/dd,hh:mm:ss+zz"
    std::string sca;
    std::string text;                 // bytes, unchanged
};

// One text entry opened by AT+CMGS, and how it ended.
struct submission {
    enum class ending { sent, cancelled, hung_up, timed_out, refused };
    std::string da;                   // the destination as written, without quotes
    std::string text;                 // the text bytes exactly, without the terminator
    std::string cscs;                 // character set in force
    int dcs = 0;                      // data coding scheme of AT+CSMP in force
    int mr = -1;                      // message reference (sent messages only)
    ending end = ending::sent;
    std::chrono::system_clock::time_point time;
};

// One event of the transcript.
struct modem_event {
    enum class kind { rx, tx, open, close, sms, cancel, unsent, refused };
    kind what = kind::rx;
    std::string bytes;                // rx: the command line or entered text; tx: one write; sms...: the text
    std::string da;                   // sms, cancel, unsent
    // The transcript line: "RX <bytes>", "TX <bytes>", "OPEN", "CLOSE", "SMS <da> <text>",
    // "CANCEL <da> <text>", "UNSENT <da> <text>", "REFUSED <da> <text>", bytes escaped.
    std::string line() const;
};

// The settings the modem holds, and its line.
struct modem_state {
    bool echo = true;
    int cmee = 0, cmgf = 0, csdh = 0, wind = 0, wuss = 0;
    std::string cscs = "PCCP437";
    std::array<int, 4> csmp{17, 167, 0, 0};
    std::array<int, 5> cnmi{0, 0, 0, 0, 0};
    int rssi = 15, ber = 99;
    bool text_entry = false;
    int users = 0;                    // open descriptions of the slave held by users
};

// What a fault rule does. Command faults apply to command lines beginning with the rule's
// prefix (case-insensitive, empty matches all); notice faults apply to unsolicited notices
// ("+CMT: ...", "+CMTI: ...") beginning with the prefix.
enum class fault_kind {
    // command faults
    error,              // "\r\nERROR\r\n" in place of the answer
    cms_error,          // "\r\n+CMS ERROR: <code>\r\n"
    cme_error,          // "\r\n+CME ERROR: <code>\r\n"
    silent,             // the command is swallowed: no answer, no effect
    no_prompt,          // AT+CMGS opens text entry without writing "> "
    no_submit_answer,   // after Ctrl-Z the message is sent but no result is written
    delay,              // the answer goes out after <seconds>; input waits meanwhile
    hold,               // the answer waits until release(); input waits meanwhile
    drop_ok,            // the final "OK" is left out (information lines still go out)
    text_entry_timeout, // text entry opened by AT+CMGS ends unsent after <seconds>, silently
    late_result,        // after Ctrl-Z, notices waiting for the result go out at once and the
                        // result after <seconds>; with a code the network refuses the message
                        // and the result is "+CMS ERROR: <code>"
    // notice faults
    short_form,         // the header without the fields after scts
    empty_sca,          // the service centre written as ""
    no_sca,             // no service-centre field at all
    broken_header,      // the originator's closing quote and every ',' left out
    double_notice,      // the notice twice in one write
    alpha,              // a non-empty alpha field
    split,              // the notice in two writes, <seconds> apart
    interleave,         // the notice waits for the next AT+CMGS and goes out before its result
    nul_bytes,          // a NUL byte inside the text
};

struct fault {
    std::string prefix;
    fault_kind kind = fault_kind::error;
    int count = 1;                    // applications left; 0 means for ever
    int code = 0;                     // cms_error, cme_error, late_result (0: accepted)
    double seconds = 0;               // delay, split, text_entry_timeout, late_result (scaled)
};

bool is_notice_fault(fault_kind kind);

class fake_modem {
public:
    // Creates the pty, starts the thread, then places the link. Throws std::system_error.
    explicit fake_modem(fake_modem_options options = {});
    ~fake_modem();
    fake_modem(const fake_modem&) = delete;
    fake_modem& operator=(const fake_modem&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    const std::string& link_path() const { return options_.link_path; }

    // A message from the network, handled by the CNMI setting: mt 2 as "+CMT", mt 1 stored with
    // "+CMTI", mt 0 stored silently. An empty scts means now. Returns false when the SIM is full.
    bool deliver(std::string oa, std::string text, std::string scts = {},
                 std::optional<std::string> sca = {});
    // Several messages from the network at once (their oa, text and scts; an empty scts means
    // now, an empty sca the default): their "+CMT" notices go out in one write, each handled as
    // deliver does. False when one found the SIM full.
    bool deliver_burst(std::vector<sim_message> messages);
    // Places a message on the SIM without a notice; returns its index, or -1 when full.
    int store(std::string oa, std::string text, std::string stat = "REC UNREAD",
              std::string scts = {});
    // Takes the message at the index off the SIM, as another user of the SIM would delete it.
    void remove(int index);
    // Queues "+CMTI: \"SM\",<index>" as a notice.
    void notify_cmti(int index);
    // Writes bytes to the line at once, whatever the modem is doing (a late "+CSQ:" while idle,
    // for example; a delay rule on AT+CSQ gives one too).
    void push_raw(std::string bytes);
    void set_signal(int rssi, int ber);
    // Each AT+CSQ takes the next value; the last one stays.
    void set_signal_sequence(std::vector<std::pair<int, int>> values);
    void set_cced(int dbm);
    void fail(fault rule);
    void clear_faults();
    // Lets a held answer go out.
    void release();

    std::vector<submission> sent() const;          // messages sent (ended by Ctrl-Z, not refused)
    std::vector<submission> submissions() const;   // every text entry, however it ended
    std::vector<modem_event> transcript() const;
    std::vector<sim_message> sim() const;
    modem_state state() const;

    // Waits up to timeout (real time) for the predicate, re-evaluated after every event.
    bool wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    // Waits for a transcript line beginning with prefix, at or after event index from.
    bool wait_for(std::string_view prefix, std::chrono::milliseconds timeout, std::size_t from = 0);

private:
    struct notice {
        bool cmt = true;              // +CMT with the message, else +CMTI with the index
        sim_message message;
        int index = 0;
    };
    struct timer {
        std::chrono::steady_clock::time_point when;
        std::uint64_t id;
        std::function<void()> action;
    };
    struct text_entry {
        std::string da;
        std::string text;
        std::optional<fault> rule;
        std::uint64_t timeout_timer = 0;
    };

    void run();
    void stop();
    void wake();
    void read_watch();
    void read_master();
    void flush_output();
    void run_due_timers();
    std::uint64_t add_timer(double seconds, std::function<void()> action);
    std::uint64_t add_timer(std::chrono::steady_clock::duration delay, std::function<void()> action);
    void hang_up();
    void cancel_timer(std::uint64_t id);

    void process_input();
    void execute(const std::string& line);
    std::string command_answer(const std::string& line, const std::optional<fault>& rule);
    std::string submit_result(std::optional<fault> rule, int mr);
    void end_text_entry(submission::ending how, std::string_view terminator);
    void answer(std::string bytes, const std::optional<fault>& rule);
    void release_locked();
    void send_answer(std::string bytes);
    void write_out(std::string bytes);
    void queue_notice(notice n);
    void flush_notices();
    std::string render_notice(const notice& n, const std::optional<fault>& rule) const;
    // The first rule for this text (interleave rules only when asked for), its count taken.
    std::optional<fault> match_fault(std::string_view text, bool notice,
                                     std::optional<fault_kind> only = std::nullopt);
    bool busy() const;
    void reset_settings();
    int store_locked(sim_message m);
    bool deliver_locked(sim_message m);
    void record(modem_event event);

    fake_modem_options options_;
    std::string slave_path_;
    int master_ = -1, slave_ = -1, watch_fd_ = -1, wake_fd_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::thread thread_;

    // line and input
    std::string input_;               // read, not yet processed
    std::string line_;                // the command line being typed
    bool line_overflow_ = false;
    bool skip_lf_ = false;
    std::string echo_;                // echo not yet written
    std::optional<text_entry> entry_;
    std::uint64_t hangup_timer_ = 0;  // the last user has closed the line
    bool paused_ = false;             // an answer is delayed or held
    std::string held_answer_;
    std::uint64_t delay_timer_ = 0;
    std::string output_;              // queued for the master

    // modem
    modem_state state_;
    std::deque<std::pair<int, int>> signal_sequence_;
    std::optional<int> cced_;
    std::vector<sim_message> sim_;
    int next_mr_ = 1;
    std::deque<notice> notices_;      // held by CNMI mode 2
    std::deque<notice> interleaved_;  // waiting for the next AT+CMGS result
    bool split_pending_ = false;      // the second half of a split notice is still due
    std::vector<fault> faults_;
    std::vector<timer> timers_;
    std::uint64_t next_timer_ = 1;

    // records
    std::vector<submission> submissions_;
    std::vector<modem_event> transcript_;
    int transcript_fd_ = -1;
};

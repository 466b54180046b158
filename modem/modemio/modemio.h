// The SMS modem worker: one process per GSM modem. It owns the modem's serial line, sends the
// jobs the SMS server hands it on UDP 20202, takes in every message the modem receives, and
// reports to the SMS server with 210-byte records on UDP 20206.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- fixed paths and ports ----
inline constexpr int command_port = 20202;
inline constexpr int record_port = 20206;
inline constexpr int forwarder_port = 30303;
inline constexpr const char* pid_file_path = "/var/run/modemio_pid_file";
inline constexpr const char* sig_strength_path = "/var/run/sigStrength";
inline constexpr const char* unfinished_jobs_path = "/var/run/unfinished_jobs";
inline constexpr const char* job_offset_path = "/var/run/ftell_pos_of_jobs_file";
inline constexpr const char* stats_file_path = "/var/config/sms_stats_file";
inline constexpr const char* http_server_conf_path = "/var/config/http_server_conf";
inline constexpr const char* modem_conf_path = "/var/config/modem_conf";
inline constexpr const char* init_strings_path = "/var/config/mdm_initstrings";
inline constexpr const char* signal_pseudo_job = "/var/config/signal_strength";
inline constexpr const char* inbox_path = "/var/Inbox/smsinbox.dat";
inline constexpr const char* post_file_path = "/var/run/modemio_sms_post_1";
inline constexpr const char* post_lock_path = "/var/run/modemio_sms_post_1_lock";
inline constexpr const char* job_directory = "/tmp/";
inline constexpr const char* loopback_text = "TIMESETTINGS_LOOP_BACK_MSG";

// ---- records and job files ----
inline constexpr std::size_t smsg_record_size = 210;
inline constexpr std::size_t smsg_sender_size = 50;   // bytes 4..53
inline constexpr std::size_t smsg_text_size = 156;    // bytes 54..209
inline constexpr std::size_t job_text_size = 160;
inline constexpr std::size_t job_number_size = 50;
inline constexpr std::size_t job_path_max = 51;
inline constexpr std::size_t command_datagram_max = 100;
inline constexpr std::size_t inbox_record_max = 499;
inline constexpr long long inbox_limit = 819200;
inline constexpr long long inbox_budget = 409600;
inline constexpr std::size_t forward_notice_max = 511;

using smsg_record = std::array<char, smsg_record_size>;
static_assert(sizeof(smsg_record) == 4 + smsg_sender_size + smsg_text_size);

// A received message: "SMSG", the sender (NUL-terminated; "api " at its start written "api_",
// the worker's reports' form) and the text (cut to 156 bytes).
smsg_record received_record(std::string_view sender, std::string_view text);
// A record holding a text at its start, the rest zero ("P_JB", "SMSGapi <path> <status>").
smsg_record text_record(std::string_view text);

// ---- the command channel ----
struct modem_command {
    enum class kind { job, reset, set_timer, set_status, signal_command, ignored };
    kind what = kind::ignored;
    std::string text;   // job: the path as queued; set_status: the word; signal_command: the command
    int number = 0;     // set_timer: the seconds
};
// What one datagram on 20202 asks for. The text ends at its first NUL.
modem_command parse_modem_command(std::string_view datagram);
// A signal query command the worker may write to its modem every tick: "AT+CSQ" (either case)
// at its start, at most 51 characters, no ';' and no control byte.
bool acceptable_signal_command(std::string_view command);
// A queued job path the worker may list, open and delete: an optional "api ", then a name
// directly in the job directory without a leading '.' or control bytes, at most 51 characters
// in all. Any other path is dropped at the head of the queue.
bool acceptable_job_path(std::string_view queued);

// ---- job files ----
// Opens a job file handed over by the SMS server: only an acceptable path naming a regular file
// of the worker's own user, opened without following links. The descriptor, or -1.
int open_job_file(const std::string& path);

// ---- text conversions and checks ----
// Code page 437 to ISO 8859-1 for received text (Greek capitals and unknown bytes become blanks).
std::string convert_incoming_text(std::string_view text);
// ISO 8859-1 to code page 437 for text to send (128..159 and unknown characters become blanks).
std::string convert_outgoing_text(std::string_view text);
// Text for the modem's text entry: control bytes other than CR and LF become blanks, so the
// text can neither end the message nor cancel it.
std::string modem_safe_text(std::string_view text);
// 1 for "OK" or an information answer ("+WORD:"), 2 for "ERROR", else 0.
int checkresp(std::string_view answer);
// The first number after the ':' of a signal answer, when it parses.
std::optional<int> signal_level_after(std::string_view answer, std::string_view key);

// ---- received messages ----
struct received_sms {
    enum class outcome { ok, dropped, no_service_centre };
    outcome result = outcome::dropped;
    std::string sender, date, time, text;
};
// Makes the texts of a message fit the delimited files: CR, LF and NUL become blanks, and the
// '|' of each "^|^" or "]|[" a blank.
void clean_received(received_sms& sms);
// Parses one "+CMT:" message (or, with cmgr, a "+CMGR:" answer) in text mode with header details.
received_sms parse_received(std::string_view message, bool cmgr);
// The messages of a read: each "+CMT:" header line with its text line.
std::vector<std::string> split_cmt_messages(std::string_view data);
// Cuts the unsolicited notices out of an answer: each "+CMT:" header line with its text line
// goes to messages, the index of each "+CMTI:" to stored; a notice is met only at a line's start
// and never in the text line of a message. A notice whose end has not come yet goes to
// unfinished when given (else to messages). The answer without them.
std::string take_notices(std::string_view answer, std::vector<std::string>& messages, std::vector<int>& stored,
                         std::string* unfinished = nullptr);
// Whether an answer holds nothing but line ends and blanks.
bool blank_answer(std::string_view answer);
// Whether the data ends with a final result line: "OK", "ERROR" or "+CMS ERROR: <n>", then CR LF.
bool ends_with_final_result(std::string_view data);
// The inbox record text "sender^|^date^|^time^|^text^|^", its fields kept free of CR, LF, NUL
// and the separators, the text cut so the record holds at most limit bytes.
std::string inbox_record_text(const received_sms& sms, std::size_t limit = inbox_record_max);
// The indexes of the "+CMGL:" entries of a listing, in order.
std::vector<int> cmgl_indexes(std::string_view listing);
// What tells one stored message from another: its sender, time stamp and text (empty when
// the message did not parse).
std::string message_stamp(const received_sms& sms);
// The stamp of the listing's entry at the index, or empty.
std::string cmgl_stamp(std::string_view listing, int index);
// An inbox cut to its newest whole records whose sizes stay below the budget.
std::string trimmed_inbox(std::string_view inbox, long long budget);

// ---- the worker ----
// Settings and state shared by the dialogue, the receive side and the job loop.
struct worker_state {
    int tty = -1;
    std::string signal_command = "AT+CSQ";
    bool gsm_charset = false;
    int busy = 0;                    // nesting count of sends, restarts, sweeps and reads
    bool restarting = false;         // a restart asked for meanwhile is this one
    bool restart_deferred = false;   // asked for while busy: done once the line is free
    bool sweep_deferred = false;
    std::vector<int> stored_notices; // "+CMTI:" indexes met in answers, read once free
    std::string unfinished_notice;   // a notice whose end the next read brings
    bool awaiting_result = false;    // a send's result is overdue: a "+CMGS:" met now is its
    bool late_acceptance = false;    // ... and one has been met
    int attempts = 0;
    int post_timer = 0;
    bool forwarding = true;
};
extern worker_state worker;

// Holds the worker busy for its lifetime.
struct busy_scope {
    busy_scope() { ++worker.busy; }
    ~busy_scope() { --worker.busy; }
    busy_scope(const busy_scope&) = delete;
    busy_scope& operator=(const busy_scope&) = delete;
};

// The counters the SIGUSR1 handler writes; changed only by the main loop.
extern char last_signal_text[20];
extern volatile long total_sent;
extern volatile long sent_this_tick;

// The dialogue with the modem.
bool write_at_command(int fd, std::string_view text);
void log_modem_traffic(std::string_view text, std::string_view direction);
void log_sms_event(std::string_view number, std::string_view event, std::string_view log_name,
                   std::string_view text);
void send_at_command(std::string_view command);
// Hands every "+CMT:" of the data on, notes every "+CMTI:" index (with note_stored); the data
// without them. A notice cut off at the data's end is kept and completed by the next read.
std::string hand_on_notices(std::string_view data, bool note_stored = true);
// Waits a short while for the end of a notice that is still unfinished; one that does not end
// then is handed on as it is. The other data read meanwhile.
std::string finish_unfinished_notice();
// Reads what the modem has pending, handing its notices on, then flushes the line.
void drain_line();
// Waits up to the given seconds (scaled) for an answer that holds more than notices, which are
// handed on, and that whole finds complete; with settle, each read comes one second after the
// line turns readable. 1 and the answer (also one cut off at the limit), 0 on a time-out, -1 on
// an error.
int read_answer(double seconds, std::string& answer, bool settle,
                const std::function<bool(std::string_view)>& whole = {});
// Whether the answer's last line has ended.
bool ends_in_whole_line(std::string_view answer);
// The restart, sweep and reads asked for while the worker was busy, once it is not.
void run_deferred_work();
int init_modem(int fd);
void send_init_strings();
void restart_modem();
int check_international(std::string& number);
// Sends one message with its retries; accepted runs as soon as the modem has taken it.
int send_sms(std::string number, std::string_view text, const std::function<void()>& accepted = {});
void wait_for_signal();
void query_signal();
void set_led_thresholds();
void wait_for_any_cmt(double seconds);
int read_with_timeout(int fd, std::string& out, std::size_t size);
// The signal mask in force while the worker waits for input (the ticks unblocked), once the
// tick timer runs; before that, none.
extern const sigset_t* wait_signal_mask;
// Waits for input on the descriptor up to the given seconds (scaled; negative: for ever),
// resuming after signals. 1 readable, 0 time-out, -1 error.
int wait_readable(int fd, double seconds);
// One read of at most size bytes (nothing when none are waiting).
std::string read_some(int fd, std::size_t size);

// Received messages.
void read_modem_input();
void read_new_sms(std::string_view message);
void process_rec_unread();
// Reads, stores and deletes the message at the index; false when the modem gave no message.
// With the listing the index came from, an answer that shows another listed message (a late
// answer to an earlier read) is stored and that message deleted, and the index's own answer
// is waited for within the same limit.
bool read_sms_at_index(int index, std::string_view listing = {});
void delete_sms_at_index(int index);
// Adds the record to the inbox; false when it cannot be written. The record of a message the
// modem keeps no copy of is then held (a bounded number, in order) and added with the next
// record or at the next tick; that of a SIM copy is not held (the copy stays on the SIM), and
// not added again when the inbox already holds it.
bool store_in_inbox(std::string_view record_text, bool sim_copy = false);
// Appends the record to the forwarding file under its lock, in the same way.
bool append_post_file(std::string_view record_text, bool sim_copy = false);
// At a tick: writes the held records and what is owed for messages kept on the SIM; each kept
// message whose records are all written is then read once more, and deleted when it is still
// there.
void retry_received_writes();
void post_to_smsforward(const received_sms& sms, std::string_view prefix);
void note_signal_answer(std::string_view answer, std::string_view key);

// Records to the SMS server and notices to the forwarder, each from a fresh socket.
int open_notify_socket(int port, struct sockaddr_in& peer);
void sendmessagetosmshubd(const smsg_record& record);
void notify_smsforward(std::string_view text);

// The send queue and its crash-safe bookkeeping.
struct queued_job {
    std::string path;
    std::int16_t numbers_sent = 0;
};
void enqueue_job(queued_job job);
std::deque<queued_job>& send_queue();
void put_in_send_queue(std::string_view datagram);
void send_new_sms();
void process_unfinished_jobs();
void add_to_jobs_file(const std::string& path);
// Removes the list lines of the queued path, with or without its "api ".
void remove_from_jobs_file(const std::string& queued);
// The offset of the next number in the head job, and an API job's status so far, written whole.
void write_job_offset(long long offset, std::optional<int> api_status = std::nullopt);
void write_pid_file();
void run_due_ticks();
void start_tick_timer();
void write_sent_rate(long per_minute);
void send_loopback_sms();
int bind_command_socket();

// Start-up and the main loop; returns only when the start fails.
int modemio_main(int argc, char** argv);

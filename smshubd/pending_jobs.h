// The pending-jobs queue: requests that wait while the modem worker is busy, and the jobs the
// load balancer asks for.
//
// A ring of nine files "/var/Jobs/Pending_Jobs_1" to "_9" and the per-modem file hold records:
// a 108-byte header (tag "<JB/SRT>" in char[12], int32 payload length, int32 length of the
// record appended before it to the same ring file, the request line in char[88]), then the
// payload. The position table "/var/Jobs/pos_offset" (44 bytes, mapped for the daemon's life)
// keeps the ring's read and write indexes, the bytes queued and the last record length of each
// ring file, so the queue survives a restart of the server.
#pragma once

#include "smshubd/action_engine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* job_positions_path = "/var/Jobs/pos_offset";
inline constexpr const char* per_modem_queue_path = "/var/Jobs/PerModem_PendingJob";
inline constexpr const char* queue_full_marker = "/var/Jobs/jobfull";
inline constexpr const char* damaged_record_note = "/var/run/test.log.pending";

inline constexpr int ring_files = 9;
inline constexpr long long ring_file_limit = 524288;   // a ring file is left once it holds more
inline constexpr long long max_jobs_file_ln = 4194304; // requests are refused from this total on

// The record header.
inline constexpr std::size_t pending_header_size = 108;
inline constexpr std::size_t pending_tag_size = 12;
inline constexpr std::size_t pending_job_ln_offset = 12;
inline constexpr std::size_t pending_p_job_ln_offset = 16;
inline constexpr std::size_t pending_line_offset = 20;
inline constexpr std::size_t pending_line_size = 88;
static_assert(pending_line_offset + pending_line_size == pending_header_size);
inline constexpr std::string_view pending_tag = "<JB/SRT>";

// The position table: int16 read index, int16 write index, int32 bytes queued, int32[9] last
// record lengths.
inline constexpr std::size_t job_positions_size = 44;
static_assert(8 + 4 * ring_files == job_positions_size);

// The server's copy of the position table.
struct job_positions {
    int p_pos = 0;               // ring index of the file being read
    int l_pos = 0;               // ring index of the file being written
    std::int32_t total_size = 0; // bytes queued in the ring and the per-modem file
    std::array<std::int32_t, ring_files> l_job_ln{};
};
extern job_positions job_pos;

// The queue's flags: a per-modem record was queued during the current job; the local consumer
// reads the per-modem file first.
extern int permodem_pending;
extern int permodem_active;

// "/var/Jobs/Pending_Jobs_<index + 1>".
std::string ring_file_path(int index);

// Maps the position table at start (creating it with 44 zero bytes), loads it and recovers the
// queue (recover_queue): 0, or -1 when it cannot be opened or mapped.
int map_job_positions();

// Copies the mapped table into the server's copy.
void load_job_positions();

// Sets the last record length of a ring file and writes the whole table to the mapping.
void update_job_positions(std::int32_t length, int index);

// Repairs the file being read (created empty when missing): a damaged head (a short header, a
// wrong tag, a length below -1 or past the end) is cut to the next whole record, or the file is
// emptied when none follows; a torn tail is cut off after the last whole record. The bytes cut
// leave the queued total. False when the repaired file could not be written (no room).
bool check_ring_file();

// At start: repairs every queue file, takes the last record lengths and the queued total from
// the files, and restores the flags the files imply (per-modem records waiting, the full-queue
// marker).
void recover_queue();

// Queues a "send-sms" request line; the request file is moved into the record. 1 when queued,
// -1 when refused (the request file is then removed, unless it was no usable file), 0 when the
// queue file could not take it (the request file is kept).
int add_to_pending_jobs(std::string_view request_line);

// Queues the deferred broadcast trigger of the payload file (its first length bytes).
void add_to_pending_jobs_broadcasttrigger(const std::string& payload_file, long long length);

// Queues the broadcast the action engine deferred in the call just made, if it deferred one.
void queue_deferred_broadcast();

// Queues a "send-sms" request line in the per-modem file: 0, or -1 when nothing was queued.
int queue_permodem_job(std::string_view request_line);

inline constexpr std::string_view send_sms_word = "send-sms ";
inline constexpr std::string_view broadcast_word = "ISBRDTRIG";

// A record handed out by the queue's take: its request line ("send-sms ..." or "ISBRDTRIG..."),
// its payload, and where it stays until the take is completed.
struct taken_record {
    std::string line;
    std::string payload;
    std::int32_t job_ln = 0;
    bool from_per_modem = false;
};

// The next queued record for the local worker (0) or the load balancer (1); nothing while the
// worker is busy (for 0), while an earlier take's cut is owed, or when nothing is queued. A
// damaged head is repaired first, a record of no known kind dropped. A local take is noted in
// the take note before it is handed out: the caller hands the record over, then calls
// complete_take, or abandon_take when the record must stay for a later take.
std::optional<taken_record> take_pending_record(int for_load_balancer);

// Cuts the taken record off its file (owed until room allows) and forgets the take note.
void complete_take(const taken_record& record);

// Leaves the taken record at the head of its file and forgets the take note.
void abandon_take();

// Sends the job just built to the load balancer at the source port of its request.
void send_job_to_lb();

// Removes the first record of a queue file. False when the file could not be rewritten (no
// room for the rest of it); a missing file or a head that is no whole record counts as done.
bool drop_first_record(const std::string& path);

// Writes a request file that sends the text to the sender (a list of numbers in double quotes
// or a number): 0, or -1 when the file cannot be created.
int restore_broadcast_request(const std::string& file, std::string_view sender, std::string_view text);

// The item list of a sender text: each run of characters up to a double quote, blanks, commas
// and double quotes between runs skipped, each item followed by "^|^".
std::string quoted_list_to_items(std::string_view list);

// The action engine: what a received message sets off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The action index that means "no action".
inline constexpr int action_none = 7;

// Where a record comes from. Only the send path hands in records of the send API, whose
// pseudo-senders "2" (a broadcast trigger) and "3" (an action trigger) are trusted as such; a
// message from the modem is always checked as a message from outside, whatever its sender reads.
enum class sms_origin { modem, send_api };

// Handles one received record: the sender in its first 50 bytes (NUL-ended), the text from byte
// 50 on; or, from the worker's channel, a record beginning "api ": a report, which sets an API
// status only in its exact form "api <API job name> <status>" followed by zero bytes. A sender
// that is not a phone number passes no sender list. Returns the action index; 0 means a
// broadcast trigger built a job in job_name, unless sms_server.broadcast_deferred says it was
// deferred for a busy worker.
int process_received_sms(std::string_view record, sms_origin origin = sms_origin::modem);

// Applies the reports workers kept in their file (common/api_report.h) and removes it: a report
// may have been sent while the server was down. Applying one twice does no harm.
void apply_saved_api_report();

// Makes a queued broadcast trigger the current action object: its sender (at most 50 bytes),
// its text (at most 160) and its group list (group names, each ended by "]|[").
void set_broadcast_action(std::string_view sender, std::string_view text, std::string_view group_list);

// Builds the broadcast job of the current action object and frees the object: slave flag 0 for
// the local worker, 1 for the load balancer. With slave flag 0 and a busy worker the trigger is
// deferred instead (see take_deferred_broadcast) and broadcast_deferred is set. The caller sends
// job_name on. With
// sms_server.api_job set the job is an API job of api_trigger's message id and user. The job
// goes once to each number (the sender's copy first, for a local job). A local job marks the
// worker busy; a load-balancer job leaves the worker's state alone, since no "P_JB" follows it.
// A job that cannot be built (or written whole) leaves job_name empty and nothing behind.
void send_broadcast_trigger(int slave_flag);

// A broadcast trigger deferred for a busy worker: its payload file (sender, text and group list)
// and the payload's length. The engine does not queue it: the caller that asked takes it and
// queues it at once, before it clears api_trigger, whose message id the queued record carries.
struct deferred_broadcast {
    std::string payload_file;
    long long length = 0;
};

// The broadcast the last call deferred, handed out once.
std::optional<deferred_broadcast> take_deferred_broadcast();

// Files of the engine.
inline constexpr const char* deferred_broadcast_path = "/var/run/pending_jobs";
inline constexpr const char* action_trace_path = "/var/run/getactionbject";
inline constexpr const char* entry_name_file_path = "/var/run/enamefile";
inline constexpr const char* inbox_path = "/var/Inbox/smsinbox.dat";
inline constexpr const char* api_conf_path = "/var/config/api.conf";
inline constexpr const char* sms_stats_path = "/var/config/sms_stats_file";

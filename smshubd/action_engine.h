// The action engine: what a received message sets off.
#pragma once

#include <string>
#include <string_view>

// The action index that means "no action".
inline constexpr int action_none = 7;

// Where a record comes from. Only the send path hands in records of the send API, whose
// pseudo-senders "2" (a broadcast trigger) and "3" (an action trigger) are trusted as such; a
// message from the modem is always checked as a message from outside, whatever its sender reads.
enum class sms_origin { modem, send_api };

// Handles one received record: the sender in its first 50 bytes (NUL-ended), the text from byte
// 50 on; or a worker's report beginning "api ". Returns the action index; 0 means a broadcast
// trigger built a job in job_name, unless sms_server.broadcast_deferred says it was queued.
int process_received_sms(std::string_view record, sms_origin origin = sms_origin::modem);

// The broadcast trigger in hand: the sender, the text and the trigger's group list (group
// names, each followed by "]|[").
struct broadcast_action {
    std::string sender;
    std::string text;
    std::string group_list;
};

// Puts a broadcast in hand (the queue does so when it restores a deferred broadcast), or looks
// at the one in hand (nullptr when none is).
void set_broadcast_action(broadcast_action action);
const broadcast_action* current_broadcast_action();

// Builds the job of the broadcast in hand and lets it go: slave flag 0 for the local worker
// (deferred to the queue while the worker is busy), 1 for the load balancer. Sets job_name and
// worker_busy; the caller sends the job name to the worker. Nothing without a broadcast in hand.
void send_broadcast_trigger(int slave_flag);

// The send API's broadcast trigger: the send path sets it, with sms_server.api_job = 1, before
// it hands an api2 record to the engine; the broadcast job then becomes an API job of that id
// and user. The queue reads and clears it when it defers such a broadcast.
struct api_trigger_info {
    int id = 0;
    std::string user;
};
extern api_trigger_info api_trigger;

// Files of the engine.
inline constexpr const char* action_trace_path = "/var/run/getactionbject";
inline constexpr const char* deferred_broadcast_path = "/var/run/pending_jobs";
inline constexpr const char* entry_name_file_path = "/var/run/enamefile";
inline constexpr const char* inbox_path = "/var/Inbox/smsinbox.dat";
inline constexpr const char* api_conf_path = "/var/config/api.conf";

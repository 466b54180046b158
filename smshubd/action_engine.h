// The action engine: what a received message sets off.
#pragma once

#include <string_view>

// The action index that means "no action".
inline constexpr int action_none = 7;

// Handles one received record: the sender in its first 50 bytes (NUL-ended), the text from byte
// 50 on; or a worker's report beginning "api ". Returns the action index; 0 means a broadcast
// trigger built a job in job_name.
int process_received_sms(std::string_view record);

// Makes a queued broadcast trigger the current action object: its sender (at most 50 bytes),
// its text (at most 160) and its group list (group names, each ended by "]|[").
void set_broadcast_action(std::string_view sender, std::string_view text, std::string_view group_list);

// Builds the broadcast job of the current action object and frees the object: slave flag 0 for
// the local worker, 1 for the load balancer. With slave flag 0 and a busy worker the trigger is
// queued instead and broadcast_deferred is set. The caller sends job_name on.
void send_broadcast_trigger(int slave_flag);

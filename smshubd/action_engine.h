// The action engine: what a received message sets off.
#pragma once

#include <string_view>

// The action index that means "no action".
inline constexpr int action_none = 7;

// Handles one received record: the sender in its first 50 bytes (NUL-ended), the text from byte
// 50 on; or a worker's report beginning "api ". Returns the action index; 0 means a broadcast
// trigger built a job in job_name.
int process_received_sms(std::string_view record);

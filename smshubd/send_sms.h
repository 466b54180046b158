// The send path: a "send-sms" command becomes a send job for the modem worker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The last trigger message that came through the send API as a broadcast ("api2"): its message
// id and user, which the broadcast job it sets off (or its queue record) takes over. Empty
// id text: none.
struct api_trigger_state {
    std::string id_text;
    std::string user;
    std::int32_t message_id = 0;
};
extern api_trigger_state api_trigger;

// Handles the "send-sms api2 ..." and "send-sms api3 ..." commands: 1 when it took the command,
// else 0.
int api_ProcessTrigs(std::string_view command);

// Builds the job of a "send-sms" command and hands it to the idle worker.
void dispatch_send_job(std::string_view command);

// atoi of the last "-"-separated part of a job or request file name (0 without a number).
std::int32_t api_id_from_name(std::string_view name);

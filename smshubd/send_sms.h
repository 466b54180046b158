// The send path: a "send-sms" command becomes a send job for the modem worker.
#pragma once

#include <string_view>

// Handles the "send-sms api2 ..." and "send-sms api3 ..." commands: 1 when it took the command,
// else 0.
int api_ProcessTrigs(std::string_view command);

// Builds the job of a "send-sms" command and hands it to the idle worker.
void dispatch_send_job(std::string_view command);

// The send-API message id of a job or request file name: the number after its last '-' (0 when
// there is none).
int api_id_from_name(std::string_view file_name);

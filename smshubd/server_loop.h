// The server's select loop over its three channels: worker records (20206), load-balancer
// requests (20207) and SMS commands (20205).
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* save_flag_path = "/var/run/save_flag_file";
inline constexpr const char* save_trace_path = "/var/run/save_flg_file";

// The signals the loop handles; they are blocked outside its wait, so a signal that comes while
// a pass runs wakes the next wait at once.
void block_server_signals();

// Runs passes for ever.
[[noreturn]] void start_waiting_on_select();

// One pass: the wait, the periodic duties, then at most one datagram of each channel.
void run_one_pass();

// Handles the "send-sms api2 ..." and "send-sms api3 ..." commands: 1 when it took the command,
// else 0. A broadcast deferred for a busy worker is queued with the request's message id.
int api_ProcessTrigs(std::string_view command);

// Takes the next queued job and hands it on: 0 for the local worker, 1 for the load balancer.
void create_job_from_pending_jobs(int for_load_balancer);

// The reply to one command of the command channel: nothing when no reply is sent.
std::optional<std::string> dispatch_command(std::string_view command);

// Handles one worker record (up to 210 bytes).
void handle_worker_record(std::string_view record);

// Handles one load-balancer datagram (up to 64 bytes). False when it does not contain "LB_OK"
// and so was not served.
bool handle_load_balancer_request(std::string_view datagram);

// Writes the slave number into the outbox record of the last load-balanced job: false when there
// is no whole record (a damaged one is removed).
bool write_slave_word(int slave);

// Completes the outbox record of the last load-balanced job with the slave number and hands it to
// the outbox database.
void set_slave_port(int slave);

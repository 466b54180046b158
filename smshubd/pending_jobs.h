// The pending-jobs queue: requests that wait while the modem worker is busy, and the jobs the
// load balancer asks for.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* deferred_broadcast_path = "/var/run/pending_jobs";

// Maps the position table of the queue at start: 0, or -1 when it cannot be opened or mapped.
int map_job_positions();

// Takes the next queued job: 0 for the local worker, 1 for the load balancer.
void create_job_from_pending_jobs(int for_load_balancer);

// Queues a "send-sms" request line.
void add_to_pending_jobs(std::string_view request_line);

// Queues the deferred broadcast trigger of the payload file (its first length bytes).
void add_to_pending_jobs_broadcasttrigger(const std::string& payload_file, long long length);

// Jobs handed to the modem worker, kept until their job file is gone.
//
// A job name goes to the worker as one datagram on 127.0.0.1:20202; a worker that is dead, not
// yet listening or killed before it read the datagram loses it, and the worker's own job list
// ("/var/run/unfinished_jobs") never names it. So every hand-over is first listed in
// "/var/Jobs/handed_jobs" (which survives a restart of the server), and whenever the worker
// reports ready, a listed job whose file still exists and which the worker's list does not name
// is handed over again. A job's sent-items record waits until the worker holds the job or has
// done it (outbox.h); a job the worker never takes is given up after a few tries: logged, its
// file and its record removed, status 608 for an API job. A job built and never listed (the
// server stopped in between) is never sent: at start its record and its file are removed, status
// 608 for an API job; a listed job whose file is gone at start was done, and its record goes out.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* handed_jobs_path = "/var/Jobs/handed_jobs";
inline constexpr const char* worker_jobs_path = "/var/run/unfinished_jobs";

// How often a job is handed over again before it is given up.
inline constexpr int max_handover_retries = 3;

// Lists the job datagram text ("<job>" or "api <job>") and sends the datagram: the text padded
// with zeros to the padded size (0: the text and its NUL).
void hand_job_to_worker(std::string_view text, std::size_t padded_size);

// The worker reported ready: hands again every listed job it lost, drops those that are done.
// True when a job was handed over.
bool resend_lost_jobs();

// At start: removes every waiting sent-items record whose job the list does not name, with that
// job's file; status 608 for an API job.
void drop_unlisted_job_records();

// At start, with no worker running: a listed job whose file is gone was done, perhaps while no
// server heard the worker's report; its sent-items record goes to the database and its line
// leaves the list.
void release_done_job_records();

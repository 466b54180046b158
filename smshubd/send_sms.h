// The send path: a "send-sms" command becomes a send job for the modem worker (or the load
// balancer), with its outbox record; the send API's trigger messages; the job statistics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* job_stats_path = "/var/config/job_stats_file";

// Request files are handed over in this directory (their writers make them there).
inline constexpr std::string_view request_directory = "/tmp/";
// The longest request file path accepted: "send-sms api <path>" must fit a queue record's
// 87-character request line.
inline constexpr std::size_t max_request_path = 74;

// A request file: user name char[50], text char[160], then the tagged item lists.
inline constexpr std::size_t request_user_size = 50;
inline constexpr std::size_t request_text_size = 160;
inline constexpr std::size_t request_items_offset = request_user_size + request_text_size;

// The request file a "send-sms [api ]<path>" command names, up to CR or LF; api: the "api "
// form of the send API. Nothing without an argument.
struct send_request_name {
    std::string path;
    bool api = false;
};
std::optional<send_request_name> parse_send_command(std::string_view command);

// What became of a request: a job was built (its name in job_name), nothing was built (the
// request was refused or names no usable file), or the job could not be written and the request
// is kept to be tried again.
enum class job_build { built, nothing, retry };

// Builds the job and the outbox record of a "send-sms [api ]<request file>" command: slave flag
// 0 for the local worker (the record waits for the worker's take of the job, outbox.h; none is
// kept when the job is refused for an unknown recipient), 1 for the load balancer (the record waits in
// "/var/Outbox/outbox_slave_tmp"). The request file is removed once its job was built. A queued
// request hands its bytes over in place of the file, which is then neither read nor removed.
job_build send_sms_handler(std::string_view command, int slave_flag, const std::string* queued_request = nullptr);

// Builds the job of a "send-sms" command and hands it to the idle worker; a job naming an
// unknown group (or, for an API job, an unknown contact) is dropped with status 606.
job_build dispatch_send_job(std::string_view command, const std::string* queued_request = nullptr);

// Refuses a request that neither its job file nor the queue had room for: nothing names it
// after a restart, so it is not accepted. Logged; when its file is still there, status 608 for
// an API job and the file removed.
void refuse_send_request(std::string_view command);

// Rewrites "/var/config/job_stats_file" with the three counters.
void write_job_stats(int queued, int to_load_balancer, int local);

// Opens a request file handed over by another program for reading: only a regular file
// directly in /tmp, at most 74 characters of path, opened without following links. -1
// otherwise.
int open_request_file(std::string_view path);

// Whether a path has the shape open_request_file accepts.
bool acceptable_request_path(std::string_view path);

// Hands job_name to the worker on 127.0.0.1:20202 (listed until done, job_handover.h), as
// "api <name>" for an API job: the whole 100-byte buffer when padded, else the text with its
// NUL. api_job is cleared, also when no job was built.
void send_job_to_worker(bool padded);

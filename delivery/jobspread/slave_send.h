// Forwarding one send job to slave units: send requests over TCP to a slave's send API, the
// batching of the job's numbers, the slave's answer, the retry over other slaves, and the
// "lblog" traffic lines.
#pragma once

#include "delivery/jobspread/balancer_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jobspread {

// The bytes of a job file: the 160-byte text field, then one 50-byte field per number.
inline constexpr std::size_t job_text_size = 160;
inline constexpr std::size_t job_number_size = 50;
// A request line stays below this many bytes.
inline constexpr std::size_t request_limit = 2048;

// Return codes of send_tcp_msg besides the answer length.
inline constexpr int send_failed = -1;
inline constexpr int answer_error = -2;
inline constexpr int answer_refused_login = -3;

// A value as it goes into the request line: as stored, but with every control character made a
// blank, so that no CR or LF can end the line early.
std::string line_safe(std::string_view value);

// The request line for a slave ("/sendmsg?user=...&passwd=...&cat=4&to=...&text=...\r\n"); the
// numbers are already written as "\"N\"," entries, the last comma still there. With masked the
// password is replaced by a fixed mask, for the log.
std::string sendmsg_line(const lb_slave_record& slave, const std::string& list, const std::string& text,
                         bool masked = false);

// Opens a job file the SMS server named: only a regular file directly inside the job directory,
// opened without following links. -1 for any other path (nothing is then removed).
int open_job_file(const balancer& lb, const std::string& path);

// Forwards one job: 1 when every batch was delivered, else 0. An accepted job file is removed
// whatever the outcome, and "ld_n_job_stats" is rewritten in every case.
int lb_send_api(balancer& lb, int slot, const std::string& job_path);

// One request over a fresh TCP connection: the answer length (0 also when the slave stayed
// silent for the whole wait; it then gets load 1000 until the age rule probes it), or one of the
// codes above (send_failed also when the slave closes without answering, or leaves the
// connection attempt unanswered for the answer wait). The answer is stored
// in answer.
int send_tcp_msg(balancer& lb, const std::string& address, int port, const std::string& request,
                 const std::string& logged_request, std::string& answer, int slot);

// Learns the slave's load from a three-word answer; error answers and other shapes change nothing.
void Update_slave_load(balancer& lb, const std::string& answer, int slot);

// The "lblog" syslog lines: kind 0 an answer, 1 a request, other kinds a failure.
void lb_log(int kind, std::string_view text, const std::string& address);

}  // namespace jobspread

// The load balancer's loop: the backlog check, the job requests and reports to the SMS server
// over UDP 127.0.0.1:20207, and the changes that SIGUSR1 announces.
#pragma once

#include "delivery/jobspread/balancer_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace jobspread {

// " <address>:<slot number>" for every slave that took part of the last job, or " ERROR";
// clears the marks.
std::string slave_list(balancer& lb);

// The next request: "LB_OK", with " request <id><slave list>" while a report is pending (which
// it then clears).
std::string job_request(balancer& lb);

// The report alone, "LB_OK reply <id><slave list>" (clears the pending report).
std::string reply_report(balancer& lb);

// A job answer: the job path (an API job's trailing "api" cut off) and the message id, the
// text after the path's first '-' ("0" when there is none, it is empty or not a number).
struct job_answer {
    std::string path;
    std::string message_id;
};
job_answer parse_job_answer(std::string_view reply);

// Sends the text from a fresh socket to the SMS server; with wait, the answer datagram (at most
// 128 bytes, its text up to the first NUL), or nothing when none came within the wait.
std::optional<std::string> send_to_smshubd(const balancer& lb, std::string_view text, bool wait);

// Signals received, handled between the steps of the loop.
void note_reload();
bool reload_noted();

// Applies a noted SIGUSR1: false when the change ends the program.
bool handle_reload(balancer& lb);

// Sleeps the given seconds (scaled), handling SIGUSR1 meanwhile: false when it ends the
// program.
bool pause_seconds(balancer& lb, double seconds);

// One pass of the loop with its sleep: false when the program ends.
bool run_pass(balancer& lb);

}  // namespace jobspread

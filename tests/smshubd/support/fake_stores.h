// Recording fakes of the server's stores, send path, queue and action engine, linked into the
// tests in place of the program's stubs. Every call is logged as "name(arg, arg)"; answers come
// from the settings below.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// The calls in order, e.g. "add_broadcast_trigger(kw, kw^|^text^|^)".
extern std::vector<std::string> calls;

// Text answers by function name; a function without one answers its stub's text.
extern std::map<std::string, std::string> replies;

extern int received_sms_action;    // process_received_sms() answer
extern bool received_sms_defers;   // process_received_sms() defers its broadcast job
extern int api_trigger_taken;      // api_ProcessTrigs() answer
extern bool dispatch_sets_busy;    // dispatch_send_job() marks the worker busy
extern int map_positions_result;   // map_job_positions() answer
extern std::string last_record;    // the record process_received_sms() was given

// Back to the defaults: no calls, no entries, stub answers.
void reset();

// The calls whose text begins with the prefix.
std::vector<std::string> calls_of(const std::string& prefix);

}  // namespace fake

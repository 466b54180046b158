// Recording fakes of the server's stores, recipient set and action engine, linked into the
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

// Entries (name, number) the fake address book knows, and the groups it knows.
extern std::set<std::pair<std::string, std::string>> entries;
extern std::set<std::string> groups;

extern int entry_count;            // address_book_entry_count()
extern int received_sms_action;    // process_received_sms() answer
extern bool received_sms_defers;   // process_received_sms() defers its broadcast job
extern std::string last_record;    // the record process_received_sms() was given
extern std::string broadcast_job;  // the job name a broadcast puts into job_name (send_broadcast_trigger(),
                                   // and process_received_sms() answering 0)

// Members (numbers, in member order) of the groups the fake recipient set knows.
extern std::map<std::string, std::vector<std::string>> group_members;

// Back to the defaults: no calls, no entries, stub answers.
void reset();

// The calls whose text begins with the prefix.
std::vector<std::string> calls_of(const std::string& prefix);

}  // namespace fake

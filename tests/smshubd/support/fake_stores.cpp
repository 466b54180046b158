/*
 * Defines trigger-store, send-path and related functions as recorders, so that a test linked with
 * them can see which calls were made and choose what comes back. Most of them pass their arguments
 * to note, which adds a line to calls and returns the bare function name; those that return text
 * then use that name to look up a reply. The settings and records are globals that last until
 * reset, so a test has to call it to start afresh.
 */
#include "tests/smshubd/support/fake_stores.h"

#include "smshubd/action_engine.h"
#include "smshubd/api_status.h"
#include "smshubd/csv_import.h"
#include "smshubd/interpreter.h"
#include "smshubd/outbox.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/send_sms.h"
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace fake {

std::vector<std::string> calls;
// Keyed by function name without arguments, so one reply serves every call of that function,
// whatever it was given.
std::map<std::string, std::string> replies;
int received_sms_action = action_none;
bool received_sms_defers = false;
int api_trigger_taken = 0;
bool dispatch_sets_busy = false;
int map_positions_result = 0;
// Holds the whole record with its NULs, as the line in calls shows only the sender.
std::string last_record;

namespace {

// Position 3 given to delete_broadcast_trigger is recorded as "delete_broadcast_trigger(3)". An
// empty argument keeps its place, so "a" and "" give "(a, )". Commas inside an argument are not
// escaped.
std::string note(std::string_view name, std::initializer_list<std::string_view> args) {
    std::string line(name);
    line += '(';
    bool first = true;
    for (std::string_view arg : args) {
        if (!first) line += ", ";
        line += arg;
        first = false;
    }
    line += ')';
    calls.push_back(line);
    return std::string(name);
}

std::string answer(const std::string& name, std::string_view fallback) {
    // find leaves the map as it is, where operator[] would add an empty reply that later calls
    // would return instead of the fallback.
    auto it = replies.find(name);
    return it == replies.end() ? std::string(fallback) : it->second;
}

}  // namespace

// sms_server is not touched, so a worker_busy or broadcast_deferred set through these functions
// stays set until the test resets it.
void reset() {
    calls.clear();
    replies.clear();
    received_sms_action = action_none;
    received_sms_defers = false;
    api_trigger_taken = 0;
    dispatch_sets_busy = false;
    map_positions_result = 0;
    last_record.clear();
}

std::vector<std::string> calls_of(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& c : calls) {
        // A prefix that ends in "(" picks out one function; a shorter one such as "add_" collects
        // several.
        if (c.starts_with(prefix)) found.push_back(c);
    }
    return found;
}

}  // namespace fake

using fake::answer;
using fake::note;

// ---- trigger stores ----

std::string add_broadcast_trigger(std::string_view keyword, std::string_view text) {
    return answer(note("add_broadcast_trigger", {keyword, text}), "ERROR");
}
std::string delete_broadcast_trigger(int position) {
    return answer(note("delete_broadcast_trigger", {std::to_string(position)}), "ERROR");
}
std::string update_broadcast_trigger(int position, std::string_view keyword, std::string_view text) {
    return answer(note("update_broadcast_trigger", {std::to_string(position), keyword, text}), "ERROR");
}
std::string add_preconf_sms_record(std::string_view message, std::string_view group_list) {
    return answer(note("add_preconf_sms_record", {message, group_list}), "ERROR");
}
std::string update_preconf_sms_record(int position, std::string_view message, std::string_view rest) {
    return answer(note("update_preconf_sms_record", {std::to_string(position), message, rest}), "ERROR");
}
std::string delete_preconf_sms_record(int position) {
    return answer(note("delete_preconf_sms_record", {std::to_string(position)}), "ERROR");
}
std::string update_action_trigger(std::string_view action_text, std::string_view keyword, std::string_view flag) {
    return answer(note("update_action_trigger", {action_text, keyword, flag}), "ERROR");
}
std::string add_authenticated_sender(std::string_view name, std::string_view number) {
    return answer(note("add_authenticated_sender", {name, number}), "ERROR");
}
std::string delete_authenticated_sender(std::string_view name, std::string_view number) {
    return answer(note("delete_authenticated_sender", {name, number}), "ERROR");
}
std::string count_store_records(const std::string& path) {
    return answer(note("count_store_records", {path}), "ERROR");
}
void replace_trigger_contact(std::string_view item, std::string_view replacement, int mode) {
    // There is no result, so an entry in replies has no effect on this call.
    note("replace_trigger_contact", {item, replacement, std::to_string(mode)});
}
void rename_group_references(std::string_view group, std::string_view new_group, int mode) {
    note("rename_group_references", {group, new_group, std::to_string(mode)});
}

// ---- send path, action engine, queue, status file, CSV, users ----

int api_ProcessTrigs(std::string_view command) {
    note("api_ProcessTrigs", {command});
    return fake::api_trigger_taken;
}

void dispatch_send_job(std::string_view command) {
    note("dispatch_send_job", {command});
    // The flag is only raised here; with the setting off, worker_busy keeps the value it had.
    if (fake::dispatch_sets_busy) sms_server.worker_busy = 1;
}

int process_received_sms(std::string_view record) {
    fake::last_record.assign(record);
    // The sender ends at the first NUL within the first 50 bytes. The smaller of 50 and the
    // record's size bounds the search, so a short record without a NUL is not read past its end.
    std::string sender(record.substr(0, strnlen(record.data(), std::min<std::size_t>(record.size(), 50))));
    note("process_received_sms", {sender});
    if (fake::received_sms_defers) sms_server.broadcast_deferred = true;
    return fake::received_sms_action;
}

// Not noted in calls, so a test can see this call only by the effect of its result.
int map_job_positions() { return fake::map_positions_result; }
void create_job_from_pending_jobs(int for_load_balancer) {
    note("create_job_from_pending_jobs", {std::to_string(for_load_balancer)});
}
void add_to_pending_jobs(std::string_view request_line) { note("add_to_pending_jobs", {request_line}); }

int record_api_status(int id, int status) {
    note("record_api_status", {std::to_string(id), std::to_string(status)});
    return 0;
}

void import_address_book_csv(const std::string& path) { note("import_address_book_csv", {path}); }
void load_sms_users() { note("load_sms_users", {}); }

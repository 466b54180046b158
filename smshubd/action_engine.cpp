#include "smshubd/action_engine.h"

#include "common/api_report.h"

#include "common/byte_codec.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/log_helpers.h"
#include "common/runner.h"
#include "common/text_helpers.h"
#include "common/text_lines.h"
#include "smshubd/address_book.h"
#include "smshubd/api_status.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/job_files.h"
#include "smshubd/name_case.h"
#include "smshubd/numbers.h"
#include "smshubd/outbox.h"
#include "smshubd/recipient_set.h"
#include "smshubd/request_fields.h"
#include "smshubd/signal_handlers.h"
#include "smshubd/state.h"
#include "smshubd/trigger_records.h"
#include "smshubd/trigger_stores.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// The current broadcast: the sender, the text and the trigger's group list.
struct broadcast_action {
    std::string sender;
    std::string text;
    std::string group_list;
};

// The last two values have no command code in action_index: getactionobject returns
// action_api_report for "api " records, and delete_entry_object chooses action_delete_by_number
// when no name is given.
enum action_index_value : int {
    action_broadcast = 0,
    action_delete_entry = 1,
    action_delete_group = 2,
    action_add_entry = 3,
    action_add_group = 4,
    action_add_preconf = 5,
    action_set_time = 6,
    action_nothing = action_none,
    action_api_report = 8,
    action_delete_by_number = 9,
};

constexpr std::string_view time_settings_code = "TIMESETTINGS_LOOP_BACK_MSG";
constexpr std::string_view api_report_word = "api ";
constexpr std::string_view broadcast_code = "TRIGGERSMS";

constexpr std::size_t sender_size = 50;   // char[50], NUL-ended
constexpr std::size_t text_size = 160;
// The widest values the engine hands to the stores; a longer one is refused, never cut, since a
// cut value names another contact, number or group.
constexpr std::size_t name_limit = 50;
constexpr std::size_t number_limit = 49;
constexpr std::size_t group_limit = 10;

// Counters of the statistics file this engine raises (byte offsets of their int32).
constexpr off_t stat_action_triggers = 16;
constexpr off_t stat_named_triggers = 20;

// The object of an address-book action, built from the message and used by its handler.
struct entry_action {
    std::string name;
    std::string number;
    std::string group;    // groups: the group name
    std::string message;  // pre-configured messages
};

// At most one of these two objects is set by a message. getactionobject clears both first, so a
// rejected message leaves nothing behind for a handler to act on.
std::optional<entry_action> entry_in_hand;
std::optional<broadcast_action> broadcast_in_hand;
std::string api_report_job;   // the job name of the last worker report
// -1 means that the report carried no status; update_api_status then does nothing.
int last_api_status = -1;
bool delete_by_name = false;  // the delete-entry object names only a contact

// Reads the counter, adds one and writes it back at the same offset. The file is not created here:
// when it is missing or too short for the counter, nothing is counted.
void increment_sms_stat(off_t offset) {
    int fd = open(sms_stats_path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    char bytes[4];
    if (pread(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes)) {
        store_int32(bytes, load_int32(bytes) + 1);
        ssize_t ignored = pwrite(fd, bytes, sizeof bytes, offset);
        (void)ignored;
    }
    close(fd);
}

std::string_view up_to_line_end(std::string_view text) {
    return text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
}

std::string cut(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, std::min(text.size(), limit)));
}

bool fits(std::string_view text, std::size_t limit) { return text.size() <= limit; }

// An argument of the message: the text up to the first ':' or ';' (or the line end) and what
// follows that separator.
struct argument_step {
    std::string_view token;
    std::string_view rest;
    bool separated = false;
};

// "Ann:+491" gives the token "Ann", the rest "+491" and separated true; "Ann" alone gives
// separated false. The flag lets callers tell "Ann" from "Ann:", whose rest is empty in both
// cases.
argument_step next_argument(std::string_view text) {
    text = up_to_line_end(text);
    std::size_t at = text.find_first_of(":;");
    if (at == std::string_view::npos) return {text, {}, false};
    return {text.substr(0, at), text.substr(at + 1), true};
}

// A value of a message that becomes a field of the address book or the stores.
bool plain_value(std::string_view value) {
    return value.find(field_separator) == std::string_view::npos &&
           value.find(item_separator) == std::string_view::npos;
}

// The sender of the message being handled. A sender that the '0' rule rewrote (a text, an empty
// sender, "0" to "3") is no phone number: whatever digits it holds, it matches no list entry.
struct message_sender {
    std::string text;
    bool rewritten = false;
};

// A network delivers a phone number as digits after an optional '+'. A sender with any other
// byte is an originator text anyone can choose, whatever digits it holds.
bool phone_number_sender(std::string_view sender) {
    if (sender.starts_with('+')) sender.remove_prefix(1);
    return !sender.empty() && sender.find_first_not_of("0123456789") == std::string_view::npos;
}

// The sender compared with a listed number as phone numbers: their '+' and digits. A number
// without digits matches nothing.
bool same_number(std::string_view listed, const message_sender& sender) {
    if (sender.rewritten || !phone_number_sender(sender.text)) return false;
    std::string x(listed), y(sender.text);
    keep_phone_digits(x);
    keep_phone_digits(y);
    return x.find_first_of("0123456789") != std::string::npos && x == y;
}

std::optional<std::string> find_trigger(std::string_view keyword) {
    // An empty keyword (an empty text, or one that begins with ':' or ';') names nothing, even
    // where a store keeps a keyword cleared in the GUI.
    if (keyword.empty()) return std::nullopt;
    std::optional<std::vector<std::string>> actions = read_store_records(action_trigger_store_path);
    if (!actions) return std::nullopt;
    for (const std::string& body : *actions) {
        std::vector<std::string_view> fields = record_fields(body);
        if (!fields.empty() && names_equal_nocase(fields[0], keyword)) {
            return body.substr(2 * field_separator.size() + fields[0].size());
        }
    }
    std::optional<std::vector<std::string>> broadcasts = read_store_records(broadcast_trigger_store_path);
    if (!broadcasts) return std::nullopt;
    for (const std::string& body : *broadcasts) {
        std::vector<std::string_view> fields = record_fields(body);
        if (!fields.empty() && names_equal_nocase(fields[0], keyword)) {
            return std::string(broadcast_code) + body.substr(field_separator.size() + fields[0].size());
        }
    }
    return std::nullopt;
}

// Compares by prefix, so a command may carry more text after its code. No code is a prefix of
// another, so the order of the table does not matter. An empty command, as for an unknown keyword,
// matches none and gives action_nothing.
int action_index(std::string_view command) {
    static constexpr std::pair<std::string_view, int> codes[] = {
        {broadcast_code, action_broadcast},        {"DELENTRY", action_delete_entry},
        {"DELGROUP", action_delete_group},         {"ADDENTRY", action_add_entry},
        {"ADDGROUP", action_add_group},            {"ADDPRECONFSMS", action_add_preconf},
        {time_settings_code, action_set_time},
    };
    for (const auto& [code, index] : codes) {
        if (command.starts_with(code)) return index;
    }
    return action_nothing;
}

// An action trigger that asks for authentication passes only for a sender of the authenticated
// list; without the list nobody is authenticated.
int authenticate_sender(int index, std::string_view found, const message_sender& sender) {
    if (index == action_broadcast || index == action_set_time || index == action_nothing) return index;
    const std::string body = std::string(field_separator) + std::string(found);
    std::vector<std::string_view> fields = record_fields(body);
    if (fields.size() < 2 || !fields[1].starts_with("YES")) return index;
    std::optional<std::vector<std::string>> senders = read_store_records(auth_list_store_path);
    if (!senders) return action_nothing;
    for (const std::string& body : *senders) {
        std::vector<std::string_view> entry = record_fields(body);
        if (entry.size() > 1 && same_number(entry[1], sender)) return index;
    }
    return action_nothing;
}

int authenticate_sender_bcast_trg(std::string_view flag, const message_sender& sender, std::string_view locals,
                                  bool api_broadcast) {
    if (flag.starts_with("NO")) return action_broadcast;
    if (!flag.starts_with("YES")) return action_nothing;
    if (api_broadcast) return action_broadcast;
    std::vector<std::string_view> items = list_items(locals);
    for (std::size_t i = 1; i < items.size(); i += 2) {
        if (same_number(items[i], sender)) return action_broadcast;
    }
    return action_nothing;
}

// The file is truncated at each call and so describes only the latest message. It is written
// before the sender is checked, so the index shown is the one the keyword asked for and not always
// the one carried out.
void write_action_trace(std::string_view sender, std::string_view keyword, std::string_view command,
                        int index) {
    std::FILE* trace = std::fopen(action_trace_path, "we");
    if (trace == nullptr) return;
    std::string s(sender), k(keyword), c(command);
    std::fprintf(trace, "sender_number - %s\ntrig_name - %s\ncommand - %s - %d\n", s.c_str(), k.c_str(),
                 c.c_str(), index);
    std::fclose(trace);
}

int broadcast_object(std::string_view found, const message_sender& sender, bool api_broadcast) {
    token_step text = next_token(found.substr(broadcast_code.size() + field_separator.size()), field_separator);
    if (!text.found) return action_nothing;
    token_step groups = next_token(text.rest, field_separator);
    token_step flag = next_token(groups.rest, field_separator);
    token_step locals = next_token(flag.rest, field_separator);
    int allowed = authenticate_sender_bcast_trg(flag.found ? flag.token : std::string_view{}, sender,
                                                locals.found ? locals.token : std::string_view{}, api_broadcast);
    if (allowed != action_broadcast || !groups.found) {
        log_trigger_event("TRIGGER", "FAILED TO", "faillog", "Received Trigger from Unauthentic Number " + sender.text);
        return action_nothing;
    }
    broadcast_in_hand = broadcast_action{sender.text, cut(text.token, text_size), std::string(groups.token)};
    return action_broadcast;
}

int delete_entry_object(std::string_view args, const std::string& sender) {
    std::string_view argument = up_to_line_end(args);
    entry_action object;
    delete_by_name = false;
    if (argument.empty()) {
        object.number = sender;
        entry_in_hand = object;
        return action_delete_by_number;
    }
    argument_step name = next_argument(argument);
    if (!name.separated) {
        if (!fits(argument, name_limit)) return action_nothing;
        object.name = argument;
        delete_by_name = true;
        entry_in_hand = object;
        return action_delete_entry;
    }
    std::string_view number = next_argument(name.rest).token;
    if (number.empty() || !fits(number, number_limit) || !fits(name.token, name_limit)) return action_nothing;
    object.number = number;
    if (name.token.empty()) {
        entry_in_hand = object;
        return action_delete_by_number;
    }
    object.name = name.token;
    entry_in_hand = object;
    return action_delete_entry;
}

int add_entry_object(std::string_view args, bool has_args, const std::string& sender) {
    entry_action object{sender, sender, {}, {}};
    if (has_args) {
        argument_step name = next_argument(args);
        std::string_view number = up_to_line_end(name.rest);
        if (!fits(name.token, name_limit) || !fits(number, number_limit)) return action_nothing;
        if (!name.token.empty()) object.name = name.token;
        if (!number.empty()) object.number = number;
    }
    entry_in_hand = object;
    return action_add_entry;
}

int add_group_object(std::string_view args, bool has_args) {
    if (!has_args) return action_nothing;
    argument_step group = next_argument(args);
    if (group.token.empty()) return action_nothing;
    argument_step name = next_argument(group.rest);
    std::string_view number = up_to_line_end(name.rest);
    if (!fits(group.token, group_limit) || !fits(name.token, name_limit) || !fits(number, number_limit)) {
        return action_nothing;
    }
    entry_action object;
    object.group = group.token;
    object.name = name.token;
    object.number = number;
    entry_in_hand = object;
    return action_add_group;
}

// A worker's report on an API job: "api ", the job's name as the server makes API jobs
// ("/tmp/file", six characters, "-" and the id), a blank and the status, then zero bytes to the
// end of the record. A received message's sender stands where the report's text does, and no
// sender a network delivers is that long. A record beginning "api " in any other shape (or
// without a status) sets no status: no network sender reaches the API statuses. The status, or
// nothing; a report also names its job in api_report_job.
std::optional<int> api_report_status(std::string_view record) {
    constexpr std::string_view job_prefix = "/tmp/file";
    constexpr std::size_t random_size = 6;
    std::string_view rest = record.substr(api_report_word.size());
    std::size_t end = std::min(rest.find('\0'), rest.size());
    if (rest.find_first_not_of('\0', end) != std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, end);
    std::string_view job = rest.substr(0, std::min(rest.find(' '), rest.size()));
    std::string_view status = job.size() < rest.size() ? rest.substr(job.size() + 1) : std::string_view{};
    auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!job.starts_with(job_prefix) || job.size() < job_prefix.size() + random_size + 2) return std::nullopt;
    std::string_view random = job.substr(job_prefix.size(), random_size);
    for (char c : random) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    }
    std::string_view tail = job.substr(job_prefix.size() + random_size);
    if (tail[0] != '-' || !digits(tail.substr(1))) return std::nullopt;
    if (!digits(status.starts_with('-') ? status.substr(1) : status)) return std::nullopt;
    api_report_job = std::string(job);
    return clamped_atoi(status);
}

int getactionobject(std::string_view record, sms_origin origin) {
    entry_in_hand.reset();
    broadcast_in_hand.reset();
    if (origin == sms_origin::modem && record.starts_with(api_report_word)) {
        last_api_status = api_report_status(record).value_or(-1);
        return action_api_report;
    }

    std::string_view head = record.substr(0, std::min(record.size(), sender_size));
    message_sender sender{std::string(head.substr(0, std::min(head.find('\0'), head.size())))};
    if (sender.text.size() >= sender_size) sender.text.resize(sender_size - 1);
    bool api_broadcast = origin == sms_origin::send_api && sender.text == "2";
    bool api_action = origin == sms_origin::send_api && sender.text == "3";
    if (clamped_atoi(sender.text) < 4) {
        if (sender.text.empty()) sender.text = "0";
        sender.text[0] = '0';
        sender.rewritten = true;
    }

    std::string_view body = record.size() > sender_size ? record.substr(sender_size) : std::string_view{};
    body = body.substr(0, std::min({body.find('\0'), body.size(), text_size}));
    std::size_t split = body.find_first_of(":;");
    bool has_args = split != std::string_view::npos;
    std::string_view keyword = has_args ? body.substr(0, split) : body;
    std::string_view args = has_args ? body.substr(split + 1) : std::string_view{};

    std::optional<std::string> found = find_trigger(keyword);
    std::string command;
    if (found) {
        command = std::string(next_token(*found, field_separator).token);
    } else if (body.starts_with(time_settings_code)) {
        command = time_settings_code;
    }
    int index = action_index(command);
    write_action_trace(sender.text, keyword, command, index);

    if (api_broadcast) {
        if (index != action_broadcast) {
            increment_sms_stat(stat_named_triggers);
            return action_nothing;
        }
    } else if (api_action) {
        if (index == action_broadcast) {
            increment_sms_stat(stat_named_triggers);
            increment_sms_stat(stat_action_triggers);
            return action_nothing;
        }
    } else {
        index = authenticate_sender(index, found ? *found : std::string(), sender);
    }

    switch (index) {
    case action_broadcast:
        return broadcast_object(*found, sender, api_broadcast);
    case action_delete_entry:
        if (!plain_value(args)) return action_nothing;
        return delete_entry_object(args, sender.text);
    case action_delete_group: {
        std::string_view group = up_to_line_end(args);
        if (group.empty() || !plain_value(group)) return action_nothing;
        entry_in_hand = entry_action{{}, {}, std::string(group), {}};
        return action_delete_group;
    }
    case action_add_entry:
        if (!plain_value(args) || !plain_value(sender.text)) return action_nothing;
        return add_entry_object(args, has_args, sender.text);
    case action_add_group:
        if (!plain_value(args)) return action_nothing;
        return add_group_object(args, has_args);
    case action_add_preconf: {
        std::string_view message = up_to_line_end(args);
        if (message.empty() || !fits(message, text_size)) return action_nothing;
        entry_in_hand = entry_action{{}, {}, {}, std::string(message)};
        return action_add_preconf;
    }
    case action_set_time:
        return action_set_time;
    default:
        return action_nothing;
    }
}

// ---- handlers ----

// Deletes the entry (name, number); when the name is known the deleted entry leaves the
// authenticated senders and the triggers' local lists, in its stored spelling (the given one
// when no entry had that number).
void delete_one_entry(const std::string& name, const std::string& number) {
    contact_node* node = find_contact(name);
    contact_entry* entry = node == nullptr ? nullptr : find_contact_number(node, number);
    std::string stored = entry == nullptr ? name : entry->name;
    if (delete_contact_number(name, number) == 1) forget_deleted_contact(stored, number);
}

void del_entry() {
    if (!entry_in_hand) return;
    entry_action object = *entry_in_hand;
    entry_in_hand.reset();
    if (!delete_by_name) {
        delete_one_entry(object.name, object.number);
        return;
    }
    // Every entry of the name goes, and each leaves the senders' lists as by its number.
    std::vector<std::pair<std::string, std::string>> deleted;
    if (contact_node* node = find_contact(object.name)) {
        for (contact_entry* e = node->entries.get(); e != nullptr; e = e->next.get()) {
            deleted.emplace_back(e->name, e->number);
        }
    }
    if (delete_contact(object.name) == 1) {
        for (const auto& [name, number] : deleted) forget_deleted_contact(name, number);
    }
}

// Finds the name that belongs to the number by way of a file: the matching entries are written
// out, and the first field of the first line is the name. Further matches are not read, so one
// message deletes at most one entry. Without a match nothing is deleted.
void del_entry_by_number() {
    if (!entry_in_hand) return;
    entry_action object = *entry_in_hand;
    entry_in_hand.reset();
    if (std::FILE* out = std::fopen(entry_name_file_path, "we")) {
        write_entries_with_number(out, object.number);
        std::fclose(out);
    }
    std::FILE* in = std::fopen(entry_name_file_path, "re");
    if (in == nullptr) {
        std::fputs("/var/run/RESPONSE_FILE file not found\n", stderr);
        return;
    }
    char line[256] = {};
    bool read = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    if (!read) return;
    token_step name = next_token(line, field_separator);
    if (!name.found) return;
    delete_one_entry(std::string(name.token), object.number);
}

// A deleted group also leaves the triggers and pre-configured messages, so that a later group
// of the same name does not inherit them.
void del_grp() {
    if (!entry_in_hand) return;
    std::string group = entry_in_hand->group;
    entry_in_hand.reset();
    group_record* record = find_group(group);
    std::string stored = record == nullptr ? group : record->name;
    if (delete_group(group, 0) == 1) rename_group_references(stored, "", trigger_edit_remove);
}

void add_entry() {
    if (!entry_in_hand) return;
    entry_action object = *entry_in_hand;
    entry_in_hand.reset();
    add_contact(object.name, object.number, "");
}

void add_grp() {
    if (!entry_in_hand) return;
    entry_action object = *entry_in_hand;
    entry_in_hand.reset();
    if (object.group.empty()) return;
    // The group and the contact are created before the contact is put into the group by name.
    // "Team:Ann" has no number, so no contact is added and Ann is only looked up by name; "Team"
    // alone just creates the group.
    add_group(object.group);
    if (!object.number.empty()) add_contact(object.name, object.number, "");
    if (!object.name.empty()) add_contact_to_group_by_name(object.group, object.name);
}

void add_preconf_sms() {
    if (!entry_in_hand) return;
    std::string message = entry_in_hand->message;
    entry_in_hand.reset();
    add_preconf_sms_record(message, "[null]]|[");
}

// Two decimal digits at the start of the text, or -1.
int two_digits(std::string_view text) {
    if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// The date command's argument MMDDhhmmYYYY.ss for a date "yy/MM/dd" and a time "hh:mm:ss"
// (the seconds may be followed by the zone), or nothing when they do not read as one. The
// fields come from the modem and the network, so only checked numbers reach the command.
std::optional<std::string> clock_argument(std::string_view date, std::string_view time) {
    if (date.size() != 8 || date[2] != '/' || date[5] != '/') return std::nullopt;
    if (time.size() < 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    if (time.size() > 8 && time[8] != '+' && time[8] != '-') return std::nullopt;
    int year = two_digits(date), month = two_digits(date.substr(3)), day = two_digits(date.substr(6));
    int hour = two_digits(time), minute = two_digits(time.substr(3)), second = two_digits(time.substr(6));
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    char argument[32];
    std::snprintf(argument, sizeof argument, "%02d%02d%02d%02d%04d.%02d", month, day, hour, minute, 2000 + year,
                  second);
    return std::string(argument);
}

// Searches the inbox for the first message whose text starts with the clock code and sets the
// system clock from the date and time stored with it.
void set_time_from_loopback_sms() {
    std::optional<std::string> inbox = read_file_contents(inbox_path);
    if (!inbox) return;
    std::string_view rest = *inbox;
    while (rest.size() >= 4) {
        std::int32_t length = load_int32(rest.data());
        rest.remove_prefix(4);
        // Each record follows its int32 length. A length of zero or less, or one beyond the bytes
        // left, ends the scan: with 30 bytes left, a length of 40 cannot be followed to a next
        // record.
        if (length <= 0 || static_cast<std::size_t>(length) > rest.size()) break;
        std::string_view record = rest.substr(0, static_cast<std::size_t>(length));
        rest.remove_prefix(static_cast<std::size_t>(length));
        token_step sender = next_token(record, field_separator);
        token_step date = next_token(sender.rest, field_separator);
        token_step time = next_token(date.rest, field_separator);
        if (!time.found || !time.rest.starts_with(time_settings_code)) continue;
        if (std::optional<std::string> argument = clock_argument(date.token, time.token)) {
            run_options options;
            options.discard_output = true;
            run_command({"/bin/date", *argument}, options);
        }
        // The first clock message decides, even when its date does not read as one; later ones are
        // not tried.
        break;
    }
    stop_time_settings_Timer();
}

void do_nothing() { std::fputs("smshubd: no action for the message\n", stderr); }

void update_api_status() {
    if (last_api_status == -1) return;
    int id = api_id_from_name(api_report_job);
    record_api_status(id, last_api_status);
    // Only status 0 moves "last-done" on; other statuses are recorded for the job but leave it
    // alone.
    if (last_api_status == 0) set_config_value(api_conf_path, "last-done", std::to_string(id));
}

}  // namespace

void apply_saved_api_report() {
    // A file taken by a server killed while applying it comes first; its lines are applied again.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && rename(api_reports_path, api_reports_taken_path) != 0) return;
        std::optional<std::string> reports = read_file_contents(api_reports_taken_path);
        if (!reports) continue;
        for (const std::string& line : split_lines(*reports)) {
            if (!line.starts_with(api_report_word)) continue;
            if (std::optional<int> status = api_report_status(line)) {
                last_api_status = *status;
                update_api_status();
            }
        }
        unlink(api_reports_taken_path);
    }
}

namespace {

// The message text as the job file holds it: without CR, NUL-padded to 160 bytes.
std::string job_text(std::string text) {
    remove_carriage_return(text);
    // Runs after the carriage returns are gone, so the field is exactly 160 bytes whatever was
    // removed. Longer text is cut, shorter text filled with NULs.
    text.resize(text_size, '\0');
    return text;
}

std::string padded(std::string_view text, std::size_t size) {
    std::string field(text.substr(0, std::min(text.size(), size)));
    field.resize(size, '\0');
    return field;
}

// A job that could not be built leaves no job name, so that no earlier job is sent again.
void forget_job_name() { sms_server.job_name.fill('\0'); }

std::optional<deferred_broadcast> deferred_in_hand;

void defer_broadcast(const broadcast_action& action) {
    std::string payload = padded(action.sender, sender_size) + padded(action.text, text_size) + action.group_list;
    if (!replace_file_contents(deferred_broadcast_path, payload)) {
        debug_printf("smshubd: a broadcast trigger could not be queued: %s\n", deferred_broadcast_path);
        forget_job_name();
        return;
    }
    sms_server.broadcast_deferred = true;
    deferred_in_hand = deferred_broadcast{deferred_broadcast_path, static_cast<long long>(payload.size())};
}

// The set's numbers as 50-byte job records, without a record equal to the one already written
// for the sender, so that every number gets one copy. Nothing when they cannot be produced.
std::optional<std::string> set_records_without(const recipient_set& set, std::string_view sender_record) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    if (memory == nullptr) return std::nullopt;
    bool written = write_job_numbers(set, memory);
    bool closed = std::fclose(memory) == 0;
    std::string all(bytes == nullptr ? "" : bytes, size);
    std::free(bytes);
    if (!written || !closed) return std::nullopt;
    std::string records;
    records.reserve(all.size());
    for (std::size_t at = 0; at + job_number_size <= all.size(); at += job_number_size) {
        std::string_view record(all.data() + at, job_number_size);
        if (record != sender_record) records += record;
    }
    return records;
}

void build_broadcast_job(const broadcast_action& action, int slave_flag) {
    reset_recipient_count();
    bool api_job = sms_server.api_job == 1;
    std::int32_t api_id = api_job ? api_trigger.message_id : 0;
    std::FILE* job = create_job_file(api_id);
    if (job == nullptr) {
        forget_job_name();
        return;
    }
    std::string job_path(sms_server.job_name.data(), strnlen(sms_server.job_name.data(), sms_server.job_name.size()));
    std::string user = api_job && !api_trigger.user.empty() ? cut(api_trigger.user, 50) : std::string("admin");

    std::string content = job_text(action.text);
    const std::string text = content.c_str();

    outbox_record_writer outbox;
    outbox.create();
    // The sender gets one copy: in this job for the local worker; for the load balancer the
    // local modem sends it (queued with the take), so the balancer's job leaves it out too.
    std::string sender_record;
    if (!action.sender.empty() && !action.sender.starts_with('0')) {
        sender_record = padded(action.sender, sender_size);
        if (slave_flag == 0) {
            content += sender_record;
            outbox.add_recipient(action.sender);
        }
    }
    recipient_set set;
    for (std::string_view group : list_items(action.group_list)) {
        // "[null]" is the empty list's marker, not a group.
        if (group == "[null]") continue;
        outbox.add_recipient(group);
        add_group_members(group, set);
    }
    std::optional<std::string> numbers = set_records_without(set, sender_record);
    free_recipient_set(set);
    bool written = numbers && std::fwrite(content.data(), 1, content.size(), job) == content.size() &&
                   std::fwrite(numbers->data(), 1, numbers->size(), job) == numbers->size();
    written = std::fclose(job) == 0 && written;
    if (!written) {
        // A job cut short would send to part of its numbers and be reported whole.
        unlink(job_path.c_str());
        outbox.discard();
        forget_job_name();
        return;
    }

    if (api_job) record_api_status(api_id, api_status_in_progress);
    outbox.finish(slave_flag, api_id, text, user, job_path);
    // A job for the load balancer gets no "P_JB" from the local worker, whose state stays.
    if (slave_flag == 0) sms_server.worker_busy = 1;
}

}  // namespace

std::optional<deferred_broadcast> take_deferred_broadcast() {
    std::optional<deferred_broadcast> deferred = std::move(deferred_in_hand);
    deferred_in_hand.reset();
    return deferred;
}

void set_broadcast_action(std::string_view sender, std::string_view text, std::string_view group_list) {
    broadcast_in_hand = broadcast_action{cut(sender, sender_size - 1), cut(text, text_size), std::string(group_list)};
}

void send_broadcast_trigger(int slave_flag) {
    if (!broadcast_in_hand) return;
    broadcast_action action = std::move(*broadcast_in_hand);
    broadcast_in_hand.reset();
    sms_server.broadcast_deferred = false;
    deferred_in_hand.reset();
    if (slave_flag == 0 && sms_server.worker_busy == 1) {
        defer_broadcast(action);
        return;
    }
    build_broadcast_job(action, slave_flag);
}

int process_received_sms(std::string_view record, sms_origin origin) {
    sms_server.broadcast_deferred = false;
    deferred_in_hand.reset();
    int index = getactionobject(record, origin);
    if (index != action_set_time && index != action_nothing && index != action_api_report) {
        increment_sms_stat(stat_named_triggers);
        if (index != action_broadcast) increment_sms_stat(stat_action_triggers);
    }
    switch (index) {
    case action_broadcast: send_broadcast_trigger(0); break;
    case action_delete_entry: del_entry(); break;
    case action_delete_group: del_grp(); break;
    case action_add_entry: add_entry(); break;
    case action_add_group: add_grp(); break;
    case action_add_preconf: add_preconf_sms(); break;
    case action_set_time: set_time_from_loopback_sms(); break;
    case action_api_report: update_api_status(); break;
    case action_delete_by_number: del_entry_by_number(); break;
    default: do_nothing(); break;
    }
    return index;
}

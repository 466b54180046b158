#include "smshubd/trigger_stores.h"

#include "common/file_replace.h"
#include "smshubd/name_case.h"
#include "smshubd/request_fields.h"
#include "smshubd/trigger_records.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// The message of the last refused edit; the interpreter replies with it.
std::string trigger_result = "ERROR";

// These limits are tested only when a record is added; updates and follow-up edits do not check
// them.
constexpr std::size_t broadcast_limit = 100;
constexpr std::size_t preconf_limit = 100;
constexpr std::size_t auth_list_limit = 20;

const std::string error = "ERROR";
const std::string success = "SUCCESS";

// Keeps the message and also returns it, so a refusal is one return statement, made before the
// store is written.
std::string refuse(std::string_view message) {
    trigger_result = message;
    return trigger_result;
}

// A value that becomes one field of a record: it must not hold a separator or a line end, or it
// would shift the fields after it.
bool plain_field(std::string_view value) {
    // For example, "a^|^b" stored as one field would be read back as two. An empty value passes.
    return value.find(field_separator) == std::string_view::npos &&
           value.find(item_separator) == std::string_view::npos &&
           value.find_first_of("\r\n") == std::string_view::npos;
}

// A value the page renderer and the readers split again: no "^|^" inside, and no "^|" at its end,
// which would join the separator after it ("x^|" + "^|^" reads back as "x").
bool whole_field(std::string_view value) {
    return value.find(field_separator) == std::string_view::npos && !value.ends_with("^|");
}

const std::string invalid_entry = "ERROR:Invalid Entry";

// An authenticated sender: both fields are also copied into the broadcast triggers' contact
// lists as name]|[number]|[ items, so neither may hold a list separator or a line end.
bool valid_sender(std::string_view name, std::string_view number) {
    constexpr std::size_t name_limit = 50, number_limit = 49;
    for (std::string_view value : {name, number}) {
        if (value.empty() || !whole_field(value) || !plain_field(value)) return false;
        if (value.find('\0') != std::string_view::npos) return false;
    }
    return name.size() <= name_limit && number.size() <= number_limit && name != "[null]";
}

// A record's first field, or nothing when its body has none.
std::optional<std::string_view> record_key(std::string_view body) {
    // The returned view points into the body, so the caller must keep the body alive while using
    // the key.
    std::vector<std::string_view> fields = record_fields(body);
    if (fields.empty()) return std::nullopt;
    return fields.front();
}

// The new content of a store from its record bodies.
std::string encode_store(const std::vector<std::string>& bodies) {
    // Keeps the order of the bodies; an empty list gives an empty text, so the store is emptied
    // rather than removed.
    std::string content;
    for (const std::string& body : bodies) content += encode_store_record(body);
    return content;
}

bool write_store(const char* path, const std::vector<std::string>& bodies) {
    return replace_file_contents(path, encode_store(bodies));
}

std::string write_store_reply(const char* path, const std::vector<std::string>& bodies,
                              const std::string& reply) {
    // The given reply is used only if the write worked; a failed write turns it into the plain
    // error.
    return write_store(path, bodies) ? reply : error;
}

// The follow-up edits empty this trace file before they rewrite a store.
void empty_test_file() {
    // O_NOFOLLOW makes the open fail when the path is a symbolic link, so a link's target is never
    // truncated. A failed open is ignored and the store edit goes on.
    int fd = open("/var/run/test_file", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) close(fd);
}

// The action code of a GUI action text; another text is its own code.
std::string_view action_code(std::string_view action_text) {
    struct mapping {
        std::string_view text, code;
    };
    static constexpr mapping table[] = {
        {"Add Number to Address Book", "ADDENTRY"},
        {"Create new Group or Add Number to Group", "ADDGROUP"},
        {"Add New Preconfigured SMS", "ADDPRECONFSMS"},
        {"Delete Number from Address Book", "DELENTRY"},
        {"Delete a Group", "DELGROUP"},
    };
    // The match is exact, including case. The result views either the static table or the caller's
    // own text, so that text must outlive it.
    for (const mapping& m : table) {
        if (m.text == action_text) return m.code;
    }
    return action_text;
}

// Orders authenticated senders: the name ignoring case, then the number byte-wise.
bool sorts_before(std::string_view name_a, std::string_view number_a, std::string_view name_b,
                  std::string_view number_b) {
    if (int order = compare_nocase(name_a, name_b); order != 0) return order < 0;
    return number_a < number_b;
}

// The list rebuilt item by item (mode replace or remove); nothing when no item matched.
std::string edit_list(std::string_view list, std::string_view item, std::string_view replacement,
                      int mode, bool pairs) {
    // With pairs set, two neighbouring items, such as a name and its number, are compared and
    // edited as one unit. The item and the replacement must carry their separators, as in
    // "Ann]|[555]|[". Units that do not match are copied back in their order, so a list of
    // complete items without a match comes back with the same content.
    std::vector<std::string_view> items = list_items(list);
    std::string rebuilt;
    std::size_t step = pairs ? 2 : 1;
    for (std::size_t i = 0; i < items.size(); i += step) {
        std::string unit;
        // The upper bound lets an odd last item form a unit of its own instead of reading past the
        // end.
        for (std::size_t j = i; j < std::min(i + step, items.size()); ++j) {
            unit += items[j];
            unit += item_separator;
        }
        // The comparison is byte for byte, so case matters. Each matching unit is edited,
        // duplicates included; in a mode other than replace it is left out.
        if (unit == item) {
            if (mode == trigger_edit_replace) rebuilt += replacement;
        } else {
            rebuilt += unit;
        }
    }
    return rebuilt;
}

// Only the start of the list is tested, so a list whose first item is the null marker counts as
// null whatever follows.
bool is_null_list(std::string_view list) { return list.starts_with("[null]]|["); }

constexpr std::string_view null_list = "[null]]|[";

// A follow-up edit: every record of the store rebuilt from its fields (nothing drops it), then
// the store rewritten. A missing store is left alone.
void rebuild_store(const char* path,
                   const std::function<std::optional<std::string>(const std::vector<std::string_view>&)>& rebuild) {
    // The field views handed to the callback point into these strings, so the records must stay
    // alive until the loop is done.
    std::optional<std::vector<std::string>> records = read_store_records(path);
    if (!records) return;
    std::vector<std::string> kept;
    for (const std::string& body : *records) {
        // The callback returns a new body to keep the record, or no value to drop it.
        if (std::optional<std::string> rebuilt = rebuild(record_fields(body))) kept.push_back(*rebuilt);
    }
    empty_test_file();
    write_store(path, kept);
}

std::string list_item(std::string_view text) { return std::string(text) + std::string(item_separator); }

void replace_trigger_group(std::string_view group, std::string_view new_group, int mode) {
    // The separator is appended because edit_list compares units that end with it; a bare group
    // name would never match.
    std::string item = list_item(group), replacement = list_item(new_group);
    rebuild_store(broadcast_trigger_store_path, [&](const std::vector<std::string_view>& fields) {
        // Without keyword, message, group list or authentication flag the record goes.
        std::optional<std::string> body;
        if (fields.size() < 4) return body;
        // A missing fifth field becomes empty, so the rebuilt body is always written with five
        // fields. Fields beyond the fifth are not carried over.
        std::string_view contacts = fields.size() > 4 ? fields[4] : std::string_view{};
        std::string groups = edit_list(fields[2], item, replacement, mode, false);
        body = record_body({fields[0], fields[1], groups, fields[3], contacts});
        return body;
    });
}

void replace_preconf_group(std::string_view group, std::string_view new_group, int mode) {
    std::string item = list_item(group), replacement = list_item(new_group);
    rebuild_store(preconf_store_path, [&](const std::vector<std::string_view>& fields) {
        // A message without a group item keeps its place with the empty list: no message is
        // lost to a group edit.
        std::optional<std::string> body;
        if (fields.empty()) return body;
        std::string groups(fields.size() > 1 ? fields[1] : std::string_view{});
        if (list_items(groups).empty()) {
            groups = null_list;
        } else if (!is_null_list(groups)) {
            groups = edit_list(groups, item, replacement, mode, false);
            if (groups.empty()) groups = null_list;
        }
        body = record_body({fields[0], groups});
        return body;
    });
}

}  // namespace

// ---- broadcast triggers ----

std::string add_broadcast_trigger(std::string_view keyword, std::string_view text) {
    if (!plain_field(keyword)) return error;
    std::optional<std::vector<std::string>> records = read_store_records(broadcast_trigger_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    for (const std::string& body : *records) {
        std::optional<std::string_view> key = record_key(body);
        if (!key) continue;
        if (names_equal_nocase(*key, keyword)) return refuse("ERROR:Broadcast Trigger Already Exists.");
        kept.push_back(body);
    }
    if (kept.size() >= broadcast_limit) return refuse("ERROR:Maximum configurable Broadcast triggers is reached");
    kept.push_back(std::string(field_separator) + std::string(text));
    return write_store_reply(broadcast_trigger_store_path, kept, success);
}

std::string delete_broadcast_trigger(int position) {
    std::optional<std::vector<std::string>> records = read_store_records(broadcast_trigger_store_path);
    if (!records) return error;
    // Counts the records as parsed, including those without a field. Position 3 erases index 2; 0,
    // negative values and positions past the end are not found.
    bool found = position >= 1 && static_cast<std::size_t>(position) <= records->size();
    if (found) records->erase(records->begin() + (position - 1));
    return write_store_reply(broadcast_trigger_store_path, *records, found ? success : error);
}

std::string update_broadcast_trigger(int position, std::string_view keyword, std::string_view text) {
    if (!plain_field(keyword)) return error;
    std::optional<std::vector<std::string>> records = read_store_records(broadcast_trigger_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    bool replaced = false;
    int at = 0;
    for (const std::string& body : *records) {
        std::optional<std::string_view> key = record_key(body);
        if (!key) continue;
        if (++at == position) {
            kept.push_back(std::string(field_separator) + std::string(text));
            replaced = true;
            continue;
        }
        if (names_equal_nocase(*key, keyword)) return refuse("ERROR:Broadcast Trigger Already Exists.");
        kept.push_back(body);
    }
    // An update that replaces nothing is no success.
    if (!replaced) return error;
    std::fputs("success\n", stderr);
    return write_store_reply(broadcast_trigger_store_path, kept, success);
}

// ---- pre-configured messages ----

std::string add_preconf_sms_record(std::string_view message, std::string_view group_list) {
    // A received SMS can carry any bytes; the channel's fields are already split at "^|^".
    if (!whole_field(message)) return refuse(invalid_entry);
    if (group_list.find(field_separator) != std::string_view::npos ||
        group_list.find_first_of("\r\n") != std::string_view::npos) {
        return error;
    }
    std::optional<std::vector<std::string>> records = read_store_records(preconf_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    for (const std::string& body : *records) {
        std::optional<std::string_view> key = record_key(body);
        if (key && names_equal_nocase(*key, message)) return refuse("ERROR:Pre Configured message already exists.");
        if (key) kept.push_back(body);
    }
    if (records->size() >= preconf_limit) return refuse("ERROR:Maximum configurable Pre-Configured-SMS is reached");
    kept.push_back(record_body({message, group_list}));
    return write_store_reply(preconf_store_path, kept, success);
}

std::string update_preconf_sms_record(int position, std::string_view message, std::string_view rest) {
    if (!whole_field(message)) return refuse(invalid_entry);
    if (rest.find_first_of("\r\n") != std::string_view::npos) return error;
    std::optional<std::vector<std::string>> records = read_store_records(preconf_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    bool replaced = false;
    int at = 0;
    for (const std::string& body : *records) {
        std::optional<std::string_view> key = record_key(body);
        if (!key) continue;
        if (++at == position) {
            kept.push_back(record_body({message}) + std::string(rest));
            replaced = true;
            continue;
        }
        if (names_equal_nocase(*key, message)) return refuse("ERROR:Pre Configured message already exists.");
        kept.push_back(body);
    }
    if (!replaced) return error;
    return write_store_reply(preconf_store_path, kept, success);
}

std::string delete_preconf_sms_record(int position) {
    std::optional<std::vector<std::string>> records = read_store_records(preconf_store_path);
    if (!records) return error;
    // A position out of range returns before the write, whereas delete_broadcast_trigger rewrites
    // the unchanged store and then answers with the error.
    if (position < 1 || static_cast<std::size_t>(position) > records->size()) return error;
    records->erase(records->begin() + (position - 1));
    return write_store_reply(preconf_store_path, *records, success);
}

// ---- action triggers ----

std::string update_action_trigger(std::string_view action_text, std::string_view keyword,
                                  std::string_view flag) {
    std::string_view code = action_code(action_text);
    if (!plain_field(keyword) || !plain_field(flag) || !plain_field(code)) return error;
    std::optional<std::vector<std::string>> records = read_store_records(action_trigger_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    bool replaced = false;
    for (const std::string& body : *records) {
        std::vector<std::string_view> fields = record_fields(body);
        if (fields.empty()) continue;
        std::string_view old_code = fields.size() > 1 ? fields[1] : std::string_view{};
        if (fields[0] == keyword && old_code != code) return refuse("ERROR:Action Trigger already exists.");
        if (old_code == code) {
            kept.push_back(record_body({keyword, code, flag}));
            replaced = true;
        } else {
            kept.push_back(body);
        }
    }
    if (!replaced) return error;
    return write_store_reply(action_trigger_store_path, kept, success);
}

// ---- authenticated senders ----

std::string add_authenticated_sender(std::string_view name, std::string_view number) {
    if (!valid_sender(name, number)) return refuse(invalid_entry);
    std::optional<std::vector<std::string>> records = read_store_records(auth_list_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    std::string added = record_body({name, number});
    bool placed = false;
    for (const std::string& body : *records) {
        std::vector<std::string_view> fields = record_fields(body);
        if (fields.empty()) continue;
        std::string_view old_number = fields.size() > 1 ? fields[1] : std::string_view{};
        if (names_equal_nocase(fields[0], name) && old_number == number) {
            return refuse("Authenticate user already exists.");
        }
        if (!placed && sorts_before(name, number, fields[0], old_number)) {
            kept.push_back(added);
            placed = true;
        }
        kept.push_back(body);
    }
    if (!placed) kept.push_back(added);
    if (kept.size() > auth_list_limit) return refuse("ERROR:Authenticate users exceeded max limit 20.");
    return write_store_reply(auth_list_store_path, kept, success);
}

std::string delete_authenticated_sender(std::string_view name, std::string_view number) {
    std::optional<std::vector<std::string>> records = read_store_records(auth_list_store_path);
    if (!records) return error;
    std::vector<std::string> kept;
    bool dropped = false;
    for (const std::string& body : *records) {
        std::vector<std::string_view> fields = record_fields(body);
        if (fields.empty()) continue;
        if (fields.size() > 1 && names_equal_nocase(fields[0], name) && fields[1] == number) {
            dropped = true;
            continue;
        }
        kept.push_back(body);
    }
    return write_store_reply(auth_list_store_path, kept, dropped ? success : error);
}

std::string count_store_records(const std::string& path) {
    std::optional<std::vector<std::string>> records = read_store_records(path);
    if (!records) return error;
    // Counts what the parser accepts, so records after a malformed one are not included. A
    // readable store without records gives "0".
    return std::to_string(records->size());
}

// ---- follow-up edits ----

void replace_trigger_contact(std::string_view item, std::string_view replacement, int mode) {
    rebuild_store(broadcast_trigger_store_path, [&](const std::vector<std::string_view>& fields) {
        // Without keyword, message, group list or authentication flag the record goes.
        std::optional<std::string> body;
        if (fields.size() < 4) return body;
        std::string contacts = fields.size() > 4 ? std::string(fields[4]) : std::string();
        // Contacts are edited in pairs, so the item must be a name and a number, each followed by
        // the item separator. A null list stays as it is.
        if (!is_null_list(contacts)) contacts = edit_list(contacts, item, replacement, mode, true);
        body = record_body({fields[0], fields[1], fields[2], fields[3], contacts});
        return body;
    });
}

std::string contact_item(std::string_view name, std::string_view number) {
    return std::string(name) + std::string(item_separator) + std::string(number) + std::string(item_separator);
}

void forget_deleted_contact(std::string_view name, std::string_view number) {
    delete_authenticated_sender(name, number);
    replace_trigger_contact(contact_item(name, number), "", trigger_edit_remove);
}

// The two stores are rewritten one after the other and independently, so a missing broadcast store
// does not keep the pre-configured messages from being updated.
void rename_group_references(std::string_view group, std::string_view new_group, int mode) {
    replace_trigger_group(group, new_group, mode);
    replace_preconf_group(group, new_group, mode);
}

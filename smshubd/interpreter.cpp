#include "smshubd/interpreter.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/runner.h"
#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/dialing.h"
#include "smshubd/groups.h"
#include "smshubd/numbers.h"
#include "smshubd/reply.h"
#include "smshubd/request_fields.h"
#include "smshubd/sockets.h"
#include "smshubd/staged_file.h"
#include "smshubd/state.h"
#include "smshubd/trigger_stores.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view invalid_string = "Invalid String to Parse";
constexpr const char* http_server_conf_path = "/var/config/http_server_conf";
constexpr const char* modem_conf_path = "/var/config/modem_conf";

std::string text(std::string_view view) { return std::string(view); }

// A start position: atoi, and below 1 means 1.
int start_of(std::string_view field) {
    int start = clamped_atoi(field);
    return start < 1 ? 1 : start;
}

// The settings files hold one key a line, so a value with a line break would write a second key.
bool holds_line_break(std::string_view value) {
    return value.find('\r') != std::string_view::npos || value.find('\n') != std::string_view::npos;
}

// A listing is written beside the reply file and moved into place once whole: the reply, or
// "ERROR" when the file cannot be written.
std::string committed(staged_file& out, std::string reply) { return out.commit() ? reply : "ERROR"; }

// Reads "<name>^|^<number>^|^" pairs and calls act for each until a field is missing.
template <typename Act>
void for_each_pair(std::string_view fields, Act act) {
    // A name without a number ends the walk: "Ann^|^12^|^Bob^|^" calls act once, for Ann and 12.
    // The callback returns false to stop early.
    for (;;) {
        token_step name = next_token(fields, field_separator);
        if (!name.found) return;
        token_step number = next_token(name.rest, field_separator);
        if (!number.found) return;
        fields = number.rest;
        if (!act(name.token, number.token)) return;
    }
}

// The entry (name, number), or nullptr.
contact_entry* find_entry(std::string_view name, std::string_view number) {
    contact_node* node = find_contact(name);
    return node == nullptr ? nullptr : find_contact_number(node, number);
}

// ---- get-sms ----

std::string get_phone_book(std::string_view fields) {
    token_step first = next_token(fields, field_separator);
    if (!first.found) return result_buffer();
    token_step second = next_token(first.rest, field_separator);
    staged_file out(response_file_path);
    if (out.stream() == nullptr) return "ERROR";
    if (!second.found) {
        list_contacts_page(out.stream(), start_of(first.token));
        write_closing_record(out.stream(), address_book_entry_count());
        return committed(out, response_file_path);
    }
    int start = start_of(second.token);
    if (search_contacts_page(out.stream(), first.token, start) == 0) return "ERROR";
    if (start == 1 && remembered_search_total() == 0) return "ERROR:Search is Unsuccesful.";
    write_closing_record(out.stream(), remembered_search_total());
    return committed(out, response_file_path);
}

std::string get_total_entries(std::string_view fields) {
    token_step store = next_token(fields, field_separator);
    if (!store.found) return result_buffer();
    if (store.token == "phone_book") return std::to_string(address_book_entry_count());
    if (store.token == "groups") return std::to_string(group_count());
    if (store.token != "trigger") return "ERROR";
    token_step kind = next_token(store.rest, field_separator);
    if (!kind.found) return result_buffer();
    if (kind.token == "sms") return count_store_records(broadcast_trigger_store_path);
    if (kind.token == "preconf_sms") return count_store_records(preconf_store_path);
    if (kind.token == "ctrl_data") return "5";
    return "ERROR";
}

std::string get_phone_number(std::string_view fields) {
    token_step number = next_token(fields, field_separator);
    if (!number.found) return result_buffer();
    staged_file out(response_file_path);
    if (out.stream() == nullptr) return "ERROR";
    if (write_entries_with_number(out.stream(), number.token) == 0) return "ERROR";
    return committed(out, response_file_path);
}

std::string get_groups(std::string_view fields) {
    token_step start = next_token(fields, field_separator);
    staged_file out(response_file_path);
    if (out.stream() == nullptr) return "ERROR";
    write_groups_page(out.stream(), start.found ? start_of(start.token) : 1);
    std::fprintf(out.stream(), "MAX_ELEMENTS=%d\n", group_count());
    return committed(out, response_file_path);
}

std::string get_group(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return result_buffer();
    token_step second = next_token(name.rest, field_separator);
    if (!second.found) return result_buffer();
    token_step third = next_token(second.rest, field_separator);
    int start = start_of(third.found ? third.token : second.token);
    // The three-field form reports the remembered search total, which a request from member 1
    // resets.
    if (third.found && start == 1) set_remembered_search_total(0);
    group_record* group = find_group(name.token);
    staged_file out(response_file_path);
    if (out.stream() == nullptr) return "ERROR";
    if (group == nullptr) {
        write_closing_record(out.stream(), 0);
        return committed(out, "SUCCESS");
    }
    write_group_members_page(out.stream(), group, start);
    write_closing_record(out.stream(), third.found ? remembered_search_total() : group_member_count(group));
    return committed(out, response_file_path);
}

std::string get_international_dialing(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return result_buffer();
    bool dialing = name.token == "dialing";
    if (!dialing && name.token != "max-digits") return "ERROR";
    std::optional<std::string> content = read_file_contents(international_dialing_path);
    if (!content) return "ERROR";
    std::string_view rest = *content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (dialing && line.find("int-dialing") != std::string_view::npos) {
            constexpr std::string_view prefix = "int-dialing=";
            std::string_view value;
            if (line.starts_with(prefix)) {
                // One word after the '=', as "%s" reads it.
                constexpr std::string_view blanks = " \t\r\v\f";
                value = line.substr(prefix.size());
                value.remove_prefix(std::min(value.size(), value.find_first_not_of(blanks)));
                value = value.substr(0, value.find_first_of(blanks));
            }
            if (value == "enable") return "checked";
            set_dialing_limit(0);
            return "";
        }
        if (!dialing && line.find("max-digits") != std::string_view::npos) {
            constexpr std::string_view prefix = "max-digits=";
            return std::to_string(line.starts_with(prefix) ? clamped_atoi(line.substr(prefix.size())) : 0);
        }
    }
    return dialing ? result_buffer() : "0";
}

std::string get_trigger(std::string_view fields) {
    token_step kind = next_token(fields, field_separator);
    if (!kind.found) return result_buffer();
    if (kind.token == "sms") return broadcast_trigger_store_path;
    if (kind.token == "ctrl_data") return action_trigger_store_path;
    if (kind.token == "preconf_sms") return preconf_store_path;
    if (kind.token == "auth-list") return auth_list_store_path;
    return "ERROR";
}

std::string get_object(std::string_view rest) {
    token_step object = next_token(rest, " ");
    if (!object.found) return result_buffer();
    std::string_view o = object.token;
    std::string_view fields = object.rest;
    if (o == "phone_book") return get_phone_book(fields);
    if (o == "total-entries") return get_total_entries(fields);
    if (o == "phone_number") return get_phone_number(fields);
    if (o == "groups") return get_groups(fields);
    if (o == "group") return get_group(fields);
    if (o == "international-dialing") return get_international_dialing(fields);
    if (o == "trigger") return get_trigger(fields);
    return "ERROR";
}

// ---- add-sms ----

std::string add_phone_book(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return result_buffer();
    token_step number = next_token(name.rest, field_separator);
    if (!number.found) return result_buffer();
    token_step description = next_token(number.rest, field_separator);
    if (!description.found) return result_buffer();
    if (address_book_entry_count() >= address_book_max_entries) {
        set_result_buffer("Exceeded MAX Limit");
        return result_buffer();
    }
    contact_node* node = add_contact(name.token, number.token, description.token);
    if (node == nullptr) return result_buffer();
    contact_entry* entry = find_contact_number(node, number.token);
    if (entry == nullptr) return "ERROR";
    // A group that refused the entry is reported even when a later group took it.
    std::string refusal;
    std::string_view groups = description.rest;
    for (token_step group = next_token(groups, field_separator); group.found;
         group = next_token(group.rest, field_separator)) {
        if (add_member_by_group_name(group.token, entry) == 0) refusal = result_buffer();
    }
    return refusal.empty() ? result_buffer() : refusal;
}

std::string add_groups(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return result_buffer();
    group_record* group = add_group(name.token);
    if (group == nullptr) return result_buffer();
    fields = name.rest;
    for (;;) {
        token_step member = next_token(fields, field_separator);
        if (!member.found) return result_buffer();
        if (member.token == "[null]") {
            make_every_entry_a_member(group);
            return "SUCCESS";
        }
        token_step number = next_token(member.rest, field_separator);
        if (!number.found) return result_buffer();
        fields = number.rest;
        if (contact_entry* entry = find_entry(member.token, number.token)) add_member(group, entry);
    }
}

std::string add_group_members(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return result_buffer();
    group_record* group = find_group(name.token);
    bool refused = false;
    for_each_pair(name.rest, [&](std::string_view member, std::string_view number) {
        contact_node* node = find_contact(member);
        if (node == nullptr) return true;
        contact_entry* entry = find_contact_number(node, number);
        if (entry == nullptr) {
            refused = true;
            return false;
        }
        add_member(group, entry);
        return true;
    });
    return refused ? "ERROR" : result_buffer();
}

std::string add_trigger(std::string_view rest) {
    token_step kind = next_token(rest, " ");
    if (!kind.found) return result_buffer();
    std::string_view fields = kind.rest;
    if (kind.token == "sms") {
        token_step keyword = next_token(fields, field_separator);
        if (!keyword.found) return result_buffer();
        return add_broadcast_trigger(keyword.token, fields);
    }
    if (kind.token == "preconf_sms") {
        token_step message = next_token(fields, field_separator);
        if (!message.found) return "ERROR";
        token_step groups = next_token(message.rest, field_separator);
        if (!groups.found) return "ERROR";
        return add_preconf_sms_record(message.token, groups.token);
    }
    if (kind.token == "auth-list") {
        for_each_pair(fields, [](std::string_view name, std::string_view number) {
            add_authenticated_sender(name, number);
            return true;
        });
        return "SUCCESS";
    }
    return "ERROR";
}

// The signal query the worker writes to the modem on every tick: only a plain AT+CSQ or AT+CCED
// command that fits the worker's 52-byte field, so that no value can make the modem dial or send.
bool acceptable_signal_command(std::string_view command) {
    // Only the command is raised to upper case, so the prefixes have to be written in capitals.
    // "at+csq" passes.
    auto begins_nocase = [command](std::string_view prefix) {
        if (command.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(command[i]);
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            if (c != static_cast<unsigned char>(prefix[i])) return false;
        }
        return true;
    };
    if (!begins_nocase("AT+CSQ") && !begins_nocase("AT+CCED")) return false;
    // 51 characters and the closing NUL fill the 52 bytes.
    if (command.size() > 51) return false;
    for (char ch : command) {
        unsigned char c = static_cast<unsigned char>(ch);
        // A semicolon would chain a second command onto the AT line, and a carriage return would
        // end the line and begin another.
        if (c == ';' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string add_modem(std::string_view rest) {
    // The first word is dropped and the second is the command, which also needs a blank behind it:
    // "x AT+CSQ " gives AT+CSQ.
    token_step skipped = next_token(rest, " ");
    if (!skipped.found) return "ERROR";
    token_step command = next_token(skipped.rest, " ");
    if (!command.found) return "ERROR";
    if (!acceptable_signal_command(command.token)) return "ERROR";
    // The value is stored for later starts and sent to the running worker as well. The worker is
    // told whatever the write returned, and the reply reports the write alone.
    std::string written = set_conf_value(modem_conf_path, "signal_strength_cmd", command.token);
    send_modem_command("cmd signal_strength_cmd " + text(command.token));
    return written == "SUCCESS" ? "SUCCESS" : "ERROR";
}

std::string add_object(std::string_view rest) {
    token_step object = next_token(rest, " ");
    if (!object.found) return result_buffer();
    std::string_view o = object.token;
    if (o == "phone_book") return add_phone_book(object.rest);
    if (o == "groups") return add_groups(object.rest);
    if (o == "group") return add_group_members(object.rest);
    if (o == "trigger") return add_trigger(object.rest);
    if (o == "international-dialing") return set_international_dialing(object.rest);
    if (o == "modem") return add_modem(object.rest);
    return "ERROR";
}

// ---- del-sms ----

std::string del_phone_book(std::string_view fields) {
    bool stopped = false;
    for_each_pair(fields, [&](std::string_view name, std::string_view number) {
        // The follow-ups name the deleted entry as stored, whatever case the command used.
        contact_entry* entry = find_entry(name, number);
        std::string stored = entry == nullptr ? std::string(name) : entry->name;
        if (delete_contact_number(name, number) == 0) {
            stopped = true;
            return false;
        }
        forget_deleted_contact(stored, number);
        return true;
    });
    return stopped ? result_buffer() : "SUCCESS";
}

std::string del_group_members(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return result_buffer();
    group_record* group = find_group(name.token);
    if (group == nullptr) return result_buffer();
    for_each_pair(name.rest, [group](std::string_view member, std::string_view number) {
        if (contact_entry* entry = find_entry(member, number)) remove_member(group, entry);
        return true;
    });
    return "SUCCESS";
}

std::string del_groups(std::string_view fields) {
    for (token_step group = next_token(fields, field_separator); group.found;
         group = next_token(group.rest, field_separator)) {
        const group_record* stored = find_group(group.token);
        const std::string stored_name = stored != nullptr ? stored->name : text(group.token);
        delete_group(group.token, 0);
        rename_group_references(stored_name, "", trigger_edit_remove);
    }
    return "SUCCESS";
}

std::string del_trigger(std::string_view rest) {
    token_step kind = next_token(rest, " ");
    if (!kind.found) return result_buffer();
    std::string_view fields = kind.rest;
    if (kind.token == "sms" || kind.token == "preconf_sms") {
        token_step index = next_token(fields, field_separator);
        if (!index.found) return result_buffer();
        int position = clamped_atoi(index.token);
        return kind.token == "sms" ? delete_broadcast_trigger(position) : delete_preconf_sms_record(position);
    }
    if (kind.token == "auth-list") {
        for_each_pair(fields, [](std::string_view name, std::string_view number) {
            forget_deleted_contact(name, number);
            return true;
        });
        return "SUCCESS";
    }
    return "ERROR";
}

std::string del_object(std::string_view rest) {
    token_step object = next_token(rest, " ");
    if (!object.found) return result_buffer();
    std::string_view o = object.token;
    if (o == "phone_book") return del_phone_book(object.rest);
    if (o == "group") return del_group_members(object.rest);
    if (o == "groups") return del_groups(object.rest);
    if (o == "trigger") return del_trigger(object.rest);
    return "ERROR";
}

// ---- edit-sms ----

std::string edit_phone_book(std::string_view fields) {
    token_step old_name = next_token(fields, field_separator);
    if (!old_name.found) return result_buffer();
    token_step old_number = next_token(old_name.rest, field_separator);
    if (!old_number.found) return result_buffer();
    token_step new_name = next_token(old_number.rest, field_separator);
    token_step new_number = next_token(new_name.rest, field_separator);
    token_step description = next_token(new_number.rest, field_separator);
    if (!new_name.found || !new_number.found || !description.found) return "ERROR";
    // The authenticated senders and the triggers' local lists follow a moved entry.
    if (std::optional<std::string> moved = edit_contact(old_name.token, old_number.token, new_name.token,
                                                        new_number.token, description.token)) {
        rename_contact_references(*moved, old_number.token, new_name.token, new_number.token);
    }
    return result_buffer();
}

std::string edit_groups(std::string_view fields) {
    token_step old_name = next_token(fields, field_separator);
    if (!old_name.found) return result_buffer();
    token_step new_name = next_token(old_name.rest, field_separator);
    if (!new_name.found) return result_buffer();
    // The triggers and pre-configured messages follow a renamed group.
    std::string renamed_from;
    std::string reply = rename_group(old_name.token, new_name.token, &renamed_from);
    if (!renamed_from.empty()) rename_group_references(renamed_from, new_name.token, trigger_edit_replace);
    return reply;
}

std::string edit_trigger(std::string_view rest) {
    token_step kind = next_token(rest, " ");
    if (!kind.found) return result_buffer();
    std::string_view fields = kind.rest;
    if (kind.token == "sms") {
        token_step index = next_token(fields, field_separator);
        if (!index.found) return result_buffer();
        token_step keyword = next_token(index.rest, field_separator);
        if (!keyword.found) return result_buffer();
        return update_broadcast_trigger(clamped_atoi(index.token), keyword.token, index.rest);
    }
    if (kind.token == "preconf_sms") {
        token_step index = next_token(fields, field_separator);
        if (!index.found) return result_buffer();
        token_step message = next_token(index.rest, field_separator);
        if (!message.found) return result_buffer();
        return update_preconf_sms_record(clamped_atoi(index.token), message.token, message.rest);
    }
    if (kind.token == "ctrl_data") {
        token_step action = next_token(fields, field_separator);
        if (!action.found) return result_buffer();
        token_step keyword = next_token(action.rest, field_separator);
        if (!keyword.found) return result_buffer();
        token_step flag = next_token(keyword.rest, field_separator);
        if (!flag.found) return result_buffer();
        return update_action_trigger(action.token, keyword.token, flag.token);
    }
    return "ERROR";
}

std::string edit_object(std::string_view rest) {
    token_step object = next_token(rest, " ");
    if (!object.found) return result_buffer();
    std::string_view o = object.token;
    if (o == "phone_book") return edit_phone_book(object.rest);
    if (o == "groups") return edit_groups(object.rest);
    if (o == "trigger") return edit_trigger(object.rest);
    return "ERROR";
}

// ---- set-sms-http ----

std::string set_sms_http(std::string_view rest) {
    token_step word = next_token(rest, " ");
    if (!word.found) return result_buffer();
    token_step value = next_token(word.rest, " ");
    if (!value.found) return result_buffer();
    std::string v = text(value.token);
    if (word.token != "set-sms-timer" && word.token != "set-sms-status") return "ERROR";
    // A line break would add keys to the settings file that the forwarder reads.
    if (holds_line_break(v)) return "ERROR";
    if (word.token == "set-sms-timer") {
        send_modem_command("cmd set-sms-timer " + v + " ");
        send_to_smsforward("set-sms-timer  " + v + "^|^");
        return set_conf_value(http_server_conf_path, "timeout", v);
    }
    send_modem_command("cmd set-sms-status " + v + " ");
    if (v == "disable") {
        send_to_smsforward("set-sms 1 status " + v + "^|^");
        std::fprintf(stderr, "--%s--\r\n", v.c_str());
        return set_conf_value(http_server_conf_path, "status", v);
    }
    // The forwarder reads the status at its start, so the status is written before it starts;
    // a second copy ends on its bind failure.
    std::string written = set_conf_value(http_server_conf_path, "status", v);
    run_options background;
    background.background = true;
    background.discard_output = true;
    run_command({"/bin/smsforward"}, background);
    return written;
}

}  // namespace

std::string parse_request(std::string_view command) {
    set_result_buffer(invalid_string);
    token_step verb = next_token(command, " ");
    if (!verb.found) return result_buffer();
    std::string_view v = verb.token;
    if (v == "get-sms") {
        // Emptied in place; created when missing.
        if (truncate(response_file_path, 0) != 0) {
            int fd = open(response_file_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
        return get_object(verb.rest);
    }
    if (v == "add-sms") return add_object(verb.rest);
    if (v == "del-sms") return del_object(verb.rest);
    if (v == "edit-sms") return edit_object(verb.rest);
    if (v == "save-address-book") return save_address_book_files();
    if (v == "sms-modem-reset") {
        send_modem_command("cmd reset_modem");
        return "SUCCESS";
    }
    if (v == "set-sms-http") return set_sms_http(verb.rest);
    return "ERROR";
}

std::string set_conf_value(const std::string& path, std::string_view key, std::string_view value) {
    return set_config_value(path, key, value) == 1 ? "SUCCESS" : "ERROR";
}

std::string send_to_smsforward(std::string_view text) {
    std::string datagram(text);
    // The closing NUL travels with the text, so "abc" is sent as 4 bytes.
    datagram.push_back('\0');
    int sent = send_loopback_datagram(forwarder_port, datagram);
    std::fputs("After Sending Message\r\n", stderr);
    return sent < 0 ? "ERROR" : "SUCCESS";
}

// Rewrites the dialing file line by line and then refreshes the shared limit. Every line that
// mentions the key is replaced, the others are copied as they are, and a file without such a line
// gains none.
std::string set_international_dialing(std::string_view fields) {
    token_step name = next_token(fields, field_separator);
    if (!name.found) return "ERROR";
    token_step value = next_token(name.rest, field_separator);
    if (!value.found) return "ERROR";
    bool dialing = name.token == "dialing";
    if (!dialing && name.token != "max-digits") return "ERROR";
    if (holds_line_break(value.token)) return "ERROR";

    std::optional<std::string> content = read_file_contents(international_dialing_path);
    if (!content) return "ERROR";
    std::string_view pattern = dialing ? "int-dialing" : "max-digits";
    std::string line = dialing ? "int-dialing=" + text(value.token)
                               : "max-digits=" + std::to_string(clamped_atoi(value.token));
    std::string rewritten;
    std::string_view rest = *content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        // The old line keeps its LF so that copying it changes nothing, even for a last line that
        // has none.
        std::string_view old = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
        rest.remove_prefix(old.size());
        if (old.find(pattern) != std::string_view::npos) {
            rewritten += line;
            rewritten += '\n';
        } else {
            rewritten += old;
        }
    }
    if (!replace_file_contents(international_dialing_path, rewritten)) return "ERROR";
    // The limit is worked out from the whole file again, not from the new value: with
    // "int-dialing=disable" on the first line, setting max-digits to 15 still gives 0.
    set_dialing_limit(read_max_digits());
    return "SUCCESS";
}

void rename_contact_references(std::string_view old_name, std::string_view old_number,
                               std::string_view new_name, std::string_view new_number) {
    // The new contact becomes an authenticated sender only if the old one was, which the
    // successful delete shows. A contact that was not on the list does not get onto it by being
    // renamed.
    if (delete_authenticated_sender(old_name, old_number) == "SUCCESS") {
        add_authenticated_sender(new_name, new_number);
    }
    replace_trigger_contact(contact_item(old_name, old_number), contact_item(new_name, new_number),
                            trigger_edit_replace);
}

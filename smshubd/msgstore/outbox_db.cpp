#include "smshubd/msgstore/outbox_db.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/outbox_path.h"
#include "common/sms_user_names.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

constexpr std::string_view separator = "^|^";
constexpr std::size_t max_user_name = 50;

struct stored_message {
    std::int32_t id = 0;
    std::int32_t slave = 0;
    std::string body;  // destinations^|^text^|^date:time
};

// A user's outbox, newest first; a missing file is an empty outbox and a damaged tail is
// dropped.
std::vector<stored_message> read_outbox(const std::string& path) {
    std::vector<stored_message> messages;
    std::optional<std::string> bytes = read_file_contents(path);
    if (!bytes || bytes->size() < 4) return messages;
    std::int32_t count = load_int32(bytes->data());
    std::size_t at = 4;
    // The count is only an upper bound: a file claiming 5 messages but holding 2 whole ones yields
    // 2. Since at never passes the size, the unsigned subtraction cannot wrap.
    for (std::int32_t i = 0; i < count && bytes->size() - at >= 12; ++i) {
        std::int32_t length = load_int32(bytes->data() + at);
        // With 50 bytes left, 12 are the header, so a length of 38 is accepted and 39 ends the
        // reading, keeping the messages before it.
        if (length < 0 || static_cast<std::size_t>(length) > bytes->size() - at - 12) break;
        stored_message m;
        m.id = load_int32(bytes->data() + at + 4);
        m.slave = load_int32(bytes->data() + at + 8);
        m.body.assign(*bytes, at + 12, static_cast<std::size_t>(length));
        messages.push_back(std::move(m));
        at += 12 + static_cast<std::size_t>(length);
    }
    return messages;
}

bool write_outbox(const std::string& path, const std::vector<stored_message>& messages) {
    std::string out;
    append_int32(out, static_cast<std::int32_t>(messages.size()));
    for (const stored_message& m : messages) {
        // The order must match read_outbox: length, id, slave word, body. The length covers the
        // body alone, not the 12 header bytes.
        append_int32(out, static_cast<std::int32_t>(m.body.size()));
        append_int32(out, m.id);
        append_int32(out, m.slave);
        out += m.body;
    }
    return replace_file_contents(path, out);
}

// The index's user indexes, newest first; nothing when the file is missing. The indexes the
// file holds count, whatever its total says.
std::optional<std::vector<std::int32_t>> read_index() {
    std::optional<std::string> bytes = read_file_contents(sent_index_path);
    if (!bytes) return std::nullopt;
    std::vector<std::int32_t> indexes;
    // Starts past the total and ignores a last fragment under 4 bytes: a 14-byte file gives two
    // indexes.
    for (std::size_t at = 4; at + 4 <= bytes->size(); at += 4) indexes.push_back(load_int32(bytes->data() + at));
    return indexes;
}

bool write_index(const std::vector<std::int32_t>& indexes) {
    std::string out;
    append_int32(out, static_cast<std::int32_t>(indexes.size()));
    for (std::int32_t index : indexes) append_int32(out, index);
    return replace_file_contents(sent_index_path, out);
}

// The position of a user in the table, or -1, also for a name that cannot be a file name.
int user_index(const std::vector<std::string>& users, std::string_view user) {
    if (!safe_user_name(user)) return -1;
    auto it = std::find(users.begin(), users.end(), user);
    return it == users.end() ? -1 : static_cast<int>(it - users.begin());
}

// The user's outbox file; the empty text for a name that cannot be a file name.
std::string outbox_of(std::string_view user) { return safe_user_name(user) ? user_outbox_path(user) : std::string(); }

std::string handled_by(std::int32_t slave) {
    if (slave == 0) return "Local";
    if (slave >= 1 && slave <= 4) return "Slave" + std::to_string(slave);
    if (slave == 5) return "Slaves";
    return "Unknown";
}

std::string sent_items_record(const stored_message& m, std::string_view user) {
    std::string record = std::to_string(m.id);
    record += separator;
    record += handled_by(m.slave);
    record += separator;
    record += user;
    record += separator;
    // The body already holds the last three fields with their separators, so it goes in whole.
    record += m.body;
    return record;
}

std::string date_time_text(const std::tm& t) {
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 (124, 2, 5) begins "24/03/05".
    std::snprintf(text, sizeof text, "%02d/%02d/%02d:%02d:%02d:%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

std::vector<std::string> sms_user_table() {
    std::vector<std::string> users{admin_user};
    for (std::string& name : read_sms_user_names()) users.push_back(std::move(name));
    return users;
}

bool safe_user_name(std::string_view user) {
    return !user.empty() && user.size() <= max_user_name && user.front() != '.' &&
           std::none_of(user.begin(), user.end(), [](char c) {
               auto u = static_cast<unsigned char>(c);
               return c == '/' || u < 0x20 || u == 0x7f;
           });
}

std::string without_separators(std::string_view field) {
    std::string out(field);
    for (std::size_t at; (at = out.find(separator)) != std::string::npos;) out[at + 1] = ' ';
    if (out.ends_with("^|")) out.back() = ' ';
    return out;
}

outbox_db::outbox_db() { next_id_ = free_id(); }

std::int32_t outbox_db::free_id() {
    std::vector<std::int32_t> used;
    for (const std::string& user : sms_user_table()) {
        for (const stored_message& m : read_outbox(outbox_of(user))) used.push_back(m.id);
    }
    std::int32_t highest = used.empty() ? 0 : *std::max_element(used.begin(), used.end());
    if (highest < std::numeric_limits<std::int32_t>::max()) return std::max(highest + 1, 1);
    // The ids have reached the top: the lowest positive id no stored message holds, so that an
    // id still names one message.
    std::sort(used.begin(), used.end());
    std::int32_t id = 1;
    for (std::int32_t taken : used) {
        if (taken == id) ++id;
        else if (taken > id) break;
    }
    return id;
}

bool outbox_db::add(const outbox_record& record, const std::tm& sent_at) {
    std::vector<std::string> users = sms_user_table();
    int index = std::max(user_index(users, record.user), 0);
    std::string path = outbox_of(users[static_cast<std::size_t>(index)]);
    // The destinations as the user named them, without the comma before the first.
    std::string_view recipients = record.recipients;
    if (recipients.starts_with(',')) recipients.remove_prefix(1);

    stored_message m;
    m.id = next_id_;
    m.slave = record.slave;
    m.body = without_separators(recipients) + std::string(separator) + without_separators(record.text) +
             std::string(separator) + date_time_text(sent_at);
    std::vector<stored_message> messages = read_outbox(path);
    messages.insert(messages.begin(), std::move(m));
    if (!write_outbox(path, messages)) return false;
    std::vector<std::int32_t> indexes = read_index().value_or(std::vector<std::int32_t>{});
    indexes.insert(indexes.begin(), index);
    if (!write_index(indexes)) {
        // An outbox entry the index does not name would shift the administrator's view.
        messages.erase(messages.begin());
        write_outbox(path, messages);
        return false;
    }
    next_id_ = next_id_ < std::numeric_limits<std::int32_t>::max() ? next_id_ + 1 : free_id();
    return true;
}

bool outbox_db::holds(const outbox_record& record, std::int32_t id) {
    std::vector<std::string> users = sms_user_table();
    int index = std::max(user_index(users, record.user), 0);
    std::vector<stored_message> messages = read_outbox(outbox_of(users[static_cast<std::size_t>(index)]));
    if (std::none_of(messages.begin(), messages.end(), [id](const stored_message& m) { return m.id == id; })) {
        return false;
    }
    std::vector<std::int32_t> indexes = read_index().value_or(std::vector<std::int32_t>{});
    if (std::count(indexes.begin(), indexes.end(), index) < static_cast<std::ptrdiff_t>(messages.size())) {
        indexes.insert(indexes.begin(), index);
        write_index(indexes);
    }
    return true;
}

outbox_page outbox_db::page(std::string_view user, int first) const {
    outbox_page page;
    std::vector<std::string> users = sms_user_table();
    int index = user_index(users, user);
    if (index < 0) return page;
    first = std::max(first, 0);
    if (index != 0) {
        std::vector<stored_message> messages = read_outbox(outbox_of(user));
        page.total = static_cast<int>(messages.size());
        for (int i = first; i < page.total && i - first < outbox_page_size; ++i) {
            page.records.push_back(sent_items_record(messages[i], user));
        }
        return page;
    }
    // The administrator's view: entry p of the index is the next message, newest first, of the
    // user it names.
    std::vector<std::int32_t> indexes = read_index().value_or(std::vector<std::int32_t>{});
    page.total = static_cast<int>(indexes.size());
    std::map<std::int32_t, std::vector<stored_message>> outboxes;
    std::map<std::int32_t, std::size_t> taken;
    for (int p = 0; p < page.total && p - first < outbox_page_size; ++p) {
        std::int32_t owner = indexes[p];
        std::size_t position = taken[owner]++;
        if (p < first || owner < 0 || static_cast<std::size_t>(owner) >= users.size()) continue;
        auto found = outboxes.find(owner);
        if (found == outboxes.end()) found = outboxes.emplace(owner, read_outbox(outbox_of(users[owner]))).first;
        if (position < found->second.size()) page.records.push_back(sent_items_record(found->second[position], users[owner]));
    }
    return page;
}

void outbox_db::clear(std::string_view user) {
    std::vector<std::string> users = sms_user_table();
    int index = user_index(users, user);
    if (index < 0) return;
    std::optional<std::vector<std::int32_t>> indexes = read_index();
    if (index == 0) {
        for (const std::string& u : users) unlink(outbox_of(u).c_str());
        if (indexes) write_index({});
        return;
    }
    unlink(outbox_of(user).c_str());
    if (indexes) {
        std::erase(*indexes, index);
        write_index(*indexes);
    }
}

void outbox_db::write_count() {
    long long count = static_cast<long long>(read_index().value_or(std::vector<std::int32_t>{}).size());
    if (count == written_count_) return;
    if (replace_file_contents(outbox_count_path, std::to_string(count) + "\n")) written_count_ = count;
}

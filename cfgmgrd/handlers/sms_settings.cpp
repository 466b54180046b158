// SMS settings and SMS users: the implicit-save period, the paths and counts of the SMS stores,
// the SMS user accounts and the clean-up of the inbox and outbox.
//
// The accounts live in two files: "/var/config/user-sms" (rows "name^|^password^|^role^|^",
// sorted byte-wise by name, the password a salted hash) and "/var/config/sms-users" (rows
// "name^|^" in the order of creation; row n is user index n, index 0 being "admin"). The sent
// store "/var/Outbox/key.dat" holds a 32-bit total and one 32-bit user index per message.
#include "cfgmgrd/handlers.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/length_prefixed_records.h"
#include "common/outbox_path.h"
#include "common/password_hash.h"
#include "common/unix_dgram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* implicit_save_path = "/var/config/implicit_save";
constexpr const char* user_sms_path = "/var/config/user-sms";
constexpr const char* sms_users_path = "/var/config/sms-users";
constexpr const char* user_map_marker = "/var/run/user_map_modified";
constexpr const char* key_file_path = "/var/Outbox/key.dat";
constexpr const char* inbox_path = "/var/Inbox/smsinbox.dat";
constexpr const char* inbox_dir = "/var/Inbox";
constexpr const char* upgrade_marker = "/var/run/init_address_book_upgrade";
constexpr const char* user_id_path = "/var/run/user_id";
constexpr const char* msgstore_socket = "/var/run/SQL_HTML_CM";
constexpr const char* clear_client_socket = "/var/run/SQL_CMTEMP";

constexpr std::string_view field_separator = "^|^";
constexpr int max_sms_users = 20;
constexpr std::size_t max_user_name = 51;     // a name slot of the user table is 52 bytes
constexpr std::size_t max_outbox_name = 65;   // "clear " + name + NUL in 72 bytes

bool equals(const char* word, std::string_view text) { return std::string_view(word) == text; }

// One row of a user file: the fields that a "^|^" follows.
using user_row = std::vector<std::string>;

// The rows of a user file: reading stops at the end or at an empty line, a line without "^|^"
// is skipped. Nothing when the file cannot be opened.
std::optional<std::vector<user_row>> read_user_rows(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<user_row> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) break;
        user_row row;
        std::size_t start = 0;
        for (std::size_t at; (at = line.find(field_separator, start)) != std::string::npos;) {
            row.push_back(line.substr(start, at - start));
            start = at + field_separator.size();
        }
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

std::string field(const user_row& row, std::size_t i) { return i < row.size() ? row[i] : std::string(); }

std::string account_line(const std::string& name, const std::string& password, const std::string& role) {
    return name + "^|^" + password + "^|^" + role + "^|^\n";
}

std::string accounts_text(const std::vector<user_row>& rows) {
    std::string text;
    for (const user_row& row : rows) text += account_line(field(row, 0), field(row, 1), field(row, 2));
    return text;
}

std::string names_text(const std::vector<user_row>& rows) {
    std::string text;
    for (const user_row& row : rows) text += field(row, 0) + "^|^\n";
    return text;
}

// A value that can stand in a field of the user files.
bool fits_user_field(std::string_view value) {
    return value.find(field_separator) == std::string_view::npos &&
           value.find_first_of("\r\n") == std::string_view::npos;
}

// A user name is also a file name (its outbox) and fills a 52-byte slot of the user table.
bool valid_user_name(std::string_view name) {
    return !name.empty() && name.size() <= max_user_name && fits_user_field(name) &&
           !user_outbox_path(name).empty();
}

void touch(const char* path) {
    std::ofstream out(path, std::ios::app);
}

// ---- the sent store ----

struct key_file {
    std::int32_t total = 0;
    std::vector<std::int32_t> indexes;
};

std::optional<key_file> read_key_file() {
    std::optional<std::string> text = read_file_contents(key_file_path);
    if (!text || text->size() < sizeof(std::int32_t)) return std::nullopt;
    key_file keys;
    std::memcpy(&keys.total, text->data(), sizeof keys.total);
    for (std::size_t at = sizeof(std::int32_t); at + sizeof(std::int32_t) <= text->size(); at += sizeof(std::int32_t)) {
        std::int32_t index;
        std::memcpy(&index, text->data() + at, sizeof index);
        keys.indexes.push_back(index);
    }
    return keys;
}

bool write_key_file(const key_file& keys) {
    std::string text(reinterpret_cast<const char*>(&keys.total), sizeof keys.total);
    for (std::int32_t index : keys.indexes) text.append(reinterpret_cast<const char*>(&index), sizeof index);
    return replace_file_contents(key_file_path, text);
}

// The number of messages of a user's outbox: 0 without a file, nothing when it cannot be read
// or is negative.
std::optional<std::int32_t> outbox_message_count(const std::string& outbox) {
    std::error_code ec;
    if (!fs::exists(outbox, ec)) return 0;
    std::optional<std::string> text = read_file_contents(outbox);
    if (!text || text->size() < sizeof(std::int32_t)) return std::nullopt;
    std::int32_t count;
    std::memcpy(&count, text->data(), sizeof count);
    if (count < 0) return std::nullopt;
    return count;
}

// Drops the user's messages from the sent store and renumbers the users behind it: indexes
// equal to the user's are removed, higher ones move down by one, and the total becomes the
// number of indexes left. A store left empty by the user's own messages is removed. Then the
// user's outbox goes. False (nothing changed) when the outbox count cannot be taken or exceeds
// the total, or the store cannot be rewritten.
bool remove_user_messages(const std::string& name, std::int32_t user_index) {
    const std::string outbox = user_outbox_path(name);
    std::optional<std::int32_t> messages = outbox_message_count(outbox);
    if (!messages) return false;
    std::optional<key_file> keys = read_key_file();
    if (keys) {
        if (*messages > 0 && keys->total - *messages < 0) return false;
        std::error_code ec;
        if (*messages > 0 && keys->total - *messages == 0) {
            fs::remove(key_file_path, ec);
        } else {
            key_file renumbered;
            for (std::int32_t index : keys->indexes) {
                if (index == user_index) continue;
                renumbered.indexes.push_back(index > user_index ? index - 1 : index);
            }
            renumbered.total = static_cast<std::int32_t>(renumbered.indexes.size());
            if (!write_key_file(renumbered)) return false;
        }
    }
    std::error_code ec;
    fs::remove(outbox, ec);
    return true;
}

// ---- the accounts ----

const char* add_sms_user(const char* name, const char* password, const char* role) {
    std::vector<user_row> names = read_user_rows(sms_users_path).value_or(std::vector<user_row>{});
    if (names.size() >= max_sms_users) return "MAX_USERS Reached\n";
    // "admin" is the administrator's login, never an SMS user's.
    if (!valid_user_name(name) || equals(name, "admin") || !fits_user_field(role)) return "ERROR";
    // The first user of a fresh appliance creates the accounts file (private, as every rewrite).
    std::error_code ec;
    std::optional<std::vector<user_row>> accounts =
        fs::exists(user_sms_path, ec) ? read_user_rows(user_sms_path) : std::vector<user_row>{};
    if (!accounts) return "ERROR";
    for (const user_row& row : *accounts) {
        if (field(row, 0) == name) return "ERROR:User Already Exists";
    }
    const std::string hash = hash_password(password);
    if (hash.empty()) return "ERROR";
    const std::string new_name = name;
    std::size_t at = 0;
    while (at < accounts->size() && field((*accounts)[at], 0) < new_name) ++at;
    accounts->insert(accounts->begin() + static_cast<std::ptrdiff_t>(at), user_row{new_name, hash, role});
    names.push_back(user_row{new_name});
    if (!replace_file_contents(user_sms_path, accounts_text(*accounts))) return "ERROR";
    if (!replace_file_contents(sms_users_path, names_text(names))) return "ERROR";
    touch(user_map_marker);
    return "SUCCESS";
}

const char* delete_sms_user(const char* name) {
    if (equals(name, "admin")) return "ERROR";
    std::optional<std::vector<user_row>> names = read_user_rows(sms_users_path);
    std::optional<std::vector<user_row>> accounts = read_user_rows(user_sms_path);
    if (!names || !accounts) return "ERROR";
    std::int32_t user_index = -1;
    for (std::size_t i = 0; i < names->size() && i < max_sms_users; ++i) {
        if (field((*names)[i], 0) == name) {
            user_index = static_cast<std::int32_t>(i + 1);
            break;
        }
    }
    if (user_index < 0 || !valid_user_name(name)) return "ERROR";
    std::erase_if(*names, [&](const user_row& row) { return field(row, 0) == name; });
    std::erase_if(*accounts, [&](const user_row& row) { return field(row, 0) == name; });
    if (!remove_user_messages(name, user_index)) return "ERROR";
    if (!replace_file_contents(user_sms_path, accounts_text(*accounts))) return "ERROR";
    if (!replace_file_contents(sms_users_path, names_text(*names))) return "ERROR";
    touch(user_map_marker);
    return "SUCCESS";
}

// Changes the role of an account in its place; the name and the password stay.
const char* edit_sms_user(const char* name, const char* role) {
    std::optional<std::vector<user_row>> accounts = read_user_rows(user_sms_path);
    if (!accounts) return "ERROR";
    if (!fits_user_field(role)) return "ERROR";
    bool found = false;
    for (user_row& row : *accounts) {
        if (field(row, 0) != name) continue;
        row.resize(3);
        row[2] = role;
        found = true;
        break;
    }
    if (!found) return "Edit Operation failed";
    if (!replace_file_contents(user_sms_path, accounts_text(*accounts))) return "ERROR";
    return "SUCCESS";
}

}  // namespace

const char* cli_implicit_save_handler(const char* const* words, int count) {
    if (count < 2 || !equals(words[1], "implicit_save_period")) return "ERROR";
    static std::string reply;
    if (equals(words[0], "get") && count == 2) {
        if (get_config_value(implicit_save_path, "hours", reply) == 0) return "ERROR";
        return reply.c_str();
    }
    if (equals(words[0], "set") && count == 3) {
        if (std::atoi(words[2]) == 0) return "ERROR";
        if (set_config_value(implicit_save_path, "hours", words[2]) == 0) return "ERROR";
        if (set_config_value(implicit_save_path, "elapsed", "1") == 0) return "ERROR";
        return "SUCCESS";
    }
    return "ERROR";
}

const char* cli_implicit_save(const char* const* words, int count) {
    static std::string reply;
    if (equals(words[0], "set") && count == 4) {
        return set_config_value(implicit_save_path, "status", words[3]) ? "SUCCESS" : "ERROR";
    }
    if (equals(words[0], "get") && count == 3) {
        if (get_config_value(implicit_save_path, "status", reply) == 0) return "ERROR";
        return reply.c_str();
    }
    return "ERROR";
}

const char* cli_sms_handler(const char* const* words, int count) {
    if (count != 3 || !equals(words[0], "get") || !equals(words[1], "sms")) return "ERROR";
    if (equals(words[2], "inbox")) return inbox_path;
    if (equals(words[2], "sent")) return key_file_path;
    return "ERROR";
}

const char* cli_sms_count_handler(const char* const* words, int count) {
    if (count != 3 || !equals(words[0], "get") || !equals(words[1], "sms-count")) return "ERROR";
    static std::string reply;
    if (equals(words[2], "inbox")) {
        reply = std::to_string(count_length_prefixed_records(inbox_path));
        return reply.c_str();
    }
    if (equals(words[2], "sent")) {
        std::optional<key_file> keys = read_key_file();
        if (!keys || keys->total < 0) return "ERROR";
        reply = std::to_string(keys->total);
        return reply.c_str();
    }
    return "ERROR";
}

const char* cli_user_handler(const char* const* words, int count) {
    if (equals(words[0], "get")) return user_sms_path;
    if (equals(words[0], "set") && count >= 5) return add_sms_user(words[2], words[3], words[4]);
    if (equals(words[0], "edit") && count >= 5) return edit_sms_user(words[2], words[4]);
    if (equals(words[0], "del") && count >= 3) return delete_sms_user(words[2]);
    return "ERROR";
}

const char* clean_outbox(const char* const* words, int count) {
    if (count != 5) return "ERROR";
    const std::string name = words[4];
    if (name.size() > max_outbox_name) return "ERROR";
    const int fd = bind_unix_dgram(clear_client_socket);
    if (fd < 0) return "ERROR";
    const std::string request = "clear " + name;
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    std::strncpy(peer.sun_path, msgstore_socket, sizeof peer.sun_path - 1);
    // The request goes with its terminating NUL; a failed send is not reported.
    (void)sendto(fd, request.c_str(), request.size() + 1, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    close(fd);
    unlink(clear_client_socket);
    return "SUCCESS";
}

const char* clean_inbox(const char* const*, int) {
    // Every file of the inbox directory whose name does not begin with '.', as "rm -f *" does.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(inbox_dir, ec)) {
        if (entry.path().filename().string().starts_with('.')) continue;
        if (entry.is_directory(ec)) continue;
        fs::remove(entry.path(), ec);
    }
    return "SUCCESS";
}

const char* upgrade_stat(const char* const*, int) {
    std::error_code ec;
    return fs::exists(upgrade_marker, ec) ? "0" : "1";
}

const char* user_id(const char* const* words, int) {
    if (!equals(words[0], "get")) return "";
    static std::string reply;
    if (get_config_value(user_id_path, "id", reply) == 0) return "ERROR";
    return reply.c_str();
}

// The outbox database: the sent messages of the administrator and every SMS user.
//
// Files, integers in host order:
//  - "/var/Outbox/<user>_outbox.dat", one per user: int32 number of messages, then per message,
//    newest first: int32 length L, int32 message id, int32 slave word, and L bytes holding the
//    destinations, the text, and the date and time ("yy/mm/dd:hh:mm:ss"), joined by "^|^";
//  - "/var/Outbox/key.dat", the sent-message index: int32 total, then one int32 user index per
//    message, newest first (0 the administrator "admin", k the user of row k of
//    "/var/config/sms-users").
// The configuration manager edits both when it deletes a user, so every request reads them anew.
// Files are replaced through a temporary file beside them.
#pragma once

#include "smshubd/msgstore/outbox_record.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* sent_index_path = "/var/Outbox/key.dat";
inline constexpr const char* admin_user = "admin";

// The number of sent messages (the index's length) in decimal, for the statistics page.
inline constexpr const char* outbox_count_path = "/var/run/outbox_count";

// Entries of one page of an outbox view.
inline constexpr int outbox_page_size = 10;

// The user table: "admin", then the users of "/var/config/sms-users" in row order. A user's
// index is its position.
std::vector<std::string> sms_user_table();

// Whether a user name may become part of an outbox file's name: not empty, at most 50 bytes, no
// '/', no leading '.', no control character.
bool safe_user_name(std::string_view user);

// The field with every "^|^" inside written as "^ ^", and a final "^|" as "^ ", so it reads back
// whole between the page file's separators.
std::string without_separators(std::string_view field);

// One page of an outbox view: the view's number of messages and the page's sent-items records,
// each "id^|^handled by^|^user^|^destinations^|^text^|^date:time".
struct outbox_page {
    int total = 0;
    std::vector<std::string> records;
};

class outbox_db {
public:
    // Message ids go on from the highest id the users' outboxes hold.
    outbox_db();

    // Stores a sent message at the head of its user's outbox and of the index. A user that is
    // not in the user table, or whose name cannot be a file name, is stored as "admin"; the
    // destinations and the text lose their field separators (without_separators). False,
    // storing nothing, when the user's outbox cannot be written.
    bool add(const outbox_record& record, const std::tm& sent_at);

    // The id the next stored message gets.
    std::int32_t next_id() const { return next_id_; }

    // Whether the record's user's outbox (as add chooses it) holds a message of that id. When
    // it does and the index names fewer messages of that user than the outbox holds, as a stop
    // between the two rewrites of an add leaves them, the user is put at the head of the index.
    bool holds(const outbox_record& record, std::int32_t id);

    // The page of a user's view from the 0-based entry first on: the administrator's view holds
    // every user's messages in the order of the index, another user's view its own messages.
    // An unknown user's view, or one whose name cannot be a file name, is empty.
    outbox_page page(std::string_view user, int first) const;

    // Empties a user's view: the user's outbox and its entries of the index; the
    // administrator's view is every message. An unknown name changes nothing.
    void clear(std::string_view user);

    // Writes the number of sent messages into "/var/run/outbox_count" when it changed.
    void write_count();

private:
    // The id after the highest one the users' outboxes hold, or past the top of the range the
    // lowest one none holds.
    static std::int32_t free_id();

    std::int32_t next_id_ = 1;
    long long written_count_ = -1;
};

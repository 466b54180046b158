// Web sessions and logins: the session file of logged-in users, the account checks, the start
// page's address line and the login notices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* session_file_path = "/var/run/.session_file";
inline constexpr const char* admin_password_path = "/var/config/password";
inline constexpr const char* sms_users_path = "/var/config/user-sms";
inline constexpr const char* start_page_path = "/var/xscale/index.html";
inline constexpr const char* login_fifo_path = "/var/run/FIFO";

// Most records the session file holds.
inline constexpr int max_sessions = 20;

// One logged-in user, 108 bytes in the session file: address char[50], user char[50], id
// int32, value int16, 2 bytes of padding; integers in host order.
struct session_record {
    std::string address;
    std::string user;
    std::int32_t id = 0;
    std::int16_t value = 0;
};

inline constexpr std::size_t session_text_size = 50;
inline constexpr std::size_t session_id_offset = 100;
inline constexpr std::size_t session_value_offset = 104;
inline constexpr std::size_t session_record_size = 108;
static_assert(session_id_offset == 2 * session_text_size);
static_assert(session_value_offset == session_id_offset + 4);
static_assert(session_record_size == session_value_offset + 2 + 2);

using session_bytes = std::array<char, session_record_size>;
session_bytes encode_session(const session_record& record);
session_record decode_session(const session_bytes& bytes);

// Every whole record of the session file (none when it is missing).
std::vector<session_record> read_sessions(const std::string& path);

// Results of update_session_file_user.
inline constexpr int session_no_file = -1;
inline constexpr int session_appended = 0;
inline constexpr int session_replaced = 2;
inline constexpr int session_full = 3;
inline constexpr int session_not_stored = -2;

// Opens a session: the user's record is overwritten in place (2), or a new record appended
// while fewer than 20 are held (0); on a full file (3) only "admin" gets in, over the first
// record. The overwritten record goes to displaced. -1 when the file cannot be opened; -2 when
// the record could not be written whole (no room left). Logs "system: [%s] : Logged in"
// whenever the file was opened.
int update_session_file_user(const std::string& path, std::string_view address, std::string_view user,
                             std::int16_t value, std::int32_t id, session_record& displaced);

// The user of the first record with the id; nothing for a negative id or a missing file.
std::optional<std::string> get_username_for_userid(const std::string& path, std::int32_t id);

// The record of a live session: the first whose id is the id (which must be positive) and
// whose address is the address (which must not be empty).
std::optional<session_record> find_live_session(const std::string& path, std::int32_t id,
                                                std::string_view address);

// Removes every record with the id (the file is rewritten in place without it). False when the
// file cannot be opened or written.
bool empty_file_user(const std::string& path, std::int32_t id);

// When each session was last used ("<id> <milliseconds>" lines, on the monotonic clock), so
// that an idle session ends.
inline constexpr const char* session_activity_path = "/var/run/.session_activity";

// Ends every session idle for longer than the time-out (milliseconds): its record leaves the
// session file. A record seen for the first time counts as used now; the activity lines of
// records that are gone are dropped.
void expire_idle_sessions(const std::string& sessions, const std::string& activity, long long now_ms,
                          long long timeout_ms);

// Marks the session as used now.
void touch_session(const std::string& activity, std::int32_t id, long long now_ms);

// The monotonic clock in milliseconds.
long long monotonic_ms();

// The idle time-out of web sessions in milliseconds, scaled: the minutes of the administrator's
// setting (digits, 1 to 1440), 30 minutes when missing or not such a number.
inline constexpr const char* http_timeout_path = "/var/config/httptimeout";
long long session_timeout_ms(const std::string& path = http_timeout_path);

// The addresses of all records joined with ';' (at most 511 characters).
std::string get_logged_user_ip(const std::string& path);

// A new session id from the system's random source: uniform in 1..2^31-1 and held by no
// record of the session file.
std::int32_t randomnumber_id(const std::string& path = session_file_path);

// 1 when the first line of the password file ("admin:<password>:") names the user and its
// password field matches the password; 0 otherwise or when the file is missing.
int authenticate_user(std::string_view user, std::string_view password,
                      const std::string& path = admin_password_path);

// The login level of an SMS user whose row ("name^|^password^|^role^|^") matches: 1 for the
// role "Sender", 2 for any other role; 0 when none matches or the file is missing. Reading stops
// at the first empty line. The name "admin" is never an SMS user.
int configured_user_level(std::string_view user, std::string_view password,
                          const std::string& path = sms_users_path);

// Points every "url=" line of the start page at the page ("url=\"page\""); for the page
// "home.html" only lines that also hold "login.html". 0, or -1 when the page cannot be read or
// replaced.
int replace_url_in_index_html(std::string_view page, const std::string& path = start_page_path);

// Writes one 128-byte notice to the login pipe: "login %d" (type 1), "logout %d" (type 2) or
// "%d". Nothing when no reader holds the pipe open.
void update_fifo_file(std::int32_t id, int type, const std::string& path = login_fifo_path);

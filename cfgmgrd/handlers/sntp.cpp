// Time client settings: the server, polling time, time zone and daylight-saving rule in
// /var/config/sntp_config, the client's on/off switch, its restart, and the current local time.
#include "cfgmgrd/handlers.h"
#include "common/config_file.h"
#include "common/runner.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr const char* sntp_config_path = "/var/config/sntp_config";
constexpr const char* process_status_path = "/var/config/process_status";
constexpr const char* sntp_client_line = "SNTP_CLIENT";
constexpr const char* msntp_init_program = "/sbin/msntp_init";

// "hours:minutes" with nothing after it, hours 0-23 and minutes 0-59. The numbers are read as
// unsigned, so a minus sign makes one huge and fails.
bool valid_hours_minutes(const char* text) {
    unsigned hours = 0;
    unsigned minutes = 0;
    char rest = 0;
    return std::sscanf(text, "%u:%u%c", &hours, &minutes, &rest) == 2 && hours <= 23 && minutes <= 59;
}

bool is_sign(char c) { return c == '+' || c == '-'; }

// A time zone offset: a sign, then hours:minutes.
bool valid_zone_offset(const char* text) {
    std::string_view view(text);
    if (view.size() < 2 || !is_sign(view[0]) || is_sign(view[1])) return false;
    std::size_t colon = view.find(':');
    if (colon != std::string_view::npos && colon + 1 < view.size() && view[colon + 1] == '+') return false;
    return valid_hours_minutes(text + 1);
}

// A daylight-saving offset: a sign, then minutes 0-120.
bool valid_dst_offset(const char* text) {
    std::string_view view(text);
    if (view.size() < 2 || !is_sign(view[0]) || view[1] == '+') return false;
    unsigned minutes = 0;
    char rest = 0;
    return std::sscanf(text + 1, "%u%c", &minutes, &rest) == 1 && minutes <= 120;
}

// A clock time of the daylight-saving rule: hours:minutes without a sign.
bool valid_clock_time(const char* text) { return text[0] != '+' && valid_hours_minutes(text); }

bool valid_zone_name(const char* text) { return std::string_view(text).size() <= 4; }

using value_check = bool (*)(const char*);

struct settings_field {
    const char* key;
    int word;
    value_check check;  // null: stored as it comes
};

constexpr settings_field general_fields[] = {
    {"ntp-server-name", 3, nullptr},           {"polling-time", 4, nullptr},
    {"time-zone", 5, valid_zone_name},         {"time-zone-offset", 6, valid_zone_offset},
    {"daylight-saving", 7, nullptr},           {"offset", 8, valid_dst_offset},
};

constexpr settings_field rule_fields[] = {
    {"start-ordinal", 3, nullptr}, {"start-month", 4, nullptr}, {"start-weekday", 5, nullptr},
    {"start-time", 6, valid_clock_time}, {"end-ordinal", 7, nullptr}, {"end-month", 8, nullptr},
    {"end-weekday", 9, nullptr}, {"end-time", 10, valid_clock_time},
};

// Set stores every field whose value passes its check and answers "ERROR" when any did not
// (or could not be written); other verbs answer the value of the key named by word 3.
template <std::size_t N>
const char* settings_handler(const char* const* words, int count, const settings_field (&fields)[N],
                             int minimum_set_words, std::string_view checked_key) {
    if (std::string_view(words[0]) == "set") {
        if (count < minimum_set_words) return "ERROR";
        bool failed = false;
        for (const settings_field& field : fields) {
            const char* value = words[field.word];
            if ((field.check != nullptr && !field.check(value)) ||
                set_config_value(sntp_config_path, field.key, value) != 1) {
                failed = true;
            }
        }
        return failed ? "ERROR" : "SUCCESS";
    }
    static std::string reply;
    reply.clear();
    if (count < 4) return "";
    std::string_view key(words[3]);
    get_config_value(sntp_config_path, key, reply);
    if (!checked_key.empty() && key == checked_key) return reply.starts_with('e') ? "checked" : "";
    return reply.c_str();
}

}  // namespace

const char* sntp_status(const char* const* words, int count) {
    std::string_view verb(words[0]);
    if (verb == "get" && count == 3) return line_present(process_status_path, sntp_client_line) ? "checked" : "";
    if (verb != "set" || count != 4 || !is_enable_disable(words[3])) return "ERROR";
    // The client itself is started and stopped by the restart entry.
    bool edited = false;
    bool stored = false;
    if (words[3][0] == 'd') {
        edited = delete_matching_lines(process_status_path, sntp_client_line) == 1;
        stored = set_config_value(sntp_config_path, "sntp-status", "disable") == 1;
    } else {
        edited = add_line_if_absent(process_status_path, sntp_client_line) == 1;
        stored = set_config_value(sntp_config_path, "sntp-status", "enable") == 1;
    }
    return edited && stored ? "SUCCESS" : "ERROR";
}

const char* sntp_general(const char* const* words, int count) {
    return settings_handler(words, count, general_fields, 9, "daylight-saving");
}

const char* sntp_others(const char* const* words, int count) {
    return settings_handler(words, count, rule_fields, 11, "");
}

const char* sntp_get_time(const char* const*, int) {
    // The zone word is printed between the seconds and the year; it is never part of the
    // strftime pattern, so a stored '%' stays a plain character.
    std::string zone = "UTC";
    get_config_value(sntp_config_path, "time-zone", zone);
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char clock_part[64];
    char year_part[16];
    std::size_t clock_length = std::strftime(clock_part, sizeof clock_part, "%a %b %e %H:%M:%S ", &local);
    std::size_t year_length = std::strftime(year_part, sizeof year_part, " %Y\n", &local);
    std::string line = std::string(clock_part, clock_length) + zone + std::string(year_part, year_length);
    static char reply[201];
    std::snprintf(reply, sizeof reply, "%s", line.c_str());
    return reply;
}

const char* sntp_restart(const char* const* words, int count) {
    if (count < 4) return "ERROR";
    std::string_view state(words[3]);
    run_options quiet;
    quiet.discard_output = true;
    if (state == "enable") {
        run_command({msntp_init_program, "restart"}, quiet);
    } else if (state == "disable") {
        run_command({msntp_init_program, "stop"}, quiet);
    }
    return "SUCCESS";
}

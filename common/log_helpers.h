// Log-line helpers of the SMS and delivery programs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Where full log files go for the notification mailer, and the script that mails them.
inline constexpr const char* mail_log_dir = "/var/log/Mail/";
inline constexpr const char* mail_script_path = "/sbin/mail_script";

// Logs "<logname>: [<result>] : <event> : [MSG] : <text>" to syslog at LOG_INFO. The texts are
// arguments of a fixed format, so a text holding '%' is logged as it stands.
void log_trigger_event(std::string_view event, std::string_view result, std::string_view logname,
                       std::string_view text);

// Writes "[<ctime text of now, without its newline>] : " to the stream.
void log_time_prefix(std::FILE* stream);

// Moves the log file into the mail directory and starts the mail script with "Log_File_Full"
// in the background, its output discarded. False when the move failed (the script runs anyway
// and finds nothing new).
bool move_full_log_to_mail(const std::string& path);
bool move_full_log_to_mail(const std::string& path, const std::string& mail_dir);

// fprintf to standard error.
void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug hooks of the SMS server; they take a text and do nothing.
inline void debug_trace(const char*) {}
inline void debug_note(const char*) {}
inline void debug_dump(const char*) {}

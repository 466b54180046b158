/*
 * Formats log lines for syslog and stdio streams, and hands a full log file to the mail script,
 * moving the file first so that it is in place when the script starts.
 */
#include "common/log_helpers.h"

#include "common/file_replace.h"
#include "common/runner.h"

#include <cstdarg>
#include <ctime>
#include <syslog.h>

void log_trigger_event(std::string_view event, std::string_view result, std::string_view logname,
                       std::string_view text) {
    // A string_view need not end in NUL, so each text goes in as a "%.*s" pair of int length and
    // pointer.
    syslog(LOG_INFO, "%.*s: [%.*s] : %.*s : [MSG] : %.*s", static_cast<int>(logname.size()), logname.data(),
           static_cast<int>(result.size()), result.data(), static_cast<int>(event.size()), event.data(),
           static_cast<int>(text.size()), text.data());
}

void log_time_prefix(std::FILE* stream) {
    std::time_t now = std::time(nullptr);
    char text[64] = "";
    if (ctime_r(&now, text) != nullptr) {
        std::string_view view(text);
        // ctime_r ends its text with a newline, which would break the log line after the prefix.
        // If it fails, text stays empty and the prefix is "[] : ".
        if (view.ends_with('\n')) text[view.size() - 1] = '\0';
    }
    std::fprintf(stream, "[%s] : ", text);
}

bool move_full_log_to_mail(const std::string& path) { return move_full_log_to_mail(path, mail_log_dir); }

bool move_full_log_to_mail(const std::string& path, const std::string& mail_dir) {
    std::string target = mail_dir;
    if (target.empty() || target.back() != '/') target.push_back('/');
    bool moved = move_file(path, target);
    run_options options;
    options.background = true;
    options.discard_output = true;
    run_command({mail_script_path, "Log_File_Full"}, options);
    return moved;
}

void debug_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

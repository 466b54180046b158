#include "cfgmgrd/handlers/dial_backup.h"

#include "cfgmgrd/handlers/quiet_commands.h"
#include "common/config_file.h"
#include "common/file_replace.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>

namespace dial_backup {

namespace {

constexpr std::size_t chat_value_limit = 49;

// The prefix and the value as one double-quoted string of chat.
std::string chat_string(std::string_view value, std::string_view prefix = {}) {
    std::string quoted = "\"";
    quoted += prefix;
    // The limit counts characters before escaping and leaves out the prefix, so 49 quotes yield 98
    // characters between the outer quotes.
    for (char c : value.substr(0, chat_value_limit)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::string stored(const char* path, std::string_view key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

std::string_view operand(const char* word) {
    const std::string_view text(word);
    return text == "NULL" ? std::string_view() : text;
}

bool is_decimal(std::string_view text) {
    // all_of is true for an empty range, hence the separate empty check.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

pppd_stop terminate_link_pppd() {
    std::FILE* file = std::fopen(pppd_pid_path, "re");
    if (file == nullptr) return pppd_stop::no_pid_file;
    int pid = 0;
    const bool read = std::fscanf(file, "%d\n", &pid) == 1;
    std::fclose(file);
    // A pid of 0, 1 or below would reach a whole process group or every process.
    if (!read || pid <= 1) return pppd_stop::no_pid;
    // SIGTERM only asks pppd to end; callers that need it gone must wait.
    kill(pid, SIGTERM);
    return pppd_stop::signalled;
}

void start_link_scripts() {
    run_command({"/sbin/dialbackup_init"}, quiet_background());
    run_command({"/sbin/pppdbk_init"}, quiet_background());
}

void write_chat_script() {
    std::ifstream initstrings(initstrings_path);
    std::string script;
    if (initstrings) {
        script = "\"\" \"AT\"\n";
        for (std::string line; std::getline(initstrings, line);) {
            const std::size_t equals = line.find('=');
            // Only the first '=' splits, so "initstring1=AT+X=1" sends "AT+X=1"; an empty value
            // adds no "OK" step.
            if (equals == std::string::npos || equals + 1 == line.size()) continue;
            script += "\"OK\" " + chat_string(std::string_view(line).substr(equals + 1)) + "\n";
        }
        script += "\"OK\" " + chat_string(stored(modem_conf_path, "dialnumber"), "ATDT") + "\n";
        script += "\"CONNECT\"\n";
    }
    // Without a readable init string file the script is replaced by empty text.
    replace_file_contents(chat_script_path, script);
}

bool replace_lines_if_any(const std::string& path, std::string_view pattern, std::string_view text) {
    std::optional<std::string> content = read_file_contents(path);
    return !content || content->find(pattern) == std::string::npos ||
           replace_lines_containing(path, pattern, text) == reply_success;
}

}  // namespace dial_backup

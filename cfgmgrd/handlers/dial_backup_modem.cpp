// The dial-backup modem: the five init strings that the chat script sends before dialling, in
// the older one-at-a-time form too, and the signal monitor's command and the SIM's number.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/dial_backup.h"
#include "cfgmgrd/handlers/html_quotes.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/journal.h"
#include "common/config_file.h"

#include <string>
#include <string_view>
#include <vector>

using namespace dial_backup;

namespace {

constexpr int initstring_count = 5;

std::string initstring_key(int number) { return "initstring" + std::to_string(number); }

}  // namespace

// set pppdbk modem-init-strings <s1> <s2> <s3> <s4> <s5>
const char* pppdbk_modem_initstrings_handler(const char* const* words, int count) {
    if (count >= 4 && word_is(words[0], "get")) {
        const std::string value = stored(initstrings_path, words[3]);
        return escape_quotes_html(value == "NULL" ? std::string() : value);
    }
    if (count != 3 + initstring_count || !word_is(words[0], "set")) return "ERROR";
    for (int i = 0; i < initstring_count; ++i) {
        if (!is_plain_text(operand(words[3 + i]))) return "ERROR";
    }
    bool ok = true;
    for (int i = 0; i < initstring_count; ++i) {
        ok = set_config_value(initstrings_path, initstring_key(i + 1), operand(words[3 + i])) == 1 && ok;
    }
    write_chat_script();
    return ok ? "SUCCESS" : "ERROR";
}

// The older form adds one string in the first free place; the journal keeps the current form
// with all five strings.
const char* pppdbk_modem_initstrings_less_130(const char* const* words, int count) {
    if (count != 4 || !word_is(words[0], "set")) return "ERROR";
    const std::string_view initstring = operand(words[3]);
    if (!is_plain_text(initstring)) return "ERROR";
    std::vector<std::string> line = {"set", "pppdbk", "modem-init-strings"};
    bool placed = false;
    bool ok = true;
    for (int number = 1; number <= initstring_count; ++number) {
        const std::string key = initstring_key(number);
        if (placed) {
            ok = set_config_value(initstrings_path, key, "") == 1 && ok;
            line.emplace_back("NULL");
            continue;
        }
        std::string value = stored(initstrings_path, key);
        if (!value.empty()) {
            line.push_back(std::move(value));
            continue;
        }
        ok = set_config_value(initstrings_path, key, initstring) == 1 && ok;
        line.emplace_back(words[3]);
        placed = true;
    }
    write_chat_script();
    if (!ok) return "ERROR";
    std::vector<const char*> line_words;
    for (const std::string& word : line) line_words.push_back(word.c_str());
    rewrite_running_config(3, line_words, line_words, journal_mode_set);
    return "SUCCESS";
}

// Word 2 names the setting: the signal monitor's command, which restarts the monitor, or the
// SIM's own number.
const char* pppdbk_sigstrength_cmd_handler(const char* const* words, int count) {
    if (count < 3) return "ERROR";
    const bool signal_command = word_is(words[2], "signal_strength_cmd");
    if (word_is(words[0], "get")) {
        return escape_quotes_html(stored(modem_conf_path, signal_command ? "signal_strength_cmd" : "sim_number"));
    }
    if (count != 4 || !word_is(words[0], "set")) return "ERROR";
    if (!signal_command && !word_is(words[2], "sim_number")) return "ERROR";
    const std::string_view value = operand(words[3]);
    if (!is_plain_text(value) || set_config_value(modem_conf_path, words[2], value) != 1) return "ERROR";
    if (signal_command) {
        run_command({"killall", "-9", "sigwatch"}, quiet());
        run_command({"/bin/sigwatch"}, quiet_background());
    }
    return "SUCCESS";
}

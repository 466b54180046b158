// Further dial-backup settings: the two check addresses of the link, dial on demand with its
// idle time-out, the PPP link check, and the use of the peer's WINS server. None of them
// restarts the link; the link check restarts at once while the link is up.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/dial_backup.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "common/config_file.h"

#include <string>
#include <string_view>
#include <unistd.h>

using namespace dial_backup;

namespace {

const char* checked_if_enabled(const std::string& value) { return value.starts_with('e') ? "checked" : ""; }

// The stored value as a reply that outlives the handler.
const char* stored_reply(const char* path, std::string_view key) {
    static std::string reply;
    reply = stored(path, key);
    return reply.c_str();
}

void restart_link_check() {
    run_command({"killall", "-9", "pppcheck"}, quiet());
    run_command({"/sbin/pppcheck"}, quiet_background());
}

}  // namespace

// set pppdbk check-url <url1|url2> <address>; the two addresses must differ.
const char* pppdbk_url_handler(const char* const* words, int count) {
    if (count == 4 && word_is(words[0], "get")) {
        if (!word_is(words[3], "url1") && !word_is(words[3], "url2")) return "ERROR";
        return stored_reply(urls_path, words[3]);
    }
    if (count != 5 || !word_is(words[0], "set")) return "ERROR";
    if (!word_is(words[3], "url1") && !word_is(words[3], "url2")) return "SUCCESS";
    const std::string_view address = words[4];
    if (!is_plain_text(address)) return "ERROR";
    if (address == stored(urls_path, word_is(words[3], "url1") ? "url2" : "url1")) return "ERROR: Duplicate entry";
    return set_config_value(urls_path, words[3], address) == 1 ? "SUCCESS" : "ERROR";
}

// set pppdbk demand <enable|disable> <idle seconds|NULL>
const char* pppdbk_demand_handler(const char* const* words, int count) {
    if (count >= 4 && word_is(words[0], "get")) {
        if (word_is(words[3], "status")) return checked_if_enabled(stored(modem_conf_path, "dial-on-demand"));
        if (word_is(words[3], "idle-timeout")) return stored_reply(modem_conf_path, "idle-timeout");
        return "ERROR";
    }
    if (count != 5 || !word_is(words[0], "set")) return "ERROR";
    const std::string_view state = words[3];
    const bool idle_given = !word_is(words[4], "NULL");
    if (!is_plain_text(state) || (idle_given && !is_decimal(words[4]))) return "ERROR";
    if (stored(modem_conf_path, "dial-on-demand") == state && stored(modem_conf_path, "idle-timeout") == words[4]) {
        return "SUCCESS";
    }
    // The switch, the time-out and their option lines change together or not at all.
    const bool on = state.starts_with('e');
    const std::string_view idle = idle_given ? std::string_view(words[4]) : "0";
    settings_change files;
    files.set(modem_conf_path, "dial-on-demand", state);
    if (idle_given || !state.starts_with('d')) files.set(modem_conf_path, "idle-timeout", idle_given ? idle : "");
    files.edit(
        options_path,
        [&](const std::string& copy) {
            return replace_lines_if_any(copy, on ? "#demand" : "demand", on ? "demand" : "#demand") &&
                   set_option_line(copy, "idle", idle, 0) == reply_success;
        },
        settings_change::if_missing::create);
    if (!files.commit()) return "ERROR";
    if (!on) unlink(wan_linkdown_path);
    return "SUCCESS";
}

// set pppdbk pppcheck <enable|disable> <interval> <count>
const char* pppdbk_pppcheck_handler(const char* const* words, int count) {
    if (count >= 4 && word_is(words[0], "get")) {
        if (word_is(words[3], "status")) return checked_if_enabled(stored(modem_conf_path, "pppcheck"));
        if (word_is(words[3], "ping-interval") || word_is(words[3], "ping-count")) return stored_reply(modem_conf_path, words[3]);
        return "ERROR";
    }
    if (count != 6 || !word_is(words[0], "set")) return "ERROR";
    constexpr const char* keys[] = {"pppcheck", "ping-interval", "ping-count"};
    for (int i = 0; i < 3; ++i) {
        if (!is_plain_text(words[3 + i])) return "ERROR";
    }
    // The three keys are stored together before the link check hears of them.
    settings_change change;
    for (int i = 0; i < 3; ++i) change.set(modem_conf_path, keys[i], words[3 + i]);
    if (!change.commit()) return "ERROR";
    if (word_is(words[3], "disable")) {
        run_command({"killall", "-9", "pppcheck"}, quiet());
    } else if (access(link_up_path, F_OK) == 0) {
        restart_link_check();
    }
    return "SUCCESS";
}

// set pppdbk peer-wins <state>: a prefix of "enable" or "disable" adds or removes the option.
const char* pppdbk_peer_wins(const char* const* words, int count) {
    if (count == 3 && word_is(words[0], "get")) return stored(modem_conf_path, "usepeerwins") == "enable" ? "SUCCESS" : "";
    if (count != 4 || !word_is(words[0], "set")) return "ERROR";
    const std::string_view state = words[3];
    if (state.empty() || is_enable_disable(state) != 1) return "ERROR";
    const bool off = state.starts_with('d');
    settings_change files;
    files.set(modem_conf_path, "usepeerwins", state);
    files.edit(
        options_path,
        [&](const std::string& copy) {
            return (off ? delete_matching_lines(copy, "usepeerwins") : add_line_if_absent(copy, "usepeerwins")) == 1;
        },
        settings_change::if_missing::fail);
    return files.commit() ? "SUCCESS" : "ERROR";
}

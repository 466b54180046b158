// The dial-backup link: its switch, PPP user and password, line speed, fixed local address and
// dial number, in the older command form too, and the SIM init string. A change restarts the
// link's pppd through the outside start scripts; "disable" stops it.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/dial_backup.h"
#include "cfgmgrd/handlers/html_quotes.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/journal.h"
#include "common/config_file.h"
#include "common/ipv4.h"
#include "common/time_scale.h"

#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace dial_backup;

namespace {

constexpr const char* cron_entries[] = {"/var/cron/cron.minutely/pppdbk_init", "/var/cron/cron.fivemins/pppdbk_init"};
constexpr const char* secrets_paths[] = {pap_secrets_path, chap_secrets_path};

// A user name or password as pppd reads it from its options and secrets files; empty for none.
bool is_ppp_credential(std::string_view text) { return text.empty() || is_pppd_word(text); }

void stop_link() {
    for (const char* entry : cron_entries) unlink(entry);
    run_command({"killall", "-9", "pppdbk_init"}, quiet());
    if (terminate_link_pppd() == pppd_stop::signalled) run_command({"/sbin/iptBootScript", "-i", "eth0"}, quiet());
}

// The previous user's secrets lines go; the new user's line comes, with the empty secret
// written as two double quotes.
void stage_credentials(settings_change& files, std::string_view user, std::string_view password) {
    const std::string old_user = stored(modem_conf_path, "user");
    const std::string old_password = stored(modem_conf_path, "password");
    for (const char* path : secrets_paths) {
        files.edit(
            path,
            [&](const std::string& copy) {
                // The old user's line may be gone already.
                if (!old_user.empty()) pppd_secrets_edit(copy, old_user, old_password, std::nullopt, 2);
                return user.empty() || pppd_secrets_edit(copy, user, password, password, 1) == reply_success;
            },
            user.empty() ? settings_change::if_missing::skip : settings_change::if_missing::create);
    }
    files.edit(
        options_path,
        [&](const std::string& copy) {
            return set_option_line(copy, "user", user.empty() ? empty_secret_text : user, 0) == reply_success;
        },
        settings_change::if_missing::create);
    files.set(modem_conf_path, "user", user);
    files.set(modem_conf_path, "password", password);
}

// The speed line of the options is found by the old speed.
void stage_speed(settings_change& files, std::string_view speed) {
    const std::string old_speed = stored(modem_conf_path, "baudrate");
    files.set(modem_conf_path, "baudrate", speed);
    if (old_speed.empty()) return;
    files.edit(options_path, [&](const std::string& copy) { return replace_lines_if_any(copy, old_speed, speed); });
}

// Ends the running pppd, waits for it, and starts the link again.
void restart_link() {
    if (terminate_link_pppd() != pppd_stop::no_pid_file) {
        scaled_sleep(3);
        unlink(pppd_pid_path);
    }
    start_link_scripts();
}

// set pppdbk conf <status> <user> <password> <speed> <ip-status> <address> <number>
const char* configure_link(const char* const* words) {
    const std::string_view status = words[3];
    if (!is_plain_text(status)) return "ERROR";
    if (status == "disable") {
        if (set_config_value(modem_conf_path, "pppdbk_status", status) != 1) return "ERROR";
        stop_link();
        return "SUCCESS";
    }
    const std::string_view user = operand(words[4]);
    const std::string_view password = user.empty() ? std::string_view() : operand(words[5]);
    const std::string_view speed = words[6];
    const std::string_view address_status = words[7];
    const std::string_view number = words[9];
    if (!is_ppp_credential(user) || !is_ppp_credential(password) || !is_decimal(speed) ||
        !is_plain_text(address_status) || !is_plain_text(number))
        return "ERROR";
    const bool fixed_address = !word_is(words[8], "NULL");
    if ((address_status == "enable" && !fixed_address) || (address_status == "disable" && fixed_address)) return "ERROR";
    if (fixed_address && valid_host_ip(words[8]) != 1) return "ERROR";
    const std::string address = fixed_address ? words[8] : "0.0.0.0";

    // The settings, the options and the secrets change together, before the link restarts.
    settings_change files;
    files.set(modem_conf_path, "pppdbk_status", status);
    stage_credentials(files, user, password);
    stage_speed(files, speed);
    files.set(modem_conf_path, "localip_status", address_status);
    files.edit(
        options_path,
        [&](const std::string& copy) { return set_option_line(copy, address + ":", std::nullopt, 1) == reply_success; },
        settings_change::if_missing::create);
    files.set(modem_conf_path, "localip", address);
    files.set(modem_conf_path, "dialnumber", number);
    if (!files.commit()) return "ERROR";
    write_chat_script();
    restart_link();
    return "SUCCESS";
}

// A value of the link for the page: switches as "checked" or one blank; the password never.
// The running link's addresses only while the link is enabled.
const char* link_value(std::string_view name) {
    static std::string reply;
    const bool enabled = stored(modem_conf_path, "pppdbk_status") == "enable";
    if (name == "status") return enabled ? "checked" : " ";
    if (name == "username") return escape_quotes_html(stored(modem_conf_path, "user"));
    if (name == "password") return "";
    if (name == "baudrate") return (reply = stored(modem_conf_path, "baudrate")).c_str();
    if (name == "localip-status") return stored(modem_conf_path, "localip_status") == "enable" ? "checked" : " ";
    if (name == "localip") {
        if (stored(modem_conf_path, "localip_status") == "disable") return " ";
        return (reply = stored(modem_conf_path, "localip")).c_str();
    }
    if (name == "dialnumber") return escape_quotes_html(stored(modem_conf_path, "dialnumber"));
    if (!enabled) return "ERROR";
    if (name == "ipaddress") return (reply = stored(link_info_path, "localip")).c_str();
    if (name == "netmask") return (reply = stored(link_info_path, "netmask")).c_str();
    if (name == "dns_from_server") return (reply = stored(link_info_path, "dns")).c_str();
    return "ERROR";
}

}  // namespace

const char* pppdbk_handler(const char* const* words, int count) {
    if (count == 4 && word_is(words[0], "get")) return link_value(words[3]);
    if (count == 10 && word_is(words[0], "set")) return configure_link(words);
    return "ERROR";
}

// The older form lacks the word "conf"; the current command is run and journaled in its place.
const char* pppdbk_handler_less_130(const char* const* words, int count) {
    if (count != 9 || !word_is(words[0], "set")) return "ERROR";
    const char* const current[] = {words[0], words[1], "conf",   words[2], words[3],
                                   words[4], words[5], words[6], words[7], words[8]};
    const std::string_view reply = pppdbk_handler(current, 10);
    if (reply != reply_success) return "ERROR";
    rewrite_running_config(3, current, current, journal_mode_set);
    return "SUCCESS";
}

const char* pppdbk_sim_initstring_handler(const char* const* words, int count) {
    if (count >= 1 && word_is(words[0], "get")) return escape_quotes_html(stored(modem_conf_path, "sim_initstring"));
    if (count != 4 || !word_is(words[0], "set")) return "ERROR";
    const std::string_view initstring = operand(words[3]);
    if (!is_plain_text(initstring)) return "ERROR";
    if (set_config_value(modem_conf_path, "sim_initstring", initstring) != 1) return "ERROR";
    if (initstring.empty()) return "SUCCESS";
    if (terminate_link_pppd() == pppd_stop::signalled) scaled_sleep(1);
    run_command({"/sbin/ppp_sim_init"}, quiet_background());
    scaled_sleep(1);
    start_link_scripts();
    return "SUCCESS";
}

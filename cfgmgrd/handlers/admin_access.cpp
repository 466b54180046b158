// The administrator's settings: web session time-outs, the login password, the networks the
// administration services may be reached from (with their accept rules), the dial-out
// authentication and logo switches, and the notification mail (sender, up to three
// recipients, SMTP server and authentication, the per-event switches).
//
// The login password is stored as a salted hash; the SMTP password is kept in a 0600 file and
// never answered by a get. The SMTP server and the SMTP authentication are each stored whole
// or not at all.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/port_checks.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/network/firewall_boot_builders.h"
#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/objects.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/iptables_chains.h"
#include "common/password_hash.h"
#include "common/text_lines.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* http_timeout_path = "/var/config/httptimeout";
constexpr const char* tmp_http_timeout_path = "/var/config/tmp_httptimeout";
constexpr const char* from_email_path = "/var/config/admin_from_emailid";
constexpr const char* password_path = "/var/config/password";
constexpr const char* dialout_auth_path = "/var/config/admin_dialout_auth";
constexpr const char* logo_path = "/var/config/adminlogo";
constexpr const char* recipients_path = "/var/config/admin_emailid";
constexpr const char* email_conf_path = "/var/config/admin_email.conf";
constexpr const char* email_notify_path = "/var/config/email_notify";

constexpr std::size_t max_recipients = 3;

bool equals(const char* word, std::string_view text) { return std::string_view(word) == text; }
bool is_get(const char* const* words) { return equals(words[0], "get"); }
bool is_set(const char* const* words) { return equals(words[0], "set"); }

// The operand word of an empty field.
std::string_view field_word(const char* word) { return equals(word, "NULL") ? std::string_view() : word; }

const char* written(bool ok) { return ok ? "SUCCESS" : "ERROR"; }

// An on/off switch "key=enable" of a settings file: set with 4 words, get "checked" or empty.
const char* switch_handler(const char* path, const char* key, const char* const* words, int count) {
    if (is_set(words) && count == 4 && !printable(words[3])) return "ERROR";
    if (is_set(words) && count == 4) return written(set_config_value(path, key, words[3]) == 1);
    if (is_get(words)) {
        std::string value;
        return get_config_value(path, key, value) == 1 && value == "enable" ? "checked" : "";
    }
    return "ERROR";
}

// The first line of a one-value file, without its newline.
std::optional<std::string> first_line(const char* path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    return text->substr(0, text->find('\n'));
}

const char* value_reply(std::string value) {
    static std::string reply;
    reply = std::move(value);
    return reply.c_str();
}

// The accept rules of an administrator network for every administration port recorded: 'A'
// appends them, 'D' deletes them. The WLAN names build rules only on a model with WLAN whose
// WLAN is a subnet of its own.
void admin_network_rules(std::string_view name, char letter) {
    if (names_wlan(name) == 1 && wlan_gate_open(true) != 1) return;
    network_record network;
    if (lookup_network(name, network) != 1) return;
    for (const char* key : {"http-port", "telnet-port", "dialout-port"}) {
        std::string port;
        if (get_config_value(admin_access_ports_path, key, port) != 1) continue;
        run_iptables({std::string("-") + letter, fw_chain::ADMIN_PORTS_INPUT, "-s", network.address + "/" + network.mask, "-p",
                      "tcp", "--dport", port, "-j", fw_chain::LOGADMIN_INPUT});
    }
}

// The password field of the stored login line "admin:<password>:", or nothing for another user
// or form. The closing ':' is not part of the password.
std::optional<std::string> stored_admin_password(std::string line) {
    constexpr std::string_view head = "admin:";
    if (!line.starts_with(head)) return std::nullopt;
    if (line.back() == ':') line.pop_back();
    return line.substr(head.size());
}

// A mail address stays one recipient: the mailer joins and splits the list at ','.
bool mail_address_ok(std::string_view address) {
    return !address.empty() && address.find(',') == std::string_view::npos && printable(address);
}

// An event name of the notification keys: letters, digits and '_'.
bool event_name_ok(std::string_view name) {
    if (name.empty() || name.size() > 31) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}


}  // namespace

const char* telnet_auth_fnhandler(const char* const* words, int count) {
    return switch_handler(dialout_auth_path, "auth", words, count);
}

const char* admin_logo_fnhandler(const char* const* words, int count) {
    return switch_handler(logo_path, "logo", words, count);
}

const char* http_access_timeout_fnhandler(const char* const* words, int count) {
    if (is_set(words) && count == 4 && !decimal_in_range(words[3], 0, 99999)) return "ERROR";
    if (is_set(words) && count == 4) return written(replace_file_contents(http_timeout_path, words[3]));
    if (is_get(words) && count == 3) {
        std::optional<std::string> value = first_line(http_timeout_path);
        return value ? value_reply(*value) : "ERROR";
    }
    return "ERROR";
}

const char* http_access_tmp_timeout_fnhandler(const char* const* words, int count) {
    if (is_set(words) && count == 4 && !decimal_in_range(words[3], 0, 99999)) return "ERROR";
    if (is_set(words) && count == 4) return written(replace_file_contents(tmp_http_timeout_path, words[3]));
    return "ERROR";
}

const char* http_emailid_fnhandler(const char* const* words, int count) {
    if (is_set(words) && count == 4 && !mail_address_ok(words[3])) return "ERROR";
    if (is_set(words) && count == 4) return written(replace_file_contents(from_email_path, std::string(words[3]) + "\n"));
    if (is_get(words) && count == 3) return value_reply(first_line(from_email_path).value_or(""));
    return "ERROR";
}

const char* admin_access_network_fnhandler(const char* const* words, int count) {
    if (count != 4) return "ERROR";
    const bool set = is_set(words);
    if (!set && !equals(words[0], "del")) return "SUCCESS";
    const std::string_view name = words[3];
    if (!printable(name)) return "ERROR";
    // The rules follow the list: built when the name joins it, removed when it leaves it.
    const bool was_listed = line_present(admin_networks_path, name) == 1;
    const int listed = set ? add_line_if_absent(admin_networks_path, name) : delete_matching_lines(admin_networks_path, name);
    if (listed != 1) return "ERROR";
    // An alias network's rules belong to its interface alias.
    if (is_alias_network(name) == 1 || set == was_listed) return "SUCCESS";
    admin_network_rules(name, set ? 'A' : 'D');
    return "SUCCESS";
}

const char* admin_access_password_fnhandler(const char* const* words, int count) {
    if (!is_set(words) || count != 5) return "ERROR";
    std::optional<std::string> line = first_line(password_path);
    if (!line) return "ERROR";
    const std::string_view old_password = field_word(words[3]);
    std::optional<std::string> stored = stored_admin_password(*line);
    const bool old_matches =
        stored && (stored->empty() ? old_password.empty() : verify_password(*stored, old_password));
    if (!old_matches) return "ERROR:Invalid Old Password";
    // "NULL" is the empty password, as for the old one, so it can be changed again.
    const std::string hash = hash_password(field_word(words[4]));
    if (hash.empty()) return "ERROR";
    return written(replace_file_contents(password_path, "admin:" + hash + ":\n"));
}

const char* admin_email_fnhandler(const char* const* words, int count) {
    if (is_set(words) && count == 4) {
        if (!mail_address_ok(words[3])) return "ERROR";
        const std::size_t listed = read_lines(recipients_path).value_or(std::vector<std::string>{}).size();
        if (listed >= max_recipients) return "ERROR: More than 3 email addresses is not allowed";
        return written(add_line_if_absent(recipients_path, words[3]) == 1);
    }
    if (equals(words[0], "del") && count == 4) return written(delete_matching_lines(recipients_path, words[3]) == 1);
    return "ERROR";
}

const char* admin_smtp_fnhandler(const char* const* words, int count) {
    if (is_set(words) && count == 5 && (!printable(words[3]) || !decimal_in_range(words[4], 1, 65535))) return "ERROR";
    if (is_set(words) && count == 5)
        return written(set_config_values_together(email_conf_path, {{"host", words[3]}, {"port", words[4]}}));
    if (is_get(words) && count == 4 && (equals(words[3], "host") || equals(words[3], "port"))) {
        std::string value;
        get_config_value(email_conf_path, words[3], value);
        return value_reply(value);
    }
    return "ERROR";
}

const char* admin_smtpauth_fnhandler(const char* const* words, int count) {
    if (is_set(words) && count == 6 && (!printable(words[3]) || !printable(words[4]) || !printable(words[5]))) return "ERROR";
    if (is_set(words) && count == 6)
        return written(set_config_values_together(
            email_conf_path, {{"auth", words[3]}, {"username", field_word(words[4])}, {"password", field_word(words[5])}}));
    if (is_get(words) && count == 4) {
        std::string value;
        if (equals(words[3], "status"))
            return get_config_value(email_conf_path, "auth", value) == 1 && value == "enable" ? "checked" : "";
        if (equals(words[3], "username")) {
            get_config_value(email_conf_path, "username", value);
            return value_reply(value);
        }
        // The stored password is never sent back.
        if (equals(words[3], "password")) return "";
    }
    return "ERROR";
}


const char* admin_emailnotify_handler(const char* const* words, int count) {
    if (count != 4 || !event_name_ok(words[3])) return "ERROR";
    if (is_set(words)) return written(set_config_value(email_notify_path, words[3], "1") == 1);
    if (equals(words[0], "del")) return written(set_config_value(email_notify_path, words[3], "0") == 1);
    return "ERROR";
}

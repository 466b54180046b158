// The PPPoE client of each WAN port: its on/off switch and its settings, kept in the WAN's
// settings file, the pppd options file of the chosen connection type and the pppd secrets files.
// PPPoE and the DHCP client exclude each other on a WAN: switching PPPoE on switches the WAN's
// DHCP client off.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/journaled_call.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/handlers/wan_switch_helpers.h"
#include "common/config_file.h"
#include "common/ipv4.h"
#include "common/runner.h"
#include "common/time_scale.h"

#include <string>
#include <string_view>

namespace {

constexpr const char* process_status_path = "/var/config/process_status";
constexpr const char* pap_secrets_path = "/var/config/pap-secrets";
constexpr const char* chap_secrets_path = "/var/config/chap-secrets";
// One line in the process status file stands for the clients of both WANs, so it may go only when
// neither is switched on.
constexpr const char* client_line = "PPPOE_CLIENT";
// The one connection type that selects the demand options file; any other text selects the
// always-on file.
constexpr std::string_view on_demand = "trigger-on-demand";

// Ties the WAN word of a request to that WAN's device and files. The two constants below are the
// only instances, and the handlers pass them on by pointer or reference.
struct pppoe_wan {
    const char* word;
    const char* settings;
    const char* device;
    const char* always_options;
    const char* demand_options;
    const char* session;  // written by the PPPoE scripts while a session is up
};

constexpr pppoe_wan wan1 = {"WAN1", "/var/config/wan1_pppoe_conf", "eth0", "/var/config/wan1_normal_options",
                            "/var/config/wan1_demand_options", "/var/run/ppp-eth0.info"};
constexpr pppoe_wan wan2 = {"WAN2", "/var/config/wan2_pppoe_conf", "eth2", "/var/config/wan2_normal_options",
                            "/var/config/wan2_demand_options", "/var/run/ppp-eth2.info"};

const pppoe_wan* wan_of(std::string_view word) {
    if (word == wan1.word) return &wan1;
    if (word == wan2.word) return &wan2;
    return nullptr;
}

// Compares addresses, not contents, so the argument must be wan1 or wan2 itself; a copy of wan2
// would be answered with wan2 again.
const pppoe_wan& other_wan(const pppoe_wan& wan) { return &wan == &wan1 ? wan2 : wan1; }

bool is_verb(const char* word, std::string_view verb) { return std::string_view(word) == verb; }

// Tests for the four letters "NULL", which a request sends for a field without a value; a null
// pointer must not reach this.
bool is_null(const char* word) { return std::string_view(word) == "NULL"; }

void run_pppoe_init(const char* action, const pppoe_wan& wan) { run_command({"pppoe_init", action, wan.device}); }

// A user name or password the secrets lines can hold: no TAB (their separator), CR or LF.
bool secrets_field(std::string_view word) { return word.find_first_of("\t\r\n") == std::string_view::npos; }

// Replaces the old user's secrets lines by the new user's in both secrets files.
bool store_user_and_password(const pppoe_wan& wan, const char* options, const char* user, const char* password) {
    // The old name and password are read before anything is overwritten, because they identify the
    // secrets lines to remove.
    std::string old_user, old_password;
    get_config_value(wan.settings, "user", old_user);
    get_config_value(wan.settings, "password", old_password);
    bool ok = true;
    if (!old_user.empty()) {
        for (const char* secrets : {pap_secrets_path, chap_secrets_path}) {
            // The call stands before "&& ok" so that it runs even after an earlier failure. Each
            // step is tried, and the result is true only if all of them succeeded.
            ok = pppd_secrets_edit(secrets, old_user, old_password, std::nullopt, 2) == reply_success && ok;
        }
    }
    ok = set_option_line(options, "user", user, 0) == reply_success && ok;
    ok = set_config_value(wan.settings, "user", user) == 1 && ok;
    ok = set_config_value(wan.settings, "password", password) == 1 && ok;
    for (const char* secrets : {pap_secrets_path, chap_secrets_path}) {
        ok = pppd_secrets_edit(secrets, user, password, password, 1) == reply_success && ok;
    }
    return ok;
}

// The settings words 3 to 11 of a set, each taken when the request holds it. An error leaves
// what was written before it.
const char* store_settings(const pppoe_wan& wan, const char* const* words, int count) {
    auto has = [count](int word) { return count > word; };
    const std::string type = has(6) ? std::string(words[6]) : stored_value(wan.settings, "connection-type");
    const char* options = type == on_demand ? wan.demand_options : wan.always_options;
    if (has(3) && is_null(words[3])) return "ERROR";
    // A user without a password has nothing to store.
    if (count == 4) return "ERROR";
    if (has(4)) {
        if (is_null(words[4]) || !secrets_field(words[3]) || !secrets_field(words[4])) return "ERROR";
        if (!store_user_and_password(wan, options, words[3], words[4])) return "ERROR";
    }
    if (has(5)) {
        if (!is_null(words[5])) {
            // pppd reads the options file as words: only a number goes in.
            if (!decimal_in_range(words[5], 0, 4294967295UL)) return "ERROR";
            if (set_config_value(wan.settings, "idle", words[5]) != 1) return "ERROR";
            if (type == on_demand && set_option_line(options, "idle", words[5], 0) != reply_success) return "ERROR";
        } else if (type == on_demand) {
            return "ERROR";
        }
    }
    if (has(6) && (is_null(words[6]) || set_config_value(wan.settings, "connection-type", words[6]) != 1)) {
        return "ERROR";
    }
    if (has(7) && (is_null(words[7]) || set_config_value(wan.settings, "dynamic_or_static", words[7]) != 1)) {
        return "ERROR";
    }
    if (has(8)) {
        const bool none = is_null(words[8]);
        if (none && std::string_view(words[7]) == "static") return "ERROR";
        if (!none && valid_host_ip(words[8]) != 1) return "ERROR";
        const std::string address_line = none ? "0.0.0.0:" : std::string(words[8]) + ":";
        if (set_config_value(wan.settings, "ipaddress", none ? " " : words[8]) != 1 ||
            set_option_line(options, address_line, std::nullopt, 1) != reply_success) {
            return "ERROR";
        }
    }
    if (has(9)) {
        const bool none = is_null(words[9]);
        if (!none && !dotted_quad(words[9])) return "ERROR";
        if (set_config_value(wan.settings, "netmask", none ? " " : words[9]) != 1 ||
            set_option_line(options, "netmask", none ? "0.0.0.0" : words[9], 0) != reply_success) {
            return "ERROR";
        }
    }
    if (has(10)) {
        const bool on = !is_null(words[10]);
        if (set_config_value(wan.settings, "usepeerdns", on ? "enable" : "disable") != 1) return "ERROR";
        // Nothing to replace (already as wanted) is not a failure.
        if (on) {
            replace_lines_containing(options, "#usepeerdns", "usepeerdns");
        } else {
            replace_lines_containing(options, "usepeerdns", "#usepeerdns");
        }
    }
    if (has(11) && !is_null(words[11])) {
        if (!decimal_in_range(words[11], 128, 1492)) return "ERROR";
        if (set_config_value(wan.settings, "mtu", words[11]) != 1 ||
            set_option_line(options, "mtu", words[11], 0) != reply_success) {
            return "ERROR";
        }
    }
    return nullptr;
}

// A value read for a get; the reply buffer lives until the next get.
const char* settings_value(const char* path, std::string_view key) {
    static std::string reply;
    // Clearing first keeps the previous reply from showing through when the read leaves the string
    // untouched.
    reply.clear();
    get_config_value(path, key, reply);
    return reply.c_str();
}

// Address and mask are shown only for a static WAN. A dynamic one answers a blank, and a mode that
// is neither of the two, such as one not yet stored, answers "ERROR".
const char* static_only(const pppoe_wan& wan, std::string_view key) {
    const std::string mode = stored_value(wan.settings, "dynamic_or_static");
    if (mode == "dynamic") return " ";
    if (mode == "static") return settings_value(wan.settings, key);
    return "ERROR";
}

}  // namespace

const char* pppoe_status(const char* const* words, int count) {
    if (is_verb(words[0], "get")) {
        if (count < 4 || std::string_view(words[3]) != "status") return "ERROR";
        const pppoe_wan* wan = wan_of(words[2]);
        return checked_or_blank(wan != nullptr && stored_value(wan->settings, "pppoe_status") == "enable");
    }
    if (!is_verb(words[0], "set") || count != 4) return "ERROR";
    const pppoe_wan* wan = wan_of(words[2]);
    if (wan == nullptr) return "ERROR";
    const std::string_view state(words[3]);
    const std::string current = stored_value(wan->settings, "pppoe_status");
    if (state.empty() || (!current.empty() && current[0] == state[0])) return "SUCCESS";
    // The switch and the process line change together, before the client starts or stops. The
    // line stays while the other WAN's client is on.
    const bool other_on = stored_value(other_wan(*wan).settings, "pppoe_status") == "enable";
    const process_line_change line = state == "enable"                  ? process_line_change::add
                                     : state == "disable" && !other_on ? process_line_change::remove
                                                                       : process_line_change::none;
    if (!store_client_switch(wan->settings, "pppoe_status", state, process_status_path, client_line, line)) return "ERROR";
    if (state == "enable") {
        run_command({"/bin/ifconfig", wan->device, "0.0.0.0"}, quiet());
        call_and_journal(std::string("set dhcpclient_status ") + wan->word + " disable", dhcpclient_status, 3);
        scaled_sleep(2);
    } else if (state == "disable") {
        run_pppoe_init("stop", *wan);
    }
    return "SUCCESS";
}

const char* pppoe_handler(const char* const* words, int count) {
    if (is_verb(words[0], "set")) {
        const pppoe_wan* wan = count > 2 ? wan_of(words[2]) : nullptr;
        if (wan == nullptr) return "ERROR";
        // A refusal returns before the stop and start below, so neither is run for settings that
        // were not all accepted.
        if (const char* refusal = store_settings(*wan, words, count)) return refusal;
        // The client is stopped and started again so that it comes up with the options just
        // written.
        run_pppoe_init("stop", *wan);
        run_pppoe_init("start", *wan);
        return "SUCCESS";
    }
    if (!is_verb(words[0], "get") || count != 4) return "ERROR";
    const pppoe_wan* wan = wan_of(words[2]);
    if (wan == nullptr) return "ERROR";
    const std::string_view item(words[3]);
    if (item == "username") return settings_value(wan->settings, "user");
    if (item == "password") return "";  // a stored password is never sent back
    if (item == "idle-time") return settings_value(wan->settings, "idle");
    if (item == "connection-type") return settings_value(wan->settings, "connection-type");
    // The mode is answered as a checkbox: "checked" for dynamic and blank for anything else.
    if (item == "dyn_or_static") return checked_or_blank(stored_value(wan->settings, "dynamic_or_static") == "dynamic");
    if (item == "ipaddress") return static_only(*wan, "ipaddress");
    if (item == "netmask") return static_only(*wan, "netmask");
    if (item == "dns") return checked_or_blank(stored_value(wan->settings, "usepeerdns") == "enable");
    if (item == "mtu") return settings_value(wan->settings, "mtu");
    const bool session_item = item == "localip" || item == "mask_from_server" || item == "dns_from_server";
    // Unknown items are refused before the switch is looked at, so the three reads below need no
    // further check.
    if (!session_item) return "ERROR";
    // The session file tells only while the client is on.
    if (stored_value(wan->settings, "pppoe_status") != "enable") return "ERROR";
    if (item == "localip") return settings_value(wan->session, "localip");
    // The item names differ from the session file's keys: "mask_from_server" is stored as
    // "netmask" and "dns_from_server" as "dns".
    if (item == "mask_from_server") return settings_value(wan->session, "netmask");
    return settings_value(wan->session, "dns");
}

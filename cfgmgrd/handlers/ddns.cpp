// Dynamic DNS: one settings file per WAN, the client's switch per WAN, the appliance's own
// outgoing firewall rule for the DDNS and check-IP server ports, forced updates and the state of
// the last update. Word 2 of every request is the WAN.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/startup.h"
#include "common/config_file.h"
#include "common/iptables_chains.h"
#include "common/runner.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* wan1_settings_path = "/var/config/ddns_config_wan1";
constexpr const char* wan2_settings_path = "/var/config/ddns_config_wan2";
constexpr const char* process_status_path = "/var/config/process_status";
constexpr const char* update_state_path = "/var/run/ddns_ip";
constexpr const char* networks_path = "/var/run/networks";
constexpr const char* client_line = "DDNS_CLIENT";
constexpr const char* check_line = "DDNS_CHECK";

// The paths that belong to one WAN, so handlers pick a row once and need no further WAN tests. The
// other WAN's settings are there for ddns_status, which must know whether the client is still on
// elsewhere.
struct wan_files {
    int number;  // 1 or 2
    const char* settings;
    const char* other_settings;
    const char* internet_state;
};

constexpr wan_files wan1_files = {1, wan1_settings_path, wan2_settings_path, "/proc/internet_stat_wan1"};
constexpr wan_files wan2_files = {2, wan2_settings_path, wan1_settings_path, "/proc/internet_stat_wan2"};

const wan_files* wan_of(const char* word) {
    std::string_view wan(word);
    if (wan == "WAN1") return &wan1_files;
    if (wan == "WAN2") return &wan2_files;
    return nullptr;
}

// The result code of the read is dropped, so callers cannot tell a failed lookup from a stored
// value and simply compare the text they get.
std::string stored(const char* path, std::string_view key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

// Looks at the first letter only, so "enable" reads as checked, while "disable" and an empty value
// give the empty reply.
const char* checked_if_enabled(const std::string& value) { return value.starts_with('e') ? "checked" : ""; }

bool is_verb(const char* word, std::string_view verb) { return std::string_view(word) == verb; }

run_options quiet() {
    run_options options;
    options.discard_output = true;
    return options;
}

// Opens ("-A") or closes ("-D") the appliance's outgoing TCP port.
void port_rule(const char* action, const std::string& port) {
    // With no port recorded there is no rule to name, and iptables would be handed an empty
    // --dport argument. This lets callers pass an old port that was never set.
    if (port.empty()) return;
    run_command({iptables_program, action, fw_chain::ALLOW_PORTS_S_OUTPUT, "-p", "tcp", "--dport", port, "-j",
                 fw_chain::LOGACCEPT_OUTPUT},
                quiet());
}

// A settings value for reading: switches read as "checked" or empty; the password is never
// answered.
const char* settings_reply(const char* path, std::string_view key, std::initializer_list<std::string_view> switches) {
    // Static because the request loop copies the answer after the handler has returned; the next
    // read overwrites it.
    static std::string reply;
    reply = key == "ddns-password" ? "" : stored(path, key);
    for (std::string_view name : switches) {
        if (key == name) return checked_if_enabled(reply);
    }
    return reply.c_str();
}

// The start of the settings entries: word 2's WAN for a set; answer is left null then, and
// otherwise holds the reply ("ERROR", or for a read the value of key word 4).
const wan_files* settings_request(const char* const* words, int count,
                                  std::initializer_list<std::string_view> switches, const char*& answer) {
    // The count is tested first because word 2 may not exist in a short request. When answer stays
    // null the returned WAN is non-null, so callers test only answer, which they must set to null
    // beforehand.
    const wan_files* wan = count < 4 ? nullptr : wan_of(words[2]);
    if (wan == nullptr) {
        answer = "ERROR";
    } else if (!is_verb(words[0], "set")) {
        answer = count < 5 ? "ERROR" : settings_reply(wan->settings, words[4], switches);
    }
    return wan;
}

// The second word of the first networks row that begins with the WAN's interface name; empty
// when there is none.
bool wan_address(int wan, std::string& address) {
    std::ifstream in(networks_path);
    if (!in) return false;
    // The trailing space ends the name, so a longer name that merely starts the same does not
    // match. A row "WAN1Interface a b" is cut to "a b" and yields "a".
    const std::string prefix = "WAN" + std::to_string(wan) + "Interface ";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(prefix)) continue;
        std::istringstream words(line.substr(prefix.size()));
        words >> address;
        break;
    }
    // False means only that the file could not be opened; without a matching row the caller's
    // address is left as it was.
    return true;
}

}  // namespace

const char* ddns_failover(const char* const* words, int count) {
    if (count < 3 || wan_of(words[2]) == nullptr) return "ERROR";
    // The setting is shared: whichever valid WAN is named, it is read from and written to the WAN1
    // file, which is also where ddns_force_update looks it up.
    if (is_verb(words[0], "get")) return checked_if_enabled(stored(wan1_settings_path, "ddns_failover"));
    if (!is_verb(words[0], "set") || count != 4) return "ERROR";
    return set_config_value(wan1_settings_path, "ddns_failover", words[3]) == 1 ? "SUCCESS" : "ERROR";
}

const char* ddns_status(const char* const* words, int count) {
    if (count < 4) return "ERROR";
    const wan_files* wan = wan_of(words[2]);
    if (wan == nullptr) return "ERROR";
    // The command language fixes word 3 to the key "ddns-status".
    const std::string other_status = stored(wan->other_settings, "ddns-status");
    const std::string status = stored(wan->settings, "ddns-status");
    if (is_verb(words[0], "get")) return checked_if_enabled(status);
    if (!is_verb(words[0], "set") || count < 5) return "ERROR";
    const std::string_view state(words[4]);
    if (state == status) return "SUCCESS";
    if (!is_enable_disable(state) || state.empty()) return "ERROR";
    const bool enable = state[0] == 'e';
    // The process lines stay while the client is on for the other WAN of a two-WAN model.
    const bool keep_lines = !enable && main_model_info.wan_ports == 2 && other_status.starts_with('e');
    // The switch and the process lines change together, before the client starts or stops.
    settings_change files;
    if (!keep_lines) {
        files.edit(
            process_status_path,
            [&](const std::string& copy) {
                const auto edit = enable ? add_line_if_absent : delete_matching_lines;
                return edit(copy, client_line) == 1 && edit(copy, check_line) == 1;
            },
            settings_change::if_missing::fail);
    }
    files.set(wan->settings, "ddns-status", enable ? "enable" : "disable");
    if (!files.commit()) return "ERROR";
    run_command({"ddns_init", enable ? "start" : "stop", words[2]}, quiet());
    return "SUCCESS";
}

const char* ddns_general(const char* const* words, int count) {
    const char* answer = nullptr;
    const wan_files* wan = settings_request(words, count, {"ddns-custom", "ddns-wildcard"}, answer);
    if (answer != nullptr) return answer;
    // Words 4 to 11: server, port, user name, password, domain, interval, wildcard, custom.
    if (count < 12) return "ERROR";
    const std::string status = stored(wan->settings, "ddns-status");
    const std::string old_port = stored(wan->settings, "ddns-server-port");
    // The eight keys are stored together before any rule changes: a failure changes nothing.
    const char* keys[] = {"ddns-server", "ddns-server-port", "ddns-username", "ddns-password",
                          "ddns-domain", "ddns-update-interval", "ddns-wildcard", "ddns-custom"};
    settings_change change;
    for (int i = 0; i < 8; ++i) change.set(wan->settings, keys[i], words[4 + i]);
    if (!change.commit()) return "ERROR";
    if (!(status == words[4] && old_port == words[5])) {
        port_rule("-D", old_port);
        if (status == "enable") port_rule("-A", words[5]);
    }
    if (status == "enable") {
        const char* const update[] = {"set", "ddns-client", words[2], "update"};
        ddns_force_update(update, 4);
    }
    return "SUCCESS";
}

const char* ddns_checkip(const char* const* words, int count) {
    const char* answer = nullptr;
    const wan_files* wan = settings_request(words, count, {"checkip-status"}, answer);
    if (answer != nullptr) return answer;
    // Words 4 to 6: status, server, port.
    if (count < 7) return "ERROR";
    const std::string_view state(words[4]);
    const std::string_view port(words[6]);
    const std::string ddns_state = stored(wan->settings, "ddns-status");
    const std::string old_port = stored(wan->settings, "checkip-port");
    const std::string old_state = stored(wan->settings, "checkip-status");
    const bool swap = state != old_state || port != old_port;
    // The three keys are stored together before any rule changes: a failure changes nothing.
    settings_change change;
    change.set(wan->settings, "checkip-status", state);
    change.set(wan->settings, "checkip-server", words[5]);
    change.set(wan->settings, "checkip-port", port);
    if (!change.commit()) return "ERROR";
    if (state.starts_with('d') && ddns_state.starts_with('d')) port_rule("-D", old_port);
    if (port != old_port) port_rule("-D", old_port);
    if (state.starts_with('e') && ddns_state.starts_with('e') && swap) port_rule("-A", std::string(port));
    return "SUCCESS";
}

// A set starts an update; every other verb reports the state of the last one. Both begin with the
// same lookup, keyed "WAN1Status" for WAN1: the set uses it to refuse a second run, the report to
// build its reply.
const char* ddns_force_update(const char* const* words, int count) {
    if (count < 3) return "ERROR";
    const wan_files* wan = wan_of(words[2]);
    if (wan == nullptr) return "ERROR";
    const std::string state_key = "WAN" + std::to_string(wan->number) + "Status";
    std::string state;
    const bool have_state = get_config_value(update_state_path, state_key, state) == 1;
    if (is_verb(words[0], "set")) {
        if (state.starts_with("Processing")) return "ERROR:DDNS is already Running";
        std::ifstream internet(wan->internet_state);
        if (!internet) return "ERROR";
        long internet_state = 0;
        // Text that is not a number leaves 0, which takes the ordinary update path below.
        internet >> internet_state;
        if (internet_state == 1) {
            // In this state the update itself is not started: ddns_check runs if failover is
            // exactly "enable", and otherwise the request fails.
            if (stored(wan1_settings_path, "ddns_failover") != "enable") return "Failed";
            run_command({"/bin/ddns_check"}, quiet());
            return "SUCCESS";
        }
        std::string address;
        if (!wan_address(wan->number, address)) return "ERROR";
        run_options background = quiet();
        background.background = true;
        // The command's result is not looked at, so SUCCESS says nothing about the outcome of the
        // update; a later get reads that from the state file.
        run_command({"ddns", "--force", "--wan" + std::to_string(wan->number), address}, background);
        return "SUCCESS";
    }
    static std::string reply;
    if (!have_state) return "DDNS is not Running";
    reply = state;
    std::string address;
    // "Success" may stand anywhere in the state. The address is appended with no separator, so a
    // state ending in "Success" runs straight into it.
    if (reply.find("Success") != std::string::npos &&
        get_config_value(update_state_path, "WAN" + std::to_string(wan->number) + "Interface", address) == 1) {
        reply += address;
    }
    return reply.c_str();
}

const char* ddns_force_update_onboot(const char* const* words, int count) {
    if (count < 3) return "ERROR";
    // Any WAN word but WAN1 selects WAN2.
    const char* path = std::string_view(words[2]) == "WAN1" ? wan1_settings_path : wan2_settings_path;
    if (is_verb(words[0], "get")) return checked_if_enabled(stored(path, "force-update-onboot"));
    // The value is word 4 here, not word 3 as in ddns_failover, hence exactly five words. Only the
    // switch is stored; no update is started.
    if (!is_verb(words[0], "set") || count != 5) return "ERROR";
    return set_config_value(path, "force-update-onboot", words[4]) == 1 ? "SUCCESS" : "ERROR";
}

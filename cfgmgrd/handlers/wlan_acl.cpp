// The WLAN's MAC access control: the policy (off, allow the listed stations, reject them) and
// the station list, kept as "name MAC" lines in the typed settings file's station block and
// handed to the driver as one AccessControlList value. Station edits wait for the next run of
// the WLAN script ("apply-acllist" or any policy change).
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/wlan_settings.h"
#include "common/file_replace.h"
#include "common/text_lines.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int max_acl_lines = 20;
constexpr const char* duplicate_station_reply = "ERROR:Device Name or MAC Address is already present";
constexpr const char* list_full_reply = "ERROR:Maximum Allowed Access Control List is 20";

enum class acl_result { refused, done, full, failed };

bool is_acl_action_line(std::string_view line) { return line.starts_with("aclaction="); }

bool names_station(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ';
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A station's name and MAC become one "name MAC" line, and the MAC one item of a ';'-separated,
// quoted driver value.
bool acceptable_station(std::string_view name, std::string_view mac) {
    return name != "NULL" && mac != "NULL" && name.find_first_of("\r\n") == std::string_view::npos &&
           mac.find_first_of("\r\n;\"") == std::string_view::npos;
}

// Adds a station before the block's end line, or deletes the station of the name, working on the
// lines after the aclaction line. Refused when an add meets the name or the MAC already listed;
// full when 20 lines after the aclaction line were passed before the end; failed when the file
// cannot be read or written, or an add finds no block to add to.
acl_result add_or_delete_station(bool add, std::string_view name, std::string_view mac) {
    auto lines = read_lines(wifi_typed_config_path);
    if (!lines) return acl_result::failed;
    std::vector<std::string> kept;
    bool after_action = false;
    bool inserted = false;
    int counted = 0;
    for (const std::string& line : *lines) {
        if (!after_action) {
            kept.push_back(line);
            after_action = is_acl_action_line(line);
            continue;
        }
        if (names_station(line, name)) {
            if (add) return acl_result::refused;
            continue;
        }
        if (line.find(mac) == std::string::npos) {
            if (counted == max_acl_lines) return acl_result::full;
            if (add && line.starts_with(acl_block_end)) {
                kept.push_back(std::string(name) + " " + std::string(mac));
                inserted = true;
            }
        } else if (add) {
            return acl_result::refused;
        }
        kept.push_back(line);
        ++counted;
    }
    if (add && !inserted) return acl_result::failed;
    return replace_file_contents(wifi_typed_config_path, joined(kept)) ? acl_result::done : acl_result::failed;
}

// Renames the station of the old name to the new name and MAC. Refused when another station
// already has the new name or MAC; an old name that is not listed changes nothing.
bool edit_station(std::string_view old_name, std::string_view old_mac, std::string_view new_name,
                  std::string_view new_mac) {
    auto lines = read_lines(wifi_typed_config_path);
    if (!lines) return false;
    bool after_action = false;
    for (const std::string& line : *lines) {
        if (!after_action) {
            after_action = is_acl_action_line(line);
            continue;
        }
        const bool edited_entry = names_station(line, old_name) || line.find(old_mac) != std::string::npos;
        if (!edited_entry && (names_station(line, new_name) || line.find(new_mac) != std::string::npos)) return false;
    }
    after_action = false;
    for (std::string& line : *lines) {
        if (after_action && names_station(line, old_name)) line = std::string(new_name) + " " + std::string(new_mac);
        after_action = after_action || is_acl_action_line(line);
    }
    return replace_file_contents(wifi_typed_config_path, joined(*lines));
}

// The listed MACs as the driver takes them: quoted, joined by ';'.
bool sync_access_control_list() {
    auto lines = read_lines(wifi_typed_config_path);
    if (!lines) return false;
    std::string macs;
    bool in_block = false;
    for (const std::string& line : *lines) {
        if (!in_block) {
            in_block = line.starts_with(acl_block_start);
            continue;
        }
        if (line.starts_with(acl_block_end)) break;
        const std::vector<std::string> words = split_words(line);
        if (words.size() < 2) continue;
        if (!macs.empty()) macs += ';';
        macs += words[1];
    }
    return store_driver_value("AccessControlList", "\"" + macs + "\"");
}

bool policy_active() {
    const std::string policy = wlan_value(wifi_ap_config_path, "AccessPolicy");
    return policy == "1" || policy == "2";
}

const char* set_policy(const char* const* words, int count) {
    if (count != 5) return "ERROR";
    const std::string_view state(words[3]);
    const std::string_view action(words[4]);
    if ((state != "enable" && state != "disable") || (action != "Allow" && action != "Reject")) return "ERROR";
    const bool stored = state == "enable"
                            ? store_typed_value("aclstatus", "enable") && store_typed_value("aclaction", action) &&
                                  store_driver_value("AccessPolicy", action == "Allow" ? "1" : "2")
                            : store_typed_value("aclstatus", "disable") && store_driver_value("AccessPolicy", "0") &&
                                  store_typed_value("aclaction", action);
    if (!stored) return "ERROR";
    apply_wlan_settings();
    return "SUCCESS";
}

const char* edit_station_list(std::string_view verb, const char* const* words, int count) {
    if (verb == "edit") {
        if (count != 7 || !acceptable_station(words[3], words[4]) || !acceptable_station(words[5], words[6])) return "ERROR";
        if (!edit_station(words[3], words[4], words[5], words[6])) return duplicate_station_reply;
        return sync_access_control_list() ? "SUCCESS" : "ERROR";
    }
    if (count != 5 || !acceptable_station(words[3], words[4])) return "ERROR";
    if (verb == "set") {
        switch (add_or_delete_station(true, words[3], words[4])) {
            case acl_result::done: break;
            case acl_result::full: return list_full_reply;
            case acl_result::refused: return duplicate_station_reply;
            case acl_result::failed: return "ERROR";
        }
    } else if (add_or_delete_station(false, words[3], words[4]) != acl_result::done) {
        return "ERROR";
    }
    return sync_access_control_list() ? "SUCCESS" : "ERROR";
}

}  // namespace

const char* wifi_ap_acl(const char* const* words, int count) {
    const std::string_view verb(words[0]);
    if (verb == "get") {
        if (count != 4) return "ERROR";
        const std::string_view key(words[3]);
        if (key == "aclstatus") return policy_active() ? "checked" : "";
        if (key != "aclaction") return "";
        static std::string reply;
        reply = wlan_value(wifi_typed_config_path, "aclaction");
        return reply.c_str();
    }
    if (count < 3) return "ERROR";
    const std::string_view group(words[2]);
    if (group == "acl-list" && (verb == "set" || verb == "del" || verb == "edit")) return edit_station_list(verb, words, count);
    if (verb != "set") return "ERROR";
    if (group == "acl-config") return set_policy(words, count);
    if (group == "apply-acllist") {
        if (policy_active()) apply_wlan_settings();
        return "SUCCESS";
    }
    return "ERROR";
}

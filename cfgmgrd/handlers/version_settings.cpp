// Small settings the web pages read and write: the firmware version, the CSS text that shows or
// hides the WAN2 and dial-backup sections, the redundancy switch and the dial-backup modem's
// line speed.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/startup.h"
#include "common/config_file.h"
#include "common/model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* version_path = "/var/config/version";
constexpr std::string_view version_label = "Version :";
constexpr std::size_t version_max_length = 15;

constexpr const char* shown_css = "visibility:visible; left:0; top:0; position:relative; z-index:0";
constexpr const char* hidden_css = "visibility:hidden; left:0; top:0; position:absolute; z-index:-1";

constexpr const char* duplicates_path = "/var/config/duplicates";
constexpr const char* pppdbk_conf_path = "/var/config/pppdbk_conf";
constexpr const char* pppdbk_options_path = "/var/config/options-pppdbk";

// The boot-loader models whose dial-backup modem speed is set here.
constexpr std::array<std::string_view, 4> baud_models = {"QX474-J", "QX474-J-JQ", "QX474-L", "QX474-L-JQ"};

bool verb_is(const char* const* words, int count, std::string_view verb) {
    return count > 0 && verb == words[0];
}

// A line speed: decimal digits only, so that nothing but a speed lands in pppd's options.
bool is_line_speed(std::string_view word) {
    return !word.empty() && word.size() <= 7 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The word after "Version :" and one more character, at most 15 characters.
const char* get_version_handler(const char* const* words, int count) {
    static char version[version_max_length + 1];
    version[0] = '\0';
    if (!verb_is(words, count, "get")) return version;
    std::ifstream in(version_path);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(version_label)) continue;
        std::string_view rest = std::string_view(line).substr(std::min(line.size(), version_label.size() + 1));
        std::size_t begin = rest.find_first_not_of(" \t\r\n\v\f");
        if (begin == std::string_view::npos) break;
        rest.remove_prefix(begin);
        std::string_view word = rest.substr(0, std::min(rest.find_first_of(" \t\r\n\v\f"), version_max_length));
        std::memcpy(version, word.data(), word.size());
        version[word.size()] = '\0';
        break;
    }
    return version;
}

// Reloads the model record on every call, so a changed model number shows at once.
const char* wan2_visibility_status(const char* const* words, int count) {
    init_model_info(main_model_info);
    if (!verb_is(words, count, "get")) return "";
    const bool two_wans = main_model_info.wan_ports == 2;
    if (count == 4 && std::string_view(words[3]) == "ppp_dbk") return two_wans ? hidden_css : shown_css;
    return two_wans ? shown_css : hidden_css;
}

const char* redundancy(const char* const* words, int count) {
    if (verb_is(words, count, "set") && count >= 4) {
        const std::string_view state = words[3];
        if (state == "enable") {
            set_config_value(duplicates_path, "redundancy", "1");
        } else if (state == "disable") {
            set_config_value(duplicates_path, "redundancy", "0");
        }
    }
    return "SUCCESS";
}

// On the boot-loader models that name their dial-backup modem, stores the speed and puts it in
// place of the old speed in the dial-backup pppd options.
const char* baud_set_handler(const char* const* words, int count) {
    if (!verb_is(words, count, "set")) return "SUCCESS";
    if (count < 4) return "ERROR";
    char model[64];
    get_bootloader_model(model);
    if (std::find(baud_models.begin(), baud_models.end(), std::string_view(model)) == baud_models.end()) {
        return "SUCCESS";
    }
    const std::string_view speed = words[3];
    if (!is_line_speed(speed)) return "ERROR";
    std::string old_speed;
    get_config_value(pppdbk_conf_path, "baudrate", old_speed);
    set_config_value(pppdbk_conf_path, "baudrate", speed);
    if (!old_speed.empty()) replace_lines_containing(pppdbk_options_path, old_speed, speed);
    return "SUCCESS";
}

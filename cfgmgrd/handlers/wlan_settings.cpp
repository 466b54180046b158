#include "cfgmgrd/handlers/wlan_settings.h"

#include "cfgmgrd/handlers/quiet_commands.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/text_lines.h"
#include "common/time_scale.h"

#include <sys/stat.h>

namespace {

constexpr const char* wlan_script_program = "/sbin/setting_wlan_parameters";

// A file first shipped readable still becomes private once a value is stored in it.
bool kept_private(const char* path, bool stored) {
    if (stored) chmod(path, 0600);
    return stored;
}

// The '=' must follow the key directly, so Key1 does not match "Key10=x"; the size test keeps the
// index inside the line.
bool is_key_line(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=';
}

}  // namespace

std::string wlan_value(const char* path, std::string_view key, std::string_view fallback) {
    std::string value(fallback);
    get_config_value(path, key, value);
    return value;
}

bool store_driver_value(std::string_view key, std::string_view value) {
    return kept_private(wifi_ap_config_path, set_config_value(wifi_ap_config_path, key, value) == 1);
}

bool store_typed_value(std::string_view key, std::string_view value) {
    auto lines = read_lines(wifi_typed_config_path);
    std::size_t block = 0;
    bool has_key = false;
    bool has_block = false;
    // A new key goes before the policy line, so only the station block follows that line.
    bool before_policy = true;
    for (const std::string& line : lines.value_or(std::vector<std::string>{})) {
        if (is_key_line(line, key)) has_key = true;
        if (!has_block && line.starts_with(acl_block_start)) has_block = true;
        if (line.starts_with("aclaction=")) before_policy = false;
        if (!has_block && before_policy) ++block;
    }
    if (has_key || !has_block) {
        return kept_private(wifi_typed_config_path, set_config_value(wifi_typed_config_path, key, value) == 1);
    }
    if (key.find_first_of("=\r\n") != std::string_view::npos || value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(block), std::string(key) + "=" + std::string(value));
    std::string text;
    for (const std::string& line : *lines) text += line + "\n";
    return kept_private(wifi_typed_config_path, replace_file_contents(wifi_typed_config_path, text));
}

void apply_wlan_settings() {
    run_command({wlan_script_program}, quiet_background());
    scaled_sleep(4);
}

std::string escape_shell_chars(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (std::string_view("&`()|\\;'<>$ ").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// PPP trace switch: "<verb> ppptrace <target> <state>" turns pppd's "debug" option on or off in
// every options file of one PPP service and records the choice as the key "debug" in that
// service's settings files. The verb is not examined; "enable" enables, any other state word
// disables. The outcome of the file edits does not change the reply.
#include "cfgmgrd/handlers.h"
#include "common/config_file.h"

#include <span>
#include <string_view>

namespace {

struct ppp_trace_target {
    std::string_view name;
    std::span<const char* const> options_files;
    std::span<const char* const> settings_files;
};

constexpr const char* pppoe_options[] = {
    "/var/config/wan1_normal_options", "/var/config/wan1_demand_options",
    "/var/config/wan2_normal_options", "/var/config/wan2_demand_options"};
constexpr const char* pppoe_settings[] = {"/var/config/wan1_pppoe_conf", "/var/config/wan2_pppoe_conf"};
constexpr const char* pppdbk_options[] = {"/var/config/options-pppdbk"};
constexpr const char* pppdbk_settings[] = {"/var/config/modem_conf"};
constexpr const char* pptp_options[] = {"/var/config/options.pptpd"};
constexpr const char* pptp_settings[] = {"/var/config/pptp_config"};

constexpr ppp_trace_target ppp_trace_targets[] = {
    {"pppoe", pppoe_options, pppoe_settings},
    {"pppdbk", pppdbk_options, pppdbk_settings},
    {"pptp", pptp_options, pptp_settings},
};

const ppp_trace_target* find_ppp_trace_target(std::string_view name) {
    for (const ppp_trace_target& target : ppp_trace_targets) {
        if (target.name == name) return &target;
    }
    return nullptr;
}

}  // namespace

const char* ppptrace(const char* const* words, int count) {
    if (count != 4) return "ERROR";
    const ppp_trace_target* target = find_ppp_trace_target(words[2]);
    if (target == nullptr) return "ERROR";
    const bool enable = std::string_view(words[3]) == "enable";
    for (const char* path : target->options_files) {
        // Disabling comments out every line that mentions the option, "#debug" lines included.
        if (enable) {
            replace_lines_containing(path, "#debug", "debug");
        } else {
            replace_lines_containing(path, "debug", "#debug");
        }
    }
    for (const char* path : target->settings_files) {
        set_config_value(path, "debug", enable ? "enable" : "disable");
    }
    return "SUCCESS";
}

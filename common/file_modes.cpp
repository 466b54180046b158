#include "common/file_modes.h"

namespace {

// Names of the secret-bearing files; a path names one when it is the name or ends in '/' + name.
constexpr std::string_view secret_names[] = {
    "pap-secrets",      "chap-secrets",     "chap-secrets.pptp", "wan1_pppoe_conf",
    "wan2_pppoe_conf",  "modem_conf",       "admin_email.conf",  "http_server_conf_1",
    "ddns_config_wan1", "ddns_config_wan2", "wifi_ap_config",    "wifi_ot_acl_config",
    "lb_conf",          "password",         "user-sms",          "buildrun",
    "buildrun_tmp",     "radiusclient/servers", "ipsec.secrets", "ipsec.conf",
};

}  // namespace

bool is_secret_file(std::string_view path) {
    for (std::string_view name : secret_names) {
        if (path == name) return true;
        if (path.size() > name.size() && path.ends_with(name) &&
            path[path.size() - name.size() - 1] == '/')
            return true;
    }
    return false;
}

mode_t file_creation_mode(std::string_view path) { return is_secret_file(path) ? 0600 : 0644; }

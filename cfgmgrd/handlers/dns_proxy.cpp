// The DNS proxy switch of the LAN and of the WLAN. Switching it rewrites the DHCP server's
// name-server option (a zone whose proxy is on names its own address), refreshes the PPTP
// server's name server and restarts the DHCP server.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/dhcp_server.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/startup.h"
#include "common/config_file.h"
#include "common/runner.h"
#include "common/time_scale.h"

#include <string_view>

namespace {

constexpr const char* dns_proxy_config_path = "/var/config/dns_proxy_config";
constexpr const char* pptp_options_path = "/var/config/options.pptpd";

}  // namespace

const char* dnsproxy_status(const char* const* words, int count) {
    const char* zone = std::string_view(words[1]) == "dns-proxy_wlan" ? "WLAN" : "LAN";
    const std::string_view verb(words[0]);
    if (verb == "get") {
        if (count != 3) return "ERROR";
        return line_present(dns_proxy_config_path, zone) == 1 ? "checked" : "";
    }
    if (verb != "set" || count != 4 || is_enable_disable(words[3]) != 1) return "ERROR";
    const bool enable = words[3][0] != 'd';
    const int listed = enable ? add_line_if_absent(dns_proxy_config_path, zone)
                              : delete_matching_lines(dns_proxy_config_path, zone);
    if (listed != 1) return "ERROR";
    if (update_option_line(pptp_options_path, "ms-dns", "", ' ', option_line_delete, "") != 1) return "ERROR";
    run_command({"/bin/dns_init", enable ? "start" : "stop", zone});
    if (update_dhcpd_dns_option(1, "dhcp") != 1) return "ERROR";
    if (main_model_info.wlan == 1 && update_dhcpd_dns_option(1, "dhcp_wlan") != 1) return "ERROR";
    run_command({"/sbin/pptp_server_init", "upd_dns"}, quiet());
    run_command({"killall", "-9", "dhcpd"}, quiet());
    start_dhcp_server();
    scaled_sleep(1);
    return "SUCCESS";
}

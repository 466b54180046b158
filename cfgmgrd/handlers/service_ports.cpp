// The ports of the administration services: telnet and the modem dial-out relay (inetd's
// service lines), the web server (boa.conf), with the dial-out flow control and the target of
// the web server's HTTP redirect. Every port change goes through the port checks first; the
// ports in use are recorded in admin_access_ports, where the administration rule builders
// read them.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/port_checks.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/network/firewall_boot_builders.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/text_lines.h"
#include "common/time_scale.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* modem_conf_path = "/var/config/modem_conf";
constexpr const char* ip_redirect_path = "/var/run/ip-redirect";

constexpr const char* admin_port_conflict = "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)";
constexpr const char* send_api_conflict = "ERROR:Port already in use by Send API";
constexpr const char* flow_control_values = "ERROR: Possible values are <rts-cts/none> ";

bool equals(const char* word, std::string_view text) { return std::string_view(word) == text; }

// A TCP port as the services' files take it: a decimal number 1-65535 without sign or blanks.
bool valid_port(std::string_view port) { return decimal_in_range(port, 1, 65535); }

// What the two port checks decide for a port change.
enum class port_verdict { free, unchanged, refused };

port_verdict check_port(std::string_view port, const char* const* words, int count, const char*& refusal) {
    switch (port_used_by_admin_access(port, words, count)) {
    case 0: refusal = admin_port_conflict; return port_verdict::refused;
    case -2: return port_verdict::unchanged;
    default: break;
    }
    switch (port_used_by_send_api(port, words, count)) {
    case 0: refusal = send_api_conflict; return port_verdict::refused;
    case -2: return port_verdict::unchanged;
    default: return port_verdict::free;
    }
}

// inetd.conf with the service's lines moved to the port: comment lines are kept, lines
// without a comma dropped, other services' lines kept. A line of the service becomes the
// service, ',', the port and the rest of the old line from the blank after the old port; a
// line with nothing after its port is dropped. False when inetd.conf cannot be read or
// written.
bool rewrite_inetd_port(std::string_view service, std::string_view port) {
    std::optional<std::string> text = read_file_contents(inetd_conf_path);
    if (!text) return false;
    std::string rewritten;
    for (const std::string& line : split_lines(*text)) {
        const std::size_t comma = line.find(',');
        if (line.starts_with('#') || (comma != std::string::npos && std::string_view(line).substr(0, comma) != service)) {
            rewritten += line + "\n";
            continue;
        }
        if (comma == std::string::npos) continue;
        const std::size_t old_port = line.find_first_not_of(' ', comma + 1);
        const std::size_t rest = old_port == std::string::npos ? std::string::npos : line.find(' ', old_port);
        if (rest == std::string::npos) continue;
        rewritten += std::string(service) + "," + std::string(port) + line.substr(rest) + "\n";
    }
    return replace_file_contents(inetd_conf_path, rewritten);
}

// The text after "Port " of the first such line of boa.conf.
std::optional<std::string> web_port() {
    std::optional<std::vector<std::string>> lines = read_lines(boa_conf_path);
    if (!lines) return std::nullopt;
    for (const std::string& line : *lines)
        if (line.starts_with("Port ")) return line.substr(5);
    return std::nullopt;
}

// boa.conf with its "Port " lines set to the port: true and the replaced line's port (empty
// when there was none), or false with the file unchanged.
bool rewrite_web_port(std::string_view port, std::string& old_port) {
    std::optional<std::vector<std::string>> lines = read_lines(boa_conf_path);
    if (!lines) return false;
    std::string rewritten;
    old_port.clear();
    for (const std::string& line : *lines) {
        if (line.starts_with("Port ")) {
            old_port = line.substr(5);
            rewritten += "Port " + std::string(port) + "\n";
        } else {
            rewritten += line + "\n";
        }
    }
    return replace_file_contents(boa_conf_path, rewritten);
}

const char* stored_port(const char* key) {
    static std::string reply;
    return get_config_value(admin_access_ports_path, key, reply) == 1 ? reply.c_str() : "ERROR";
}

// Rereads inetd's configuration and restarts it; running dial-out sessions end.
void restart_inetd() {
    run_command({"killall", "-9", "dialrelay"}, quiet());
    run_command({"/sbin/inetd_conf"}, quiet());
    run_command({"killall", "-9", "inetd"}, quiet());
    scaled_sleep(2);
}

}  // namespace

const char* apps_modifyportnumber(const char* const* words, int count) {
    if (count < 2) return "ERROR";
    const bool telnet = equals(words[1], "telnet");
    if (!telnet && !equals(words[1], "telnet-dialout")) return "ERROR";
    const char* key = telnet ? "telnet-port" : "dialout-port";
    if (equals(words[0], "get")) return stored_port(key);
    if (!equals(words[0], "set") || count < 4 || !valid_port(words[3])) return "ERROR";

    const std::string_view port = words[3];
    const char* refusal = nullptr;
    switch (check_port(port, words, count, refusal)) {
    case port_verdict::refused: return refusal;
    case port_verdict::unchanged: return "SUCCESS";
    case port_verdict::free: break;
    }
    const bool rewritten = rewrite_inetd_port(words[1], port);
    // The port is recorded even when inetd.conf could not be rewritten.
    const bool recorded = set_config_value(admin_access_ports_path, key, port) == 1;
    if (!telnet) restart_inetd();
    return rewritten && recorded ? "SUCCESS" : "ERROR";
}

const char* http_modifyportnumber(const char* const* words, int count) {
    if (equals(words[0], "get")) {
        static std::string reply;
        std::optional<std::string> port = web_port();
        if (!port) return "ERROR";
        reply = *port;
        return reply.c_str();
    }
    if (!equals(words[0], "set")) return "ERROR";
    const bool usable = count >= 4 && valid_port(words[3]);
    const char* refusal = "ERROR";
    if (usable) {
        switch (check_port(words[3], words, count, refusal)) {
        case port_verdict::refused: break;
        case port_verdict::unchanged: mark_admin_access_error(); return "SUCCESS";
        case port_verdict::free: {
            std::string old_port;
            if (!rewrite_web_port(words[3], old_port)) break;
            if (set_config_value(admin_access_ports_path, "http-port", words[3]) != 1) return "ERROR";
            // Restarts the web server on the new port and moves the administration rules.
            run_command({"/sbin/portswap", old_port, words[3]}, quiet_background());
            return "SUCCESS";
        }
        }
    }
    mark_admin_access_error();
    return refusal;
}

const char* http_redirect_ip(const char* const* words, int count) {
    if (count < 6 || !dotted_quad(words[3]) || !valid_port(words[4]) || !printable(words[5])) return "ERROR";
    for (const auto& [key, index] : {std::pair{"ip-address", 3}, std::pair{"port", 4}, std::pair{"page", 5}})
        if (set_config_value(ip_redirect_path, key, words[index]) != 1) return "ERROR";
    return "SUCCESS";
}

const char* telnet_dialout_handler(const char* const* words, int count) {
    if (count < 3) return "ERROR";
    if (equals(words[0], "get")) {
        static std::string reply;
        return get_config_value(modem_conf_path, words[2], reply) == 1 ? reply.c_str() : "ERROR";
    }
    if (count < 4 || !(equals(words[3], "rts-cts") || equals(words[3], "none"))) return flow_control_values;
    return set_config_value(modem_conf_path, words[2], words[3]) == 1 ? "SUCCESS" : "ERROR";
}

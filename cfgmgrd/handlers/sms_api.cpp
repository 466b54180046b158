// SMS API settings: the receive API through which received messages are forwarded to an outside
// server, the TCP and HTTP send APIs, and the extended-ASCII SMS mode.
//
// Every change of the receive API is also announced to the running forwarder as a datagram to
// 127.0.0.1:30303. The forwarder's buffer takes 99 bytes of text, so a value whose notice would
// be longer is refused before anything is written, as is a host, port or default page holding a
// blank or a control character; the forwarder is told only of a value that was stored. The
// receive-API password is kept in a 0600 settings file and never answered by a get.
#include "cfgmgrd/handlers.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "cfgmgrd/handlers/port_checks.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/handlers/quiet_commands.h"
#include "cfgmgrd/handlers/settings_change.h"
#include "common/text_helpers.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Holds the receive API's status, timeout and protocol; its host, port, page and login settings
// live in the second file, so a key must be read and written through the same path.
constexpr const char* server_conf_path = "/var/config/http_server_conf";
constexpr const char* server1_conf_path = "/var/config/http_server_conf_1";
constexpr const char* initstrings_path = "/var/config/mdm_initstrings";

constexpr int forwarder_port = 30303;
constexpr int modem_command_port = 20202;
constexpr std::size_t max_notice = 99;

bool equals(const char* word, std::string_view text) { return std::string_view(word) == text; }

// Sends without waiting for an answer: a failed socket or send is dropped silently, so callers
// cannot tell whether the text arrived and never base their reply on it.
void send_loopback_datagram(const std::string& text, int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // INADDR_LOOPBACK is defined in host byte order, hence the conversion.
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    close(fd);
}

// The fixed parts take 14 bytes, so the key and value may take 85 together: for "hostname" (8
// bytes) the value may be 77 bytes long.
std::string notice_text(std::string_view key, std::string_view value) {
    return "set-sms 1 " + std::string(key) + " " + std::string(value) + "^|^";
}

// Callers ask this before they store or send anything, so a refused value leaves both the settings
// and the forwarder as they were.
bool notice_fits(std::string_view key, std::string_view value) { return notice_text(key, value).size() <= max_notice; }

void send_notice(std::string_view key, std::string_view value) {
    send_loopback_datagram(notice_text(key, value), forwarder_port);
}

// The value of a key, or the empty text.
std::string value_of(const char* path, std::string_view key) {
    std::string value;
    get_config_value(path, key, value);
    return value;
}

// Waits up to three seconds for the forwarder's process listing, as a protocol change needs.
void wait_for_forwarder() {
    for (int run = 0; run < 3; ++run) {
        // The pipeline's exit status is grep's, so a nonzero result means no line matched and ends
        // the wait early.
        if (run_shell("ps -ax | grep smsforward", {}, quiet()) != 0) break;
        scaled_sleep(1);
    }
}

// ---- send APIs ----

struct send_api {
    // The two keys name entries of the same settings file, so each API needs its own pair.
    const char* status_key;
    const char* port_key;
    const char* default_port;
    const char* admin_conflict;
};

constexpr send_api tcp_api{"tcp-status", "tcp-port", "2040",
                           "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"};
constexpr send_api http_api{"api-status", "api-port", "81",
                            "ERROR:Port already in use for admin access (Telnet/Dialout)"};

// -1 after a refused port, 1 after an accepted port or any status request; shared by both APIs.
int port_error_flag = 1;

// Hands the reply back unchanged so that a check can refuse and return in one statement; the flag
// it sets makes the next status change be skipped.
const char* refuse_port(const char* reply) {
    port_error_flag = -1;
    mark_admin_access_error();
    return reply;
}

// Restarts the web server once: later status changes find boa-status "reboot" and leave it.
void restart_web_server() {
    if (value_of(api_conf_path, "boa-status") == "reboot") return;
    set_config_value(api_conf_path, "boa-status", "reboot");
    std::string port = "80";
    get_config_value(admin_access_ports_path, "http-port", port);
    // Passing the same port as old and new restarts the server without moving it.
    run_command({"/sbin/portswap", port, port}, quiet_background());
}

const char* send_api_handler(const send_api& api, const char* const* words, int count) {
    static std::string reply;
    const bool status = count > 3 && equals(words[3], "status");
    if (equals(words[0], "get")) {
        if (status) {
            std::string value;
            if (get_config_value(api_conf_path, api.status_key, value) == 0) {
                set_config_value(api_conf_path, api.status_key, "disable");
                return "";
            }
            return value == "enable" ? "checked" : "";
        }
        if (get_config_value(api_conf_path, api.port_key, reply) == 0) {
            set_config_value(api_conf_path, api.port_key, api.default_port);
            reply = api.default_port;
        }
        return reply.c_str();
    }
    if (!equals(words[0], "set") || count < 4) return "ERROR";
    if (status) {
        if (count < 5) return "ERROR";
        if (port_error_flag != -1) {
            set_config_value(api_conf_path, api.status_key, words[4]);
            restart_web_server();
        }
        port_error_flag = 1;
        return "SUCCESS";
    }
    const std::string_view port = words[3];
    // A port the web server could not listen on is never stored.
    if (!decimal_in_range(port, 1, 65535)) return refuse_port("ERROR");
    switch (port_used_by_admin_access(port, words, count)) {
    case -1: return refuse_port("ERROR:/var/config/admin_access_ports - File not present");
    case 0: return refuse_port(api.admin_conflict);
    default: break;
    }
    switch (port_used_by_send_api(port, words, count)) {
    case -1: return refuse_port("ERROR:/var/config/api.conf - File not present");
    case 0: return refuse_port("ERROR:Port already in use by Send API");
    default: break;
    }
    if (set_config_value(api_conf_path, api.port_key, port) == 0) return "ERROR";
    port_error_flag = 1;
    return "SUCCESS";
}

}  // namespace

const char* http_recv_api_host(const char* const* words, int count) {
    if (equals(words[0], "get") && count == 3 && equals(words[2], "status")) {
        return value_of(server_conf_path, "status") == "enable" ? "checked" : "";
    }
    if (equals(words[0], "set") && count == 4) {
        // Other keys are accepted without storing or announcing anything.
        if (!equals(words[2], "status")) return "SUCCESS";
        if (!notice_fits("status", words[3])) return "ERROR";
        // Stored before it is announced, so the forwarder is not told of a value that failed to
        // reach the file.
        if (set_config_value(server_conf_path, "status", words[3]) == 0) return "ERROR";
        send_notice("status", words[3]);
        return "SUCCESS";
    }
    return "ERROR";
}

const char* http_recv_api_host_port(const char* const* words, int count) {
    static std::string reply;
    const bool known = count >= 3 && (equals(words[2], "hostname") || equals(words[2], "port"));
    if (equals(words[0], "get") && count == 3) {
        if (!known) return "ERROR";
        reply = value_of(server1_conf_path, words[2]);
        return reply.c_str();
    }
    if (equals(words[0], "set") && count == 4) {
        if (!known) return "SUCCESS";
        if (!is_plain_word(words[3]) || !notice_fits(words[2], words[3])) return "ERROR";
        if (set_config_value(server1_conf_path, words[2], words[3]) == 0) return "ERROR";
        send_notice(words[2], words[3]);
        return "SUCCESS";
    }
    return "ERROR";
}

const char* http_recv_api_info(const char* const* words, int count) {
    static std::string reply;
    auto word_is = [&](int i, std::string_view text) { return i < count && equals(words[i], text); };
    if (equals(words[0], "get")) {
        if (word_is(3, "default-page")) {
            reply = value_of(server1_conf_path, "default-page");
        } else if (word_is(3, "authentication") && count == 4) {
            return std::atoi(value_of(server1_conf_path, "authentication").c_str()) != 0 ? "checked" : "";
        } else if (word_is(5, "username")) {
            reply = value_of(server1_conf_path, "username");
        } else if (word_is(5, "password")) {
            return "";
        } else if (word_is(3, "timeout")) {
            reply = value_of(server_conf_path, "timeout");
        } else if (word_is(3, "protocol")) {
            return std::atoi(value_of(server_conf_path, "protocol").c_str()) != 0 ? "HTTP" : "TCP";
        } else {
            return "ERROR";
        }
        return reply.c_str();
    }
    if (!equals(words[0], "set")) return "ERROR";
    if (count < 5) return "SUCCESS";
    const std::string_view value = words[4];
    // The forwarder is told only of a value that was stored.
    if (word_is(3, "default-page")) {
        if (!is_plain_word(value) || !notice_fits("default_page", value)) return "ERROR";
        if (set_config_value(server1_conf_path, "default-page", value == "]NULL[" ? "" : value) == 0) return "ERROR";
        send_notice("default_page", value);
    } else if (word_is(3, "protocol")) {
        if (!notice_fits("protocol", value)) return "ERROR";
        wait_for_forwarder();
        if (set_config_value(server_conf_path, "protocol", value) == 0) return "ERROR";
        send_notice("protocol", value);
    } else if (word_is(3, "authentication")) {
        if (value != "enable") {
            if (set_config_value(server1_conf_path, "authentication", "0") == 0) return "ERROR";
            send_loopback_datagram("set-sms 1 authentication 0^|^", forwarder_port);
            return "SUCCESS";
        }
        for (int i = 5; i < count && i <= 6; ++i) {
            const std::string_view key = i == 5 ? "username" : "password";
            if (!equals(words[i], "NULL") && !notice_fits(key, words[i])) return "ERROR";
        }
        if (set_config_value(server1_conf_path, "authentication", "1") == 0) return "ERROR";
        send_loopback_datagram("set-sms 1 authentication 1^|^", forwarder_port);
        for (int i = 5; i < count && i <= 6; ++i) {
            const std::string_view key = i == 5 ? "username" : "password";
            const bool empty = equals(words[i], "NULL");
            if (set_config_value(server1_conf_path, key, empty ? std::string_view() : words[i]) == 0) return "ERROR";
            if (!empty) send_notice(key, words[i]);
        }
    }
    return "SUCCESS";
}

const char* api_config_tcp(const char* const* words, int count) { return send_api_handler(tcp_api, words, count); }

const char* api_config_http(const char* const* words, int count) { return send_api_handler(http_api, words, count); }

const char* sms_settings_ascii(const char* const* words, int count) {
    if (count < 4 || !equals(words[3], "status")) return "ERROR";
    if (equals(words[0], "get")) {
        std::string value;
        if (get_config_value(api_conf_path, "extendedAscii-status", value) == 0) {
            set_config_value(api_conf_path, "extendedAscii-status", "disable");
            return "";
        }
        return value == "enable" ? "checked" : "";
    }
    if (!equals(words[0], "set") || count < 5) return "ERROR";
    const bool enable = equals(words[4], "enable");
    // The switch and the modem's two init strings change together or not at all.
    settings_change change;
    change.set(api_conf_path, "extendedAscii-status", words[4]);
    change.set(initstrings_path, "initstringx", enable ? "AT+CSMP=1,167,0,4" : "AT+CSMP=1,167,0,0");
    change.set(initstrings_path, "initstringy", enable ? "AT+CSCS=\"GSM\"" : "AT+CSCS=\"PCCP437\"");
    if (!change.commit()) return "ERROR";
    send_loopback_datagram("cmd reset_modem", modem_command_port);
    return "SUCCESS";
}

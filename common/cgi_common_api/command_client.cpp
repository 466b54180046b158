#include "common/cgi_common_api/command_client.h"

#include "common/fd_guard.h"
#include "common/udp_client.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int no_wait = 0;

namespace {

// The SMS commands, compared over their whole length at the start of a command.
constexpr std::array<std::string_view, 9> sms_prefixes = {
    "get-sms", "add-sms", "del-sms", "send-sms", "edit-sms", "sms-modem-reset", "CSVFILE", "CSVEXPORT",
    "set-sms-http"};

// The length datagram: the decimal length, NUL-padded to 6 bytes.
constexpr std::size_t length_datagram_size = 6;

std::string send_config_command(const std::string& command, int port) {
    std::array<char, config_request_size> buffer{};
    // A command cut short could name another setting: one that does not fit is not sent.
    if (command.size() > buffer.size() - 1) return error_reply;
    std::memcpy(buffer.data(), command.data(), command.size());
    if (no_wait == 1) {
        int fd = udp_client_open(port);
        if (fd < 0) return error_reply;
        udp_client_send(std::string_view(buffer.data(), buffer.size()), fd);
        close(fd);
        return "SUCCESS";
    }
    return send_config_request_to(buffer, port);
}

}  // namespace

std::optional<std::string> sms_command_reply(std::string command, int port, double wait_seconds) {
    replace_percent_with_space(command, "*^*");
    int fd = udp_client_open(port);
    if (fd < 0) return std::nullopt;
    fd_guard guard(fd);
    if (wait_seconds >= 0 && !udp_client_set_timeout(fd, wait_seconds)) return std::nullopt;
    std::array<char, length_datagram_size> length{};
    std::snprintf(length.data(), length.size(), "%zu", command.size());
    udp_client_send(std::string_view(length.data(), length.size()), fd);
    return udp_client_exchange(command, fd);
}

bool is_sms_command(std::string_view command) {
    for (std::string_view prefix : sms_prefixes)
        if (command.starts_with(prefix)) return true;
    return false;
}

std::string cli_set_parameter(std::string command, const command_ports& ports) {
    if (is_sms_command(command)) return sms_command_reply(std::move(command), ports.sms, -1).value_or(error_reply);
    return send_config_command(command, ports.config);
}

void replace_percent_with_space(std::string& text, std::string_view marker) {
    // An empty marker would be found at every position without moving on, so the loop would never
    // end.
    if (marker.empty()) return;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(marker, at)) != std::string::npos; at = hit + marker.size()) {
        out.append(text, at, hit - at);
        out.push_back(' ');
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

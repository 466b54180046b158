// Stand-in for the receive-API forwarder "/bin/smsforward".
//
// It follows the forwarder's start rule: when "/var/config/http_server_conf" holds a status
// other than "enable" it ends at once. Otherwise it binds 127.0.0.1:30303 (ending when the bind
// fails, as a second copy does), records every datagram byte for byte, and ends on the notice
// "set-sms 1 status <value>^|^" with a value other than "enable". Each start is recorded.
#include "common/config_file.h"
#include "standin_record.h"
#include "common/loopback_socket.h"

#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    standin::record_call("smsforward", std::vector<std::string>(argv + 1, argv + argc));
    std::string status;
    if (get_config_value("/var/config/http_server_conf", "status", status) == 1 && status != "enable") {
        return 0;
    }
    int fd = bind_loopback_udp(30303);
    if (fd < 0) return 1;
    standin::append_record("smsforward", "listening", std::to_string(getpid()));

    constexpr std::string_view stop_prefix = "set-sms 1 status ";
    return standin::serve_datagrams(fd, "smsforward", [&](std::string_view bytes) {
        std::string_view text(bytes.data(), strnlen(bytes.data(), bytes.size()));
        if (!text.starts_with(stop_prefix) || !text.ends_with("^|^")) return true;
        std::string_view value = text.substr(stop_prefix.size(), text.size() - stop_prefix.size() - 3);
        return value == "enable";
    }) ? 0 : 1;
}

// Stand-in for the receive-API forwarder "/bin/smsforward".
//
// It follows the forwarder's start rule: when "/var/config/http_server_conf" holds a status
// other than "enable" it ends at once. Otherwise it binds 127.0.0.1:30303 (ending when the bind
// fails, as a second copy does), records every datagram byte for byte, and ends on the notice
// "set-sms 1 status <value>^|^" with a value other than "enable". Each start is recorded.
#include "common/config_file.h"
#include "standin_record.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    standin::record_call("smsforward", std::vector<std::string>(argv + 1, argv + argc));
    std::string status;
    if (get_config_value("/var/config/http_server_conf", "status", status) == 1 && status != "enable") {
        return 0;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(30303);
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) return 1;
    standin::append_record("smsforward", "listening", std::to_string(getpid()));

    constexpr std::string_view stop_prefix = "set-sms 1 status ";
    std::array<char, 65536> datagram{};
    for (;;) {
        ssize_t got = recv(fd, datagram.data(), datagram.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        std::string_view bytes(datagram.data(), static_cast<std::size_t>(got));
        standin::record_datagram("smsforward", bytes);
        std::string_view text(bytes.data(), strnlen(bytes.data(), bytes.size()));
        if (text.starts_with(stop_prefix) && text.ends_with("^|^")) {
            std::string_view value = text.substr(stop_prefix.size(), text.size() - stop_prefix.size() - 3);
            if (value != "enable") return 0;
        }
    }
}

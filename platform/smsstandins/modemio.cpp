// Stand-in for the modem worker "/bin/modemio DEVICE". It never opens the device.
//
// At start it records its arguments, writes its pid to "/var/run/modemio_pid_file" and binds
// 127.0.0.1:20202 (running on when the bind fails). Every datagram on 20202 is recorded byte for
// byte. It ends on SIGTERM. The setting "modemio_mode" chooses what more it does:
//   acting (default): sends "P_JB" to the server's record port at start; a job datagram (a job
//     file path, optionally after "api ") is sent: one line "<number> <escaped text>" per
//     number goes to /var/standin/modemio.sent, the job file is removed, "P_JB" follows and,
//     for an API job, "SMSGapi <path> 0". The setting "modemio_delay" (seconds per number,
//     scaled) holds it busy meanwhile. "cmd ..." datagrams are only recorded.
//   recording: records and sends nothing.
//   exit: records its start and ends at once.
#include "common/regular_file.h"
#include "common/time_scale.h"
#include "standin_record.h"
#include "common/loopback_socket.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int worker_port = 20202;
constexpr int record_port = 20206;
constexpr std::size_t record_size = 210;
constexpr std::size_t text_size = 160;
constexpr std::size_t number_size = 50;

// A record for the server, zero-padded to 210 bytes, from a fresh socket.
void send_record(std::string_view text) {
    std::array<char, record_size> record{};
    std::memcpy(record.data(), text.data(), std::min(text.size(), record.size()));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in server = loopback_address(record_port);
    sendto(fd, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    close(fd);
}

std::string field(const char* bytes, std::size_t size) { return std::string(bytes, strnlen(bytes, size)); }

// Sends the job of a job file: only a regular file under /tmp, opened without following links.
void send_job(const std::string& path) {
    if (!path.starts_with("/tmp/") || path.find("/..") != std::string::npos) return;
    int fd = open_regular_file(path);
    if (fd < 0) return;
    std::array<char, text_size> text{};
    bool whole = read(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    double delay = 0;
    if (auto setting = standin::setting("modemio_delay")) delay = std::atof(setting->c_str());
    std::array<char, number_size> number{};
    while (whole && read(fd, number.data(), number.size()) == static_cast<ssize_t>(number.size())) {
        if (delay > 0) scaled_sleep(delay);
        standin::append_record("modemio", "sent",
                               standin::escape_bytes(field(number.data(), number.size())) + " " +
                                   standin::escape_bytes(field(text.data(), text.size())));
    }
    close(fd);
    unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    standin::record_call("modemio", std::vector<std::string>(argv + 1, argv + argc));
    std::string mode = standin::setting("modemio_mode").value_or("acting");
    if (mode == "exit") return 0;

    if (FILE* pid_file = std::fopen("/var/run/modemio_pid_file", "w")) {
        std::fprintf(pid_file, "%d", static_cast<int>(getpid()));
        std::fclose(pid_file);
    }
    int fd = bind_loopback_udp(worker_port);
    bool acting = mode == "acting";
    if (acting) send_record("P_JB");
    if (fd < 0) {
        for (;;) pause();
    }
    return standin::serve_datagrams(fd, "modemio", [acting](std::string_view bytes) {
        if (!acting) return true;
        std::string text = field(bytes.data(), bytes.size());
        if (text.starts_with("cmd ") || text.empty()) return true;
        bool api = text.starts_with("api ");
        std::string path = api ? text.substr(4) : text;
        send_job(path);
        send_record("P_JB");
        if (api) send_record("SMSGapi " + path + " 0");
        return true;
    }) ? 0 : 1;
}

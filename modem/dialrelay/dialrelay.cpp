/*
 * Checks an incoming connection, picks the line it may use and copies bytes between the two until
 * one side ends. dialrelay_main tests the auth setting, then the peer's address, and then lets the
 * local port select either the modem, guarded by the semaphore, or a serial port.
 * run_dialout_session asks the SMS server for the modem when the worker's pid file exists, opens
 * the line and enters relay_loop. release_due_now is shared by the whole process, so that
 * end_session_early can send a release still owed before it exits.
 */
#include "modem/dialrelay/dialrelay.h"

#include "common/config_file.h"
#include "common/ipv4.h"
#include "common/time_scale.h"
#include "common/udp_client.h"
#include "modem/dialout/dialout_line.h"
#include "modem/dialout/dialout_semaphore.h"
#include "modem/dialrelay/relay_buffer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void send_to_sms_server(const std::string& command) {
    int fd = udp_client_open(sms_server_port);
    if (fd < 0) return;
    // Both commands used here are 25 bytes long, so "25" goes out ahead of them.
    udp_client_send(std::to_string(command.size()), fd);
    udp_client_request(command, fd);
    close(fd);
}

std::string modem_setting(const char* key) {
    std::string value;
    get_config_value(modem_conf_path, key, value);
    return value;
}

// Whether a release is owed to the SMS server by this process.
bool release_due_now = false;

// std::exit does not return to dialrelay_main, so the semaphore release there is skipped; the
// SEM_UNDO of the take makes the kernel give it back.
[[noreturn]] void end_session_early() {
    if (release_due_now) send_dialout_release();
    std::fflush(stdout);
    std::exit(0);
}

// The peer's IPv4 address as dotted text; IPv4-mapped IPv6 peers count as their IPv4 address.
bool peer_text(const sockaddr_storage& peer, std::string& out) {
    char text[INET_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr) return false;
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return false;
        if (inet_ntop(AF_INET, in6.sin6_addr.s6_addr + 12, text, sizeof text) == nullptr) return false;
    } else {
        return false;
    }
    out = text;
    return true;
}

int local_port_of(const sockaddr_storage& local) {
    if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    return -1;
}

}  // namespace

int dialout_auth_enabled(std::FILE* client, const std::string& path) {
    std::string auth;
    get_config_value(path, "auth", auth);
    // The comparison is exact, so an empty value or "Enable" counts as disabled.
    if (auth == "enable") return 0;
    std::fprintf(client, "Authentication is Disabled or May not be configured\n");
    return 1;
}

int read_dialout_port(const std::string& path) {
    std::ifstream in(path);
    if (!in) return -1;
    constexpr std::string_view prefix = "telnet-dialout,";
    for (std::string line; std::getline(in, line);) {
        std::string_view rest(line);
        if (!rest.starts_with(prefix)) continue;
        rest.remove_prefix(prefix.size());
        long long port = 0;
        if (!take_leading_int(rest, port)) continue;
        // "telnet-dialout,5000 stream tcp" gives 5000; "telnet-dialout,5000" with nothing after it
        // is passed over and the search goes on.
        std::size_t word = rest.find_first_not_of(" \t\n\v\f\r");
        if (word == rest.npos) continue;
        return static_cast<int>(port);
    }
    return default_dialout_port;
}

int peer_allowed(std::string_view address, const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string network, mask;
        if (!(words >> network >> mask)) continue;
        if (network == "0.0.0.0" && mask == "0.0.0.0") return 1;
        if (network_address(address, mask) == network_address(network, mask)) return 1;
    }
    return 0;
}

std::string serial_port_device(int local_port) {
    if (local_port < 8000 || local_port > 8007) return {};
    // Port 8002 is 2 past the first, so the letter is 'c' and the device /dev/ttyMU1c.
    return std::string("/dev/ttyMU1") + static_cast<char>('a' + (local_port - 8000));
}

void send_dialout_request() { send_to_sms_server("DialoutRequest /dev/ttyS0"); }
void send_dialout_release() { send_to_sms_server("DialoutRelease /dev/ttyS0"); }

int open_dialout_tty(const std::string& device, bool rts_cts, bool release_due) {
    int fd = open_dialout_line(device, baudrate_setting(modem_conf_path), rts_cts, stdout);
    // stdout is the client's connection; buffered messages must leave before the relay writes raw
    // bytes to the same descriptor.
    std::fflush(stdout);
    if (fd == dialout_line_unusable) {
        // end_session_early looks at the shared flag alone, so the caller's argument has to be
        // stored there first.
        release_due_now = release_due;
        end_session_early();
    }
    return fd;
}

void relay_loop(int socket, int line) {
    relay_direction to_socket;  // line input, socket output
    relay_direction to_line;    // socket input, line output
    for (;;) {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        // A side is read again only after its last input has moved on, since read_from overwrites
        // the input buffer from its start. This also holds back a fast sender while the other side
        // is slow.
        if (to_line.input_empty()) FD_SET(socket, &readable);
        if (to_socket.input_empty()) FD_SET(line, &readable);
        if (to_socket.output_waiting()) FD_SET(socket, &writable);
        if (to_line.output_waiting()) FD_SET(line, &writable);
        // Set anew on each pass, because select on Linux changes the time it is given.
        timeval wait{0, 100 * 1000};
        int ready = select(std::max(socket, line) + 1, &readable, &writable, nullptr, &wait);
        if (ready < 0) {
            if (errno != EINTR) scaled_sleep(2);
            // After an error the descriptor sets mean nothing, so the rest of the pass is skipped.
            continue;
        }
        if (FD_ISSET(line, &readable) && !to_socket.read_from(line)) break;
        if (FD_ISSET(socket, &readable) && !to_line.read_from(socket)) break;
        to_socket.move_input();
        to_line.move_input();
        // Writable bits are requested only for a side with waiting output, so flush_to is not
        // called with an empty buffer.
        if (FD_ISSET(socket, &writable) && !to_socket.flush_to(socket)) break;
        if (FD_ISSET(line, &writable) && !to_line.flush_to(line)) break;
    }
    scaled_sleep(1);
}

void run_dialout_session(int socket, const std::string& device, bool rts_cts) {
    bool release_due = false;
    if (access(modem_worker_pid_path, F_OK) == 0) {
        send_dialout_request();
        release_due = true;
    }
    release_due_now = release_due;
    int flags = fcntl(socket, F_GETFL);
    // Without O_NONBLOCK a client that reads slowly could block the write in flush_to and stop
    // both directions.
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) end_session_early();
    int line = open_dialout_tty(device, rts_cts, release_due);
    if (line < 0) end_session_early();
    relay_loop(socket, line);
    // The line is closed before the release goes out, so the server is told only once this process
    // has let go of it.
    close(line);
    if (release_due) send_dialout_release();
    release_due_now = false;
}

int dialrelay_main() {
    // A client that goes away must not kill the relay before the modem is given back.
    std::signal(SIGPIPE, SIG_IGN);
    const int socket = STDIN_FILENO;
    if (dialout_auth_enabled(stdout) != 0) {
        std::fflush(stdout);
        return 1;
    }
    int dialout_port = read_dialout_port();

    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return 1;
    std::string address;
    if (!peer_text(peer, address) || peer_allowed(address) != 1) return 1;
    sockaddr_storage local{};
    socklen_t local_size = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return 1;
    int local_port = local_port_of(local);

    std::string device;
    bool rts_cts = true;
    bool holds_modem = false;
    if (local_port == dialout_port) {
        // The result does not matter: 0 is also the answer when an earlier relay has created the
        // set.
        create_dialout_semaphore();
        if (dialout_semaphore_op(1) != 1) {
            std::fprintf(stdout, "Modem is busy \n");
            std::fflush(stdout);
            return 0;
        }
        holds_modem = true;
        device = dialout_modem_device;
        // A missing setting leaves the value empty, which differs from "none", so RTS/CTS stays
        // on.
        rts_cts = modem_setting("flow-control") != "none";
    } else {
        // A port outside 8000..8007 gives an empty name; open_dialout_line refuses it with -1 and
        // the session ends early.
        device = serial_port_device(local_port);
    }
    run_dialout_session(socket, device, rts_cts);
    if (holds_modem) dialout_semaphore_op(0);
    std::fflush(stdout);
    return 0;
}

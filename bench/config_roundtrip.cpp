// A configuration "get" round trip on loopback against a bare UDP echo.
//
// The request loop serves a tree loaded from the project's semantics file; the request names
// the last entry (the longest sibling scan) and reaches a handler of the benchmark's own that
// answers at once, so no real handler touches this machine's files. The echo server
// answers every 1024-byte datagram with 1024 bytes. Both servers run in a thread of their own,
// the client in the main thread.
#include "bench_support.h"

#include "cfgmgrd/config_handler.h"
#include "cfgmgrd/request_loop.h"
#include "cfgmgrd/semantics_loader.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class server_thread {
public:
    template <typename F>
    server_thread(int fd, F serve_once) : fd_(fd) {
        thread_ = std::thread([this, serve_once] {
            while (!stop_) serve_once(fd_);
        });
    }
    ~server_thread() {
        stop_ = true;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        int waker = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(waker, "", 0, 0, reinterpret_cast<sockaddr*>(&address), length);
        thread_.join();
        close(waker);
        close(fd_);
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void echo_once(int fd) {
    char buffer[1025];
    sockaddr_storage sender{};
    socklen_t length = sizeof sender;
    ssize_t n = recvfrom(fd, buffer, 1024, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (n < 0) return;
    sendto(fd, buffer, 1024, 0, reinterpret_cast<sockaddr*>(&sender), length);
}

int connect_client(int server_fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(server_fd, reinterpret_cast<sockaddr*>(&address), &length);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        throw std::runtime_error("cannot connect the client");
    }
    return fd;
}

// One client round trip: a 1024-byte datagram out, a 1024-byte reply in.
void round_trip(int client, const char* request, char* reply) {
    if (send(client, request, 1024, 0) != 1024 || recv(client, reply, 1025, 0) != 1024) {
        throw std::runtime_error("round trip failed");
    }
}

}  // namespace

// The project's table with every handler replaced by one that answers a fixed text.
const char* bench_handler(const char* const*, int) { return "bench reply"; }

std::array<handler_table_entry, handler_table_size> bench_table() {
    std::array<handler_table_entry, handler_table_size> table{};
    for (int i = 0; i < handler_table_size; ++i) {
        table[i] = handler_table[i];
        table[i].handler = bench_handler;
    }
    return table;
}

int main(int argc, char** argv) {
    bench::options options = bench::parse_options(argc, argv);
    char dir_template[] = "/tmp/bench_config.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return 1;
    std::filesystem::path dir = dir_template;
    std::string lb_conf = (dir / "lb_conf").string();
    std::string journal = (dir / "buildrun").string();

    static const std::array<handler_table_entry, handler_table_size> table = bench_table();
    semantics_load_result loaded = load_command_semantics_from(
        SMSROUTER_SOURCE_DIR "/cfgmgrd/cmsemantics.conf", lb_conf.c_str(), table);
    if (loaded.fatal || loaded.lines.size() != std::size_t(handler_table_size)) {
        std::fprintf(stderr, "bench_config_roundtrip: the semantics file did not load\n");
        return 1;
    }

    // "user-id" is the command word of the last table entry, the last top-level word.
    char request[1024] = "get user-id";
    char reply[1025];
    const std::string expected = "bench reply";

    int config_fd = open_config_socket(0);
    int echo_fd = open_config_socket(0);
    if (config_fd < 0 || echo_fd < 0) return 1;
    {
        server_thread config_server(config_fd, [&journal](int fd) {
            serve_one_config_request(fd, journal.c_str());
        });
        server_thread echo_server(echo_fd, echo_once);
        int config_client = connect_client(config_fd);
        int echo_client = connect_client(echo_fd);

        round_trip(config_client, request, reply);
        if (expected != reply) {
            std::fprintf(stderr, "bench_config_roundtrip: unexpected reply \"%s\"\n", reply);
            return 1;
        }
        int iterations = options.smoke ? 50 : 20000;
        int batches = options.smoke ? 1 : 5;
        bench::pair_result r = bench::best_of_batches(
            batches, iterations, [&] { round_trip(config_client, request, reply); },
            [&] { round_trip(echo_client, request, reply); });
        bench::report("config get round trip (last entry)", "UDP echo, 1024 bytes", r, 2.0, options.smoke);
        close(config_client);
        close(echo_client);
    }
    free_command_tree();
    std::filesystem::remove_all(dir);
    return 0;
}

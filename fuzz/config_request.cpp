// One configuration request datagram through the daemon's own serving function: word split,
// the command tree of the shipped semantics file, and the journal rewrite. Handlers answer
// "SUCCESS" without acting, so every routed request is journaled.
#include "cfgmgrd/command_tree.h"
#include "cfgmgrd/config_handler.h"
#include "cfgmgrd/request_loop.h"
#include "cfgmgrd/semantics_loader.h"
#include "fuzz/fuzz_support.h"

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* answer(const char* const*, int) { return "SUCCESS"; }

struct channel {
    int server = -1;
    int client = -1;
    sockaddr_in to{};
    std::string journal;

    channel() {
        std::array<handler_table_entry, handler_table_size> table{};
        for (auto& e : table) {
            std::strcpy(e.name, "h");
            e.handler = answer;
        }
        const std::string lb = fuzz_dir() + "/lb_conf";
        if (load_command_semantics_from(SMSROUTER_SEMANTICS_FILE, lb.c_str(), table).fatal)
            __builtin_trap();
        server = open_config_socket(0);
        socklen_t length = sizeof to;
        if (server < 0 || getsockname(server, reinterpret_cast<sockaddr*>(&to), &length) != 0)
            __builtin_trap();
        client = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        journal = fuzz_dir() + "/buildrun";
    }
};

constexpr char journal_seed[] =
    "set lan ip 192.168.1.1 255.255.255.0\nset ppptrace pppoe enable\nset sntp status enable\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static channel c;
    if (size > config_request_size) size = config_request_size;
    write_fuzz_file("buildrun", reinterpret_cast<const std::uint8_t*>(journal_seed),
                    sizeof journal_seed - 1);
    if (sendto(c.client, data, size, 0, reinterpret_cast<const sockaddr*>(&c.to), sizeof c.to) !=
        ssize_t(size))
        return 0;
    serve_one_config_request(c.server, c.journal.c_str());
    config_command_reply reply{};
    if (recv(c.client, reply.data(), reply.size(), 0) != ssize_t(reply.size())) __builtin_trap();
    return 0;
}

// cfgclient: sends one configuration command to the configuration manager and prints its reply.
//   cfgclient get lan ip        → the reply text on one line
// The words are joined by single blanks, as the web form program sends them.
#include "common/udp_client.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cfgclient VERB WORD...\n");
        return 2;
    }
    std::string command;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command += ' ';
        command += argv[i];
    }
    if (command.size() >= config_request_size) {
        std::fprintf(stderr, "cfgclient: command longer than %zu bytes\n", config_request_size - 1);
        return 2;
    }
    std::array<char, config_request_size> buffer{};
    std::memcpy(buffer.data(), command.data(), command.size());
    std::printf("%s\n", send_config_request(buffer));
    return 0;
}

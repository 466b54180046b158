// smsclient: sends one command on the SMS command channel and prints the reply.
//
//   smsclient [--pad] [--timeout SECONDS] [--port PORT] COMMAND [WORDS...]
//
// The words are joined by single blanks into the command; a command that must end with a blank
// is given quoted. --pad sends the length NUL-padded to 6 bytes, as the form program does.
// Exit status 1 when no reply came within the time-out (default: wait for ever).
#include "sms_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    bool pad = false;
    double timeout = -1;
    int port = 20205;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--pad") == 0) {
            pad = true;
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            std::fprintf(stderr, "usage: smsclient [--pad] [--timeout SECONDS] [--port PORT] COMMAND...\n");
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: smsclient [--pad] [--timeout SECONDS] [--port PORT] COMMAND...\n");
        return 2;
    }
    std::string command = argv[i];
    for (++i; i < argc; ++i) command.append(" ").append(argv[i]);
    sms_client client(port);
    if (!client.ok()) {
        std::fprintf(stderr, "smsclient: no socket\n");
        return 1;
    }
    auto reply = client.request(command, timeout, pad);
    if (!reply) {
        std::fprintf(stderr, "smsclient: no reply\n");
        return 1;
    }
    std::fwrite(reply->data(), 1, reply->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

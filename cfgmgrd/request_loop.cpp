#include "cfgmgrd/request_loop.h"

#include "common/loopback_socket.h"

#include "cfgmgrd/command_tree.h"
#include "cfgmgrd/journal.h"
#include "common/split_command_words.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <span>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Journaled replies are prefixes of "SUCCESS", compared over the reply's own length.
bool is_success_prefix(std::string_view reply) {
    return reply.size() <= 7 && std::string_view("SUCCESS").starts_with(reply);
}

}  // namespace

int open_config_socket(std::uint16_t port) { return bind_loopback_udp(port); }

void serve_one_config_request(int fd, const char* journal_path) {
    config_command_reply reply{};
    // This answer stands when no node matches, or when the handler returns null or throws.
    std::memcpy(reply.data(), "ERROR", 5);

    config_command_request request;
    sockaddr_storage sender{};
    socklen_t sender_length = sizeof sender;
    ssize_t received = recvfrom(fd, request.data(), config_request_size, 0,
                                reinterpret_cast<sockaddr*>(&sender), &sender_length);
    if (received < 0) return;
    // At most 1024 bytes are received into a buffer of 1025, so this index is in range even for a
    // full datagram.
    request[std::size_t(received)] = '\0';

    std::array<char*, config_request_words_max> words{};
    int count = split_command_words(request.data(), words);
    set_current_journal_mode(journal_mode_for_verb(count > 0 ? words[0] : nullptr));

    const command_tree_node* root = command_tree_root();
    const command_tree_node* node =
        root != nullptr ? match_command(root->first_child, words.data(), count) : nullptr;
    bool answered = false;
    if (node != nullptr) {
        try {
            if (const char* text = node->handler(words.data(), count)) {
                std::size_t length = strnlen(text, config_reply_size - 1);
                std::memcpy(reply.data(), text, length);
                // Clears what is left of "ERROR"; without it a reply of "OK" would read "OKROR".
                std::memset(reply.data() + length, 0, reply.size() - length);
                answered = true;
            }
        } catch (...) {
            // A failing handler answers "ERROR"; the channel goes on.
        }
    }

    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
           sender_length);
    std::fflush(stdout);

    // answered is tested first because it implies that node is not null. A reply of "SUCC" is
    // journaled, "SUCCESSFUL" is not.
    if (answered && node->key_length >= 2 && is_success_prefix(reply.data())) {
        record_running_config_at(journal_path,
                                 std::span<const char* const>(words.data(), std::size_t(count)),
                                 node->key_length);
    }
}

void serve_config_requests(void (*once_bound)()) {
    int fd = open_config_socket(config_port);
    if (fd < 0) {
        std::fprintf(stderr, "cfgmgrd: cannot bind UDP 127.0.0.1:%u: %s\n", unsigned(config_port),
                     std::strerror(errno));
        std::exit(1);
    }
    if (once_bound != nullptr) once_bound();
    for (;;) serve_one_config_request(fd, running_config_path);
}

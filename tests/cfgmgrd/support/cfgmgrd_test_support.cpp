/*
 * Exercises command handlers in process, through the command tree or by a direct call, and a
 * server socket over loopback UDP. The handlers that entry_table builds write to the shared
 * last_call, so a test must read it before the next of them runs. route needs a loaded tree and
 * answers ERROR without one.
 */
#include "cfgmgrd_test_support.h"

#include "cfgmgrd/command_tree.h"
#include "common/split_command_words.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace cfgtest {

handler_call last_call;

namespace {

// A handler gets only words and a count, so the entry number is compiled in: entry_handler<3>
// records 3 and answers E3.
template <int I>
const char* entry_handler(const char* const* words, int count) {
    // Static, so the returned pointer outlives the call.
    static const std::string reply = "E" + std::to_string(I);
    last_call.entry = I;
    // Copied, as the caller's words may be gone when the test looks.
    last_call.words.assign(words, words + count);
    return reply.c_str();
}

template <std::size_t... I>
entry_table_type make_entry_table(std::index_sequence<I...>) {
    return {handler_table_entry{"entry", &entry_handler<int(I)>}...};
}

}  // namespace

entry_table_type entry_table() {
    return make_entry_table(std::make_index_sequence<handler_table_size>());
}

std::string route(std::string_view request) {
    std::string text(request);
    std::array<char*, 12> words{};
    int count = split_command_words(text.data(), words);
    const command_tree_node* root = command_tree_root();
    if (root == nullptr) return "ERROR";
    const command_tree_node* node = match_command(root->first_child, words.data(), count);
    if (node == nullptr) return "ERROR";
    const char* reply = node->handler(words.data(), count);
    return reply != nullptr ? reply : "ERROR";
}

std::string call_handler(handler_function handler, const std::string& request) {
    std::istringstream in(request);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    std::vector<const char*> pointers;
    // Pointers are taken only once words is complete: growing the vector moves its strings and
    // would leave earlier pointers dangling.
    for (const std::string& word : words) pointers.push_back(word.c_str());
    return handler(pointers.data(), static_cast<int>(pointers.size()));
}

loop_client::loop_client(int server_fd) {
    sockaddr_in server{};
    socklen_t length = sizeof server;
    // Reads the port back from the socket, so the server may be bound to one the kernel chose.
    getsockname(server_fd, reinterpret_cast<sockaddr*>(&server), &length);
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&server), length) != 0) {
        throw std::runtime_error("cannot reach the server socket");
    }
    // A lost reply fails the test instead of hanging it.
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

loop_client::~loop_client() {
    if (fd_ >= 0) close(fd_);
}

void loop_client::send(std::string_view datagram) const {
    if (::send(fd_, datagram.data(), datagram.size(), 0) != ssize_t(datagram.size())) {
        throw std::runtime_error("send failed");
    }
}

std::string loop_client::receive() const {
    std::string buffer(4096, '\0');
    ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) throw std::runtime_error("recv failed");
    // An empty datagram gives an empty string, not an error.
    buffer.resize(std::size_t(n));
    return buffer;
}

std::string reply_text(const std::string& reply) { return reply.substr(0, reply.find('\0')); }

}  // namespace cfgtest

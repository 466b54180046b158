// Helpers shared by the configuration manager's tests.
#pragma once

#include "cfgmgrd/config_handler.h"
#include "tests/support/file_text.h"
#include "tests/support/scratch_dir.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cfgtest {

namespace fs = std::filesystem;

using file_text::read_file;
using file_text::write_file;

// What the last entry handler of entry_table saw.
struct handler_call {
    int entry = -1;
    std::vector<std::string> words;
};
extern handler_call last_call;

// A table of handler_table_size entries whose handler i records its call and answers "E<i>".
using entry_table_type = std::array<handler_table_entry, handler_table_size>;
entry_table_type entry_table();

// Routes a request through the loaded tree as the request loop does: the reply text of the
// handler reached, or "ERROR".
std::string route(std::string_view request);

// Calls a handler directly with the blank-separated words of the request text: its reply.
using handler_function = const char* (*)(const char* const*, int);
std::string call_handler(handler_function handler, const std::string& request);

// A UDP client on loopback talking to one server socket.
class loop_client {
public:
    explicit loop_client(int server_fd);
    ~loop_client();
    loop_client(const loop_client&) = delete;
    loop_client& operator=(const loop_client&) = delete;
    void send(std::string_view datagram) const;
    // One reply datagram, all of its bytes (a buffer larger than a reply shows its true size).
    std::string receive() const;

private:
    int fd_ = -1;
};

// The text of a reply: its bytes up to the first NUL.
std::string reply_text(const std::string& reply);

}  // namespace cfgtest

// One SMS command through the server's dispatch: the verb/object grammar, its "^|^" fields and
// "]|[" items, over the real stores (in the sandbox's own /var and /tmp).
#include "smshubd/server_loop.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The channel hands over at most the announced length, ended at its first NUL.
    std::string command(reinterpret_cast<const char*>(data), size);
    command = command.substr(0, command.find('\0'));
    dispatch_command(command);
    return 0;
}

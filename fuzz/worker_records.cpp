// The server's other two channels: a modem worker's record (UDP 20206, up to 210 bytes) and a
// load balancer's answer (UDP 20207, up to 64 bytes). The first byte says which.
#include "smshubd/server_loop.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        handle_load_balancer_request(text.substr(0, 64));
    else
        handle_worker_record(text.substr(0, 210));
    return 0;
}

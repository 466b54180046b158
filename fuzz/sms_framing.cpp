// The SMS command channel's two-datagram framing: datagrams from two sources, interleaved in
// any order and of any bytes, read by the server's own request reader.
#include "smshubd/request_channel.h"

#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int loopback_socket(sockaddr_in& address) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        __builtin_trap();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static sockaddr_in server_address, a_address, b_address;
    static const int server = loopback_socket(server_address);
    static const int a = loopback_socket(a_address);
    static const int b = loopback_socket(b_address);
    static sms_request_channel* channel = new sms_request_channel;

    FuzzedDataProvider in(data, size);
    int sent = 0;
    while (in.remaining_bytes() > 0 && sent < 24) {
        const int from = in.ConsumeBool() ? a : b;
        const std::string datagram = in.ConsumeRandomLengthString(700);
        sendto(from, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server_address),
               sizeof server_address);
        ++sent;
    }
    for (int i = 0; i <= sent; ++i) {
        std::optional<sms_request> request = channel->read_request(server);
        if (channel->pending_count() > sms_request_channel::max_pending) __builtin_trap();
        if (!request) break;
        sms_request_channel::send_reply(server, request->source, request->command);
    }
    char drain[2048];
    while (recv(a, drain, sizeof drain, MSG_DONTWAIT) >= 0) {}
    while (recv(b, drain, sizeof drain, MSG_DONTWAIT) >= 0) {}
    return 0;
}

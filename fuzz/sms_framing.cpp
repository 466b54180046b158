// The SMS command channel's two-datagram framing: datagrams from two sources, interleaved in
// any order and of any bytes, read by the server's own request reader.
#include "fuzz/fuzz_support.h"
#include "smshubd/request_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int server_port = 0, a_port = 0, b_port = 0;
    static const int server = [] {
        int fd = bound_loopback_socket(0, server_port);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }();
    static const int a = bound_loopback_socket(0, a_port);
    static const int b = bound_loopback_socket(0, b_port);
    static const sockaddr_in server_address = [] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(server_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return to;
    }();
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

#include "common/cgi_common_api/send_request.h"

#include "common/byte_codec.h"
#include "common/cgi_common_api/command_client.h"
#include "common/time_scale.h"
#include "common/udp_client.h"
#include "common/write_descriptor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

void append_block(std::string& out, std::string_view tag, const std::optional<std::string>& list) {
    if (!list) return;
    out += tag;
    append_int32(out, static_cast<std::int32_t>(list->size()));
    out += *list;
}

}  // namespace

std::string encode_send_request(const send_request& request) {
    std::string bytes(request.user.substr(0, send_request_user_size - 1));
    bytes.resize(send_request_user_size, '\0');
    std::string text = request.text.substr(0, send_request_text_size);
    text.resize(send_request_text_size, '\0');
    bytes += text;
    append_block(bytes, "NUMBER:", request.numbers);
    append_block(bytes, "NAME:", request.names);
    append_block(bytes, "GROUP:", request.groups);
    return bytes;
}

std::optional<std::string> write_send_request_file(const send_request& request) {
    std::string bytes = encode_send_request(request);
    char path[] = "/tmp/fileXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    bool ok = write_all(fd, bytes);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path);
        return std::nullopt;
    }
    return std::string(path);
}

bool hand_over_send_request(const send_request& request, int sms_port) {
    // The web server ends a request whose client has gone with SIGTERM: never while a file the
    // server may still read late is left behind.
    sigset_t term;
    sigset_t before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);
    std::optional<std::string> path = write_send_request_file(request);
    bool taken = false;
    if (path) {
        std::optional<std::string> reply =
            sms_command_reply("send-sms " + *path, sms_port, scaled_seconds(local_reply_wait_seconds));
        if (reply && *reply != error_reply) {
            taken = true;
        } else if (reply) {
            unlink(path->c_str());  // refused: the server keeps nothing of it
        } else {
            // No answer: the server unlinks a request once it has made its job of it.
            taken = unlink(path->c_str()) != 0 && errno == ENOENT;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return taken;
}

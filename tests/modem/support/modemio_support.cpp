#include "tests/modem/support/modemio_support.h"

#include "tests/support/loopback.h"

#include "common/byte_codec.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace worker_test {

// resize cuts as well as pads: longer text loses its tail, and text of exactly 160 bytes has no
// NUL. Two numbers give 160 + 2 * 50 = 260 bytes.
std::string job_file(std::string_view text, const std::vector<std::string>& numbers) {
    std::string content(text);
    content.resize(160, '\0');
    for (const std::string& number : numbers) {
        std::string record = number;
        record.resize(50, '\0');
        content += record;
    }
    return content;
}

namespace {
using test_net::loopback;
}  // namespace

void send_command(std::string_view text) {
    std::string datagram(text);
    datagram.resize(100, '\0');
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer = loopback(20202);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    close(fd);
}

const std::vector<std::string>& udp_sink::received() {
    for (std::string& d : socket_.drain()) datagrams_.push_back(std::move(d));
    return datagrams_;
}

// Taking received().size() before an action and passing it as from keeps older datagrams from
// matching.
int udp_sink::wait_for(const std::function<bool(const std::string&)>& predicate, std::size_t from,
                       double timeout_seconds) {
    int found = -1;
    wait_until(
        [&] {
            const std::vector<std::string>& all = received();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (predicate(all[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        timeout_seconds);
    return found;
}

std::string record_text(const std::string& record) { return std::string(record.c_str()); }

// The text is captured by value, so the predicate may outlive the caller's string.
std::function<bool(const std::string&)> record_starting(std::string text) {
    return [text](const std::string& record) { return record.size() == 210 && record.starts_with(text); };
}

std::vector<std::string> length_prefixed_texts(const std::string& path) {
    std::string content = read_file(path);
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (at + 4 <= content.size()) {
        std::int32_t length = load_int32(content.data() + at);
        // A length that is not positive or runs past the end stops the reading, and the records
        // before it are kept. A 5-byte text at 0 puts the next length at 9.
        if (length <= 0 || at + 4 + static_cast<std::size_t>(length) > content.size()) break;
        texts.push_back(content.substr(at + 4, static_cast<std::size_t>(length)));
        at += 4 + static_cast<std::size_t>(length);
    }
    return texts;
}

void worker_process::start(const std::string& device, const std::string& time_scale) {
    test_child::launch program("/bin/modemio", {device});
    program.stderr_to(test_child::stream::file("/var/tmp/modemio.stderr"));
    if (!time_scale.empty()) program.with_env("SMSROUTER_TIME_SCALE=" + time_scale);
    child_.start(program);
}

}  // namespace worker_test

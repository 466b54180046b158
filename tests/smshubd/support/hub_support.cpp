/*
 * Runs the SMS daemon as a child process, sends it commands and reads back what was recorded in
 * files. A start spawns the child, then repeats a query on the command channel until any reply
 * shows that the daemon is answering.
 */
#include "tests/smshubd/support/hub_support.h"

#include "sms_client.h"
#include "smshubd/sockets.h"
#include "standin_record.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace hub {

std::vector<std::string> standin_lines(const std::string& name, const std::string& kind) {
    std::vector<std::string> lines;
    std::ifstream in("/var/standin/" + name + "." + kind);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> standin_datagrams(const std::string& name) {
    std::vector<std::string> datagrams;
    // Each line holds one datagram in escaped form, so a line break inside a datagram does not
    // split it.
    for (const std::string& line : standin_lines(name, "datagrams")) {
        datagrams.push_back(standin::unescape_bytes(line));
    }
    return datagrams;
}

std::string worker_datagram(std::string_view text) {
    std::string datagram(text);
    // Shorter texts are padded with NULs and longer ones are cut at 100 bytes.
    datagram.resize(100, '\0');
    return datagram;
}

void daemon_process::launch() {
    child_.start(test_child::launch("/bin/smshubd").stderr_to(test_child::stream::file("/var/tmp/smshubd.stderr")));
}

bool daemon_process::start() {
    launch();
    // Each try waits at most 0.2 s for its reply, so an unanswered query is soon repeated; after
    // 20 s the start counts as failed.
    return wait_until([] { return command("get-sms trigger sms^|^", 0.2).has_value(); }, 20);
}

std::string daemon_process::stderr_text() const { return read_file("/var/tmp/smshubd.stderr"); }

std::optional<std::string> command(std::string_view text, double timeout_seconds) {
    sms_client client;
    return client.request(text, timeout_seconds);
}

pid_t worker_pid_from_file() {
    std::string text = read_file("/var/run/modemio_pid_file");
    return text.empty() ? -1 : static_cast<pid_t>(std::atoi(text.c_str()));
}

}  // namespace hub

/*
 * Builds the surroundings in which /bin/jobspread is tested: its files, a slave to send to and a
 * UDP partner. The slave serves on its peer's thread and copies the answer and delay under a lock
 * for each request, so a test can change them between requests. The UDP side remembers the port of
 * the last datagram, so a successful receive has to come before an answer. The program's process
 * id leads to its own UDP port through the kernel's socket table.
 */
#include "tests/delivery/support/jobspread_support.h"

#include "tests/support/loopback.h"
#include "tests/support/process_view.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace lbtest {

namespace {

using test_net::bound_port;
using test_net::loopback;

const char* stderr_path = "/var/tmp/jobspread.stderr";

}  // namespace

// The two names differ only in case, so the file system must tell them apart.
balancer_dir::balancer_dir() {
    std::filesystem::create_directory(path("jobs"));
    std::filesystem::create_directory(path("Jobs"));
}

jobspread::lb_paths balancer_dir::paths() const {
    jobspread::lb_paths p;
    p.lb_conf = *this / "lb_conf";
    p.lb_mod_conf = *this / "lb_mod_conf";
    p.model_no = *this / "model-no";
    p.jobs_dir = *this / "Jobs";
    p.job_stats = *this / "ld_n_job_stats";
    p.load_table = *this / "load_table_file";
    p.job_dir = *this / "jobs";
    return p;
}

std::string job_bytes(std::string_view text, const std::vector<std::string>& numbers) {
    std::string bytes(text);
    // resize both pads with zero bytes and cuts, so an overlong text or number loses its tail and
    // the offsets hold. Two numbers give 160 + 2 * 50 = 260 bytes.
    bytes.resize(160, '\0');
    for (const std::string& number : numbers) {
        std::string field = number;
        field.resize(50, '\0');
        bytes += field;
    }
    return bytes;
}

// The peer's thread may call serve as soon as it exists, so peer_ is built after the mutex and the
// settings.
slave_peer::slave_peer(std::string answer)
    : answer_(std::move(answer)), peer_([this](int client, delivery_test::tcp_peer& peer) { serve(client, peer); }) {}

void slave_peer::serve(int client, delivery_test::tcp_peer& peer) {
    std::string request;
    char buffer[4096];
    // The request may come in pieces. Two seconds of quiet or a close ends the wait, and what came
    // by then is still recorded.
    while (request.find("\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 2000) <= 0) break;
        ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string answer;
    double delay = 0;
    {
        // The answer set when the request is recorded, as a test that waits for it sees.
        std::lock_guard<std::mutex> lock(mutex_);
        answer = answer_;
        delay = delay_;
    }
    peer.record(request);
    // Sleeps without the lock, so the setters do not wait for the delay.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    if (!answer.empty()) send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
}

void slave_peer::set_answer(std::string answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

void slave_peer::set_delay(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = seconds;
}

int closed_port() {
    // Bound but never listening: connections are refused, and no later socket of the test can
    // take the port, as it could once the socket were closed.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return bound_port(fd);
}

std::optional<std::string> udp_server::receive(double timeout_seconds) {
    sockaddr_in source{};
    std::optional<std::string> datagram = socket_.receive(timeout_seconds, &source);
    // A time-out leaves the port of the earlier sender in place.
    if (datagram) last_port_ = ntohs(source.sin_port);
    return datagram;
}

void udp_server::answer(std::string_view bytes) {
    // The fresh socket gives the answer another source port than the one the test holds.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = loopback(last_port_);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    close(fd);
}

void program::start() {
    child_.start(test_child::launch("/bin/jobspread").stderr_to(test_child::stream::file(stderr_path)));
}

std::string program::stderr_text() const { return read_file(stderr_path); }

}  // namespace lbtest

#include <set>

namespace lbtest {

int udp_port_of(pid_t pid) {
    std::set<std::string> inodes = process_view::socket_inodes(pid);
    std::ifstream table("/proc/net/udp");
    std::string line;
    // The first line of the table holds the column headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // Queue sizes and timer values are pairs joined by a colon, so each pair reads as one word
        // and the inode is the tenth.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The address column is hexadecimal, as in "0100007F:1F90", where 1F90 gives port 8080.
        // The first socket found in the table wins.
        if (inodes.count(inode)) return static_cast<int>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return 0;
}

}  // namespace lbtest

/*
 * Watches the job backlog and, once it reaches the capacity, fetches a job from the SMS server and
 * spreads it over the slaves. run_pass drives the rest of the code. The balancer object carries
 * the report between passes: a job sets report_pending and report_id, sending fills the marks, and
 * the next request or reply turns them into text and clears them. A signal only raises a flag,
 * which the loop acts on between steps.
 */
#include "delivery/jobspread/balancer_loop.h"

#include "delivery/jobspread/slave_send.h"
#include "delivery/jobspread/slave_table.h"

#include "common/loopback_socket.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace jobspread {

namespace {

// Set by a signal handler and read by the loop, which calls for a volatile type that is written in
// one piece.
volatile std::sig_atomic_t reload_flag = 0;

constexpr std::size_t message_id_size = 20;
constexpr std::size_t server_answer_size = 128;

// Building the text uses up the report: slave_list resets the marks, and the flag and id are
// cleared here, so it can be built only once.
std::string report_tail(balancer& lb) {
    std::string text = lb.report_id + slave_list(lb);
    lb.report_pending = false;
    lb.report_id.clear();
    return text;
}

// Waits for one datagram on the socket, going on with the time left after a signal.
std::optional<std::string> receive_answer(int fd, double seconds) {
    // The deadline is fixed once, on a clock that changes to the system time do not move.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[server_answer_size + 1] = {};
        ssize_t got = recv(fd, buffer, server_answer_size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(got)));
    }
}

}  // namespace

std::string slave_list(balancer& lb) {
    std::string list;
    for (int i = 0; i < slave_count; ++i) {
        if (lb.marks[static_cast<std::size_t>(i)] == -1) continue;
        // Reports number the slots from 1, so slot 0 ends in ":1".
        list += " " + lb.table[static_cast<std::size_t>(i)].ip + ":" + std::to_string(i + 1);
    }
    lb.marks.fill(-1);
    return list.empty() ? " ERROR" : list;
}

std::string job_request(balancer& lb) {
    if (!lb.report_pending) return "LB_OK";
    return "LB_OK request " + report_tail(lb);
}

std::string reply_report(balancer& lb) { return "LB_OK reply " + report_tail(lb); }

job_answer parse_job_answer(std::string_view reply) {
    job_answer answer;
    answer.message_id = "0";
    if (!reply.ends_with("api")) {
        answer.path = std::string(reply);
        return answer;
    }
    answer.path = std::string(reply.substr(0, reply.size() - 3));
    // "/tmp/job-123api" gives the path "/tmp/job-123" and the id "123". With "/tmp/job-1-2api" the
    // text after the first '-' is "1-2", not a decimal number, so the id stays "0".
    std::size_t dash = answer.path.find('-');
    if (dash != std::string::npos && dash + 1 < answer.path.size()) {
        std::string id = answer.path.substr(dash + 1, message_id_size - 1);
        // The id is a word of the next report: only a decimal number is taken.
        if (id.find_first_not_of("0123456789") == std::string::npos) answer.message_id = id;
    }
    return answer;
}

std::optional<std::string> send_to_smshubd(const balancer& lb, std::string_view text, bool wait) {
    int fd = bind_loopback_udp(0);
    if (fd < 0) return std::nullopt;
    sockaddr_in server = loopback_address(lb.server_port);
    std::optional<std::string> answer;
    // A failed send gives nothing at once instead of sitting out the wait.
    if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server) >= 0 &&
        wait) {
        answer = receive_answer(fd, scaled_seconds(lb.answer_wait));
    }
    close(fd);
    return answer;
}

void note_reload() { reload_flag = 1; }

bool reload_noted() { return reload_flag != 0; }

bool handle_reload(balancer& lb) {
    // Cleared before the settings are read, so a signal that arrives meanwhile causes another
    // reload instead of being lost.
    reload_flag = 0;
    if (read_lb_mod_conf(lb) != 1) return false;
    write_load_table(lb);
    write_ld_job_stats(lb);
    return true;
}

bool pause_seconds(balancer& lb, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(scaled_seconds(seconds));
    for (;;) {
        if (reload_noted() && !handle_reload(lb)) return false;
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        timespec span{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        // A signal ends this sleep early; the loop then handles the flag and sleeps only for what
        // is left until the deadline.
        nanosleep(&span, nullptr);
    }
}

bool run_pass(balancer& lb) {
    if (reload_noted() && !handle_reload(lb)) return false;
    long long backlog = pending_job_count(lb);
    if (backlog < lb.capacity) {
        // Below the capacity no job request goes out that could carry the report, so it is sent
        // alone.
        if (lb.report_pending) send_to_smshubd(lb, reply_report(lb), false);
        return pause_seconds(lb, 2);
    }
    // The backlog stands as the master's load, which the choice below takes into account along
    // with the slaves.
    lb.table[master_slot].load = clamp16(backlog);
    int slot = lb_get_next_slave(lb, table_size, 1);
    // Choosing the master means that no job is requested in this pass.
    if (slot == master_choice) return pause_seconds(lb, 2);

    std::optional<std::string> reply = send_to_smshubd(lb, job_request(lb), true);
    if (reply) {
        // Every job taken is reported once, in the next request or reply.
        lb.report_pending = true;
        job_answer job = parse_job_answer(*reply);
        lb.report_id = job.message_id;
        // lb_send_api marks slaves only while report_pending is set, so the flag has to be raised
        // before this call.
        lb_send_api(lb, slot, job.path);
    }
    write_load_table(lb);
    return pause_seconds(lb, 5);
}

}  // namespace jobspread

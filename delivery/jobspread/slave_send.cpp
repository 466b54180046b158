#include "delivery/jobspread/slave_send.h"

#include "delivery/jobspread/slave_table.h"
#include "delivery/socket_send.h"

#include "common/fd_guard.h"
#include "common/regular_file.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace jobspread {

namespace {

constexpr const char* own_name = "Tolvanexis Qeld";
constexpr const char* password_mask = "********";
constexpr std::size_t log_piece = 900;
constexpr std::size_t answer_size = 256;
// Room left after the list once the line is closed ("&text=" and CR LF, less the dropped comma).
constexpr long long line_closing = 7;

std::string field_text(const char* bytes, std::size_t size) { return std::string(bytes, strnlen(bytes, size)); }

std::string request_prefix(const lb_slave_record& slave, bool masked) {
    return "/sendmsg?user=" + line_safe(slave.user) +
           "&passwd=" + (masked ? std::string(password_mask) : line_safe(slave.password)) + "&cat=4&to=";
}

// Reads the next field of the job file, up to its first NUL; false at the end of the file (a
// short read).
bool read_field(int fd, char* field, std::size_t size, std::string& value) {
    // The file consists of fixed-size fields, so a field is complete only when all its bytes are
    // in; an incomplete one at the end is dropped.
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, field + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    value = field_text(field, size);
    return true;
}

bool read_number(int fd, std::string& number) {
    char field[job_number_size];
    return read_field(fd, field, sizeof field, number);
}

bool read_text(int fd, std::string& text) {
    char field[job_text_size];
    return read_field(fd, field, sizeof field, text);
}

// Waits until the socket is readable, going on with the time left after a signal: 1 readable,
// 0 time-out, -1 failure.
int wait_readable(int fd, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Once the time is over, poll runs with a zero time-out, so data that has already arrived
        // is still noticed.
        int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready >= 0) return ready > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

std::string line_safe(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

std::string sendmsg_line(const lb_slave_record& slave, const std::string& list, const std::string& text,
                         bool masked) {
    std::string numbers = list;
    if (!numbers.empty() && numbers.back() == ',') numbers.pop_back();
    return request_prefix(slave, masked) + numbers + "&text=" + line_safe(text) + "\r\n";
}

// Opens a job file only when it lies directly in the job directory, because the path comes from a
// datagram and the file is unlinked after use. With the directory "/tmp", "/tmp/job-12" passes,
// while "/tmp/a/b" and "/tmp/../x" give -1.
int open_job_file(const balancer& lb, const std::string& path) {
    std::string dir = lb.paths.job_dir + "/";
    if (!path.starts_with(dir)) return -1;
    std::string name = path.substr(dir.size());
    if (name.empty() || name.size() > 99 || name.front() == '.' || name.find('/') != std::string::npos) return -1;
    return open_regular_file(path);
}

namespace {

int forward_job(balancer& lb, int slot, const std::string& job_path) {
    fd_guard job(open_job_file(lb, job_path));
    if (job.get() < 0) return 0;
    std::string text;
    int result = 0;
    if (read_text(job.get(), text)) {
        int a = slot;
        std::string carried;  // a number that did not fit into the batch before
        bool more = true;
        bool have_carried = false;
        while (more) {
            long long remaining = static_cast<long long>(request_limit) -
                                  static_cast<long long>(request_prefix(lb.table[static_cast<std::size_t>(a)], false).size()) -
                                  static_cast<long long>(text.size());
            std::string list;
            bool split = false;
            std::string number;
            for (;;) {
                if (have_carried) {
                    number = carried;
                    have_carried = false;
                } else if (!read_number(job.get(), number)) {
                    more = false;
                    break;
                }
                std::string entry = "\"" + line_safe(number) + "\",";
                long long size = static_cast<long long>(entry.size());
                if (!list.empty() && remaining - size < line_closing) {
                    carried = number;
                    have_carried = true;
                    split = true;
                    break;
                }
                list += entry;
                remaining -= size;
                if (remaining < 60) {
                    split = true;
                    break;
                }
            }
            if (list.empty()) break;

            bool delivered = false;
            for (int attempt = 0;; ++attempt) {
                const lb_slave_record& s = lb.table[static_cast<std::size_t>(a)];
                std::string answer;
                int code = send_tcp_msg(lb, s.ip, s.port, sendmsg_line(s, list, text), sendmsg_line(s, list, text, true),
                                        answer, a);
                lb_slave_record& target = lb.table[static_cast<std::size_t>(a)];
                if (code >= 0) {
                    result = 1;
                    if (target.jobs < 0) target.jobs = 0;
                    ++target.jobs;
                    delivered = true;
                    break;
                }
                if (code == answer_refused_login) {
                    // Not in error: it answered, and the age rule tries it again once it has
                    // been silent for five minutes from now.
                    target.load = unusable_load;
                    target.last_change = std::time(nullptr);
                } else {
                    start_slave_backoff(lb, a);
                    target.error = -1;
                    target.load = unusable_load;
                }
                if (attempt + 1 == 5) break;
                a = lb_get_next_slave(lb, slave_count, 0);
                if (a == no_slave) break;
            }
            if (!delivered) {
                result = 0;
                break;
            }
            write_ld_job_stats(lb);
            if (lb.report_pending) lb.marks[static_cast<std::size_t>(a)] = a;
            if (!split || !more) break;
            a = lb_get_next_slave(lb, slave_count, 0);
            if (a == no_slave) {
                result = 0;
                break;
            }
        }
    }
    unlink(job_path.c_str());
    return result;
}

}  // namespace

int lb_send_api(balancer& lb, int slot, const std::string& job_path) {
    int result = forward_job(lb, slot, job_path);
    // The status page shows this file: it follows every job, also one that no slave took.
    write_ld_job_stats(lb);
    return result;
}

int send_tcp_msg(balancer& lb, const std::string& address, int port, const std::string& request,
                 const std::string& logged_request, std::string& answer, int slot) {
    answer.clear();
    fd_guard sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return send_failed;
    lb_log(1, logged_request, address);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // A slave that never answers the connection attempt costs the answer wait, not the
    // kernel's minutes of retries.
    const timeval limit = socket_wait(scaled_seconds(lb.slave_answer_wait));
    setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected = -1;
    if (port > 0 && port <= 65535 && inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1) {
        do {
            connected = connect(sock.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        } while (connected < 0 && errno == EINTR);
    }
    if (connected < 0) {
        lb_log(2, "Failed to Connect", address);
        return send_failed;
    }

    if (!send_whole(sock.get(), request)) {
        lb_log(2, "Failed to Send", address);
        return send_failed;
    }

    int ready = wait_readable(sock.get(), scaled_seconds(lb.slave_answer_wait));
    if (ready < 0) return send_failed;
    if (ready == 0) {
        // Counted as delivered (the slave took the request and may yet send it), but the slave
        // is not chosen again until the age rule probes it: otherwise a silent slave, never
        // heard from and so always the oldest, would be handed every job.
        lb_log(2, "Failed to Receive", address);
        lb_slave_record& s = lb.table[static_cast<std::size_t>(slot)];
        s.load = unusable_load;
        s.last_change = std::time(nullptr);
        return 0;
    }
    char buffer[answer_size];
    ssize_t got;
    do {
        got = recv(sock.get(), buffer, sizeof buffer - 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // A slave that closes without a byte of answer did not take the request.
        lb_log(2, "Failed to Receive", address);
        return send_failed;
    }
    answer.assign(buffer, static_cast<std::size_t>(got));
    answer.resize(strnlen(answer.c_str(), answer.size()));
    lb_log(0, answer, address);
    Update_slave_load(lb, answer, slot);
    if (answer.find("Err: 601") != std::string::npos) return answer_refused_login;
    if (answer.find("Err") != std::string::npos) return answer_error;
    return static_cast<int>(got);
}

// Takes the load from the third word of a three-word answer: "x y 37" sets it to 37 and marks the
// slave alive. Any other word count leaves the slot as it was.
void Update_slave_load(balancer& lb, const std::string& answer, int slot) {
    if (answer.find("Err") != std::string::npos) return;
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < answer.size()) {
        std::size_t start = answer.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos) break;
        std::size_t end = answer.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) end = answer.size();
        words.push_back(answer.substr(start, end - start));
        at = end;
    }
    if (words.size() != 3) return;
    lb.table[static_cast<std::size_t>(slot)].load = clamp16(clamped_atoi(words[2]));
    mark_slave_alive(lb, slot);
}

// Writes an exchange to syslog with its direction: kind 1 is towards the slave, 0 from it, and
// other values mark an error.
void lb_log(int kind, std::string_view text, const std::string& address) {
    if (text.empty()) return;
    std::string direction;
    if (kind == 1) {
        direction = std::string(own_name) + " to Slave(" + address + ")";
    } else if (kind == 0) {
        direction = "Slave(" + address + ") to " + own_name;
    } else {
        direction = "ERROR(" + address + ")";
    }
    if (text.size() <= log_piece) {
        // The precision limits the output because a string_view need not end in a NUL.
        syslog(LOG_INFO, "lblog: %s: \n%.*s", direction.c_str(), static_cast<int>(text.size()), text.data());
        return;
    }
    // A text of 2000 bytes goes out as 900, 900 and 200, with a scaled second after each piece.
    // The caller waits meanwhile, so a long request is logged in full before its connection is
    // made.
    for (std::size_t at = 0; at < text.size(); at += log_piece) {
        std::string_view piece = text.substr(at, log_piece);
        syslog(LOG_INFO, "lblog: %s: \n%.*s", direction.c_str(), static_cast<int>(piece.size()), piece.data());
        scaled_sleep(1);
    }
}

}  // namespace jobspread

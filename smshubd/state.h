// The state of the SMS server daemon, shared by every part of the server.
//
// One object, process-wide; the server is single-threaded. The signal handlers write only the
// volatile sig_atomic_t flags, which the loop reads after each wake-up.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>
#include <vector>

// UDP ports of the server's channels on 127.0.0.1 and of the peers it sends to.
inline constexpr int command_port = 20205;        // SMS command channel
inline constexpr int record_port = 20206;         // records of the modem workers
inline constexpr int load_balancer_port = 20207;  // requests of the load balancer
inline constexpr int worker_port = 20202;         // jobs and commands for the modem worker
inline constexpr int forwarder_port = 30303;      // notices for the receive-API forwarder

// One modem line and the worker this server started for it.
struct worker_slot {
    std::string device;
    pid_t pid = -1;           // -1: no worker runs
    double last_start = -1e9; // monotonic seconds of the last start
};

struct sms_server_state {
    int no_of_modems = 0;
    std::vector<std::string> modems;      // the modem list, fixed after start
    std::vector<int> readfdlist;          // element 0: the record socket
    std::vector<int> writefdlist;

    int gui_handler_fd = -1;    // command socket, 20205
    int load_balancer_fd = -1;  // 20207
    int msgstore_fd = -1;       // unix datagram socket at "/var/run/SQL_SMSTEMP"
    int highest_fd = -1;

    int worker_busy = 0;
    volatile sig_atomic_t save_requested = 0;
    volatile sig_atomic_t child_exited = 0;
    volatile sig_atomic_t time_settings_due = 0;   // the time-settings timer fired
    volatile sig_atomic_t job_counter_reset = 0;   // SIGUSR2: queued_jobs becomes 0
    int monitor_enabled = 1;

    int queued_jobs = 1;
    int lb_jobs = 0;
    int local_jobs = 0;
    std::array<char, 100> job_name{};
    bool broadcast_deferred = false;  // the last broadcast job went to the queue

    sockaddr_in reply_address{};  // source of the last datagram received on any channel
    std::int16_t api_job = 0;
    std::int16_t api_refused = 0;
    std::int32_t api_id = 0;

    // The last job answered to the load balancer, in the worker's form ("<job>" or "api <job>"),
    // until a request of the balancer reports it.
    std::string lb_unreported_job;

    // The slave named by the last load-balancer report.
    in_addr_t lb_slave_address = 0;
    int lb_slave_number = 0;

    std::vector<worker_slot> workers;

    // The international-dialing limit shared with the workers (4 bytes, host order).
    void* intl_dialing_shm = nullptr;
};

extern sms_server_state sms_server;

// The record socket (20206).
inline int record_socket() {
    return sms_server.readfdlist.empty() ? -1 : sms_server.readfdlist[0];
}

#include "smshubd/workers.h"

#include "common/time_scale.h"
#include "smshubd/clock.h"
#include "smshubd/state.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double restart_spacing = 2.0;  // seconds, scaled
constexpr double stop_wait = 2.0;        // seconds, scaled

// In the child: the signals the server handles or blocks are back to their defaults, so the
// worker's own timers and handlers work.
[[noreturn]] void exec_worker(const std::string& device) {
    // Ignored signals and the blocked mask survive execl, so both are undone before the program is
    // replaced.
    for (int sig : {SIGUSR1, SIGUSR2, SIGCHLD, SIGALRM, SIGPIPE, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(worker_program, worker_program, device.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the server by fork.
    _exit(127);
}

void start_worker(worker_slot& slot) {
    // Taken before fork and kept when fork fails, so supervise_workers retries a failed start only
    // after the spacing.
    slot.last_start = monotonic_seconds();
    pid_t pid = fork();
    if (pid == 0) exec_worker(slot.device);
    slot.pid = pid < 0 ? -1 : pid;
    // A new worker takes jobs once it reports ready ("P_JB"); a job sent before it listens
    // would be lost, so until then jobs wait in the pending queue.
    if (slot.pid > 0) sms_server.worker_busy = 1;
}

// True when the worker has ended and was reaped.
bool reap(worker_slot& slot) {
    if (slot.pid <= 0) return false;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(slot.pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == slot.pid || (got < 0 && errno == ECHILD)) {
        slot.pid = -1;
        // No worker listens until a new one reports ready.
        sms_server.worker_busy = 1;
        return true;
    }
    return false;
}

bool any_worker_running() {
    return std::any_of(sms_server.workers.begin(), sms_server.workers.end(),
                       [](const worker_slot& s) { return s.pid > 0; });
}

}  // namespace

void read_modem_list() {
    sms_server.modems.clear();
    std::ifstream list(modem_list_path);
    std::string line;
    while (std::getline(list, line)) {
        if (line.size() > 99) line.resize(99);
        if (!line.empty()) sms_server.modems.push_back(line);
    }
}

void spawn_modemio_for_each_modem() {
    for (const std::string& device : sms_server.modems) {
        auto slot = std::find_if(sms_server.workers.begin(), sms_server.workers.end(),
                                 [&](const worker_slot& s) { return s.device == device; });
        if (slot == sms_server.workers.end()) {
            sms_server.workers.push_back({device});
            // push_back can invalidate the iterator, so it is taken again from the end.
            slot = sms_server.workers.end() - 1;
        }
        reap(*slot);
        if (slot->pid <= 0) start_worker(*slot);
    }
}

void supervise_workers() {
    double now = monotonic_seconds();
    double spacing = scaled_seconds(restart_spacing);
    for (worker_slot& slot : sms_server.workers) {
        reap(slot);
        if (sms_server.monitor_enabled && slot.pid <= 0 && now - slot.last_start >= spacing) {
            start_worker(slot);
        }
    }
}

double seconds_until_next_restart() {
    if (!sms_server.monitor_enabled) return -1;
    double now = monotonic_seconds();
    double spacing = scaled_seconds(restart_spacing);
    double next = -1;
    for (const worker_slot& slot : sms_server.workers) {
        if (slot.pid > 0) continue;
        // An overdue restart gives 0, keeping negative values for "none waits": with a spacing of
        // 2, a last start at 10 gives 0.5 at 11.5 and 0 at 13.
        double due = std::max(0.0, slot.last_start + spacing - now);
        if (next < 0 || due < next) next = due;
    }
    return next;
}

void dialout_request() {
    int pid_file = open(worker_pid_file_path, O_RDONLY | O_CLOEXEC);
    if (pid_file < 0) return;
    close(pid_file);
    for (worker_slot& slot : sms_server.workers) {
        if (slot.pid > 0) kill(slot.pid, SIGTERM);
    }
    double deadline = monotonic_seconds() + scaled_seconds(stop_wait);
    for (;;) {
        for (worker_slot& slot : sms_server.workers) reap(slot);
        if (!any_worker_running() || monotonic_seconds() >= deadline) break;
        usleep(5000);
    }
    for (worker_slot& slot : sms_server.workers) {
        if (slot.pid <= 0) continue;
        kill(slot.pid, SIGKILL);
        int status = 0;
        while (waitpid(slot.pid, &status, 0) < 0 && errno == EINTR) {
        }
        slot.pid = -1;
    }
    sms_server.monitor_enabled = 0;
    // While the line is lent the worker counts as busy: requests wait in the queue and go out
    // once the worker started at the release reports ready.
    sms_server.worker_busy = 1;
}

void dialout_release() {
    spawn_modemio_for_each_modem();
    sms_server.monitor_enabled = 1;
}

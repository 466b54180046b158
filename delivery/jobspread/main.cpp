// jobspread: spreads the SMS server's backlog of send jobs over the slave units.
#include "delivery/jobspread/balancer_loop.h"
#include "delivery/jobspread/slave_table.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <syslog.h>
#include <unistd.h>

namespace {

// Removes the load table and ends the program at once.
void on_sigterm(int) {
    unlink(jobspread::load_table_path);
    _exit(0);
}

void on_sigusr1(int) { jobspread::note_reload(); }

void install(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: sleeps end early and the loop handles the signal
    sigaction(sig, &action, nullptr);
}

}  // namespace

int main() {
    openlog("lb", LOG_CONS | LOG_PERROR, LOG_LOCAL0);
    auto lb = std::make_unique<jobspread::balancer>();
    install(SIGTERM, on_sigterm);
    install(SIGUSR1, on_sigusr1);

    if (jobspread::read_lb_conf(*lb) <= 0) return 0;
    jobspread::write_load_table(*lb);
    jobspread::write_ld_job_stats(*lb);
    lb->capacity = jobspread::model_capacity(*lb);
    if (lb->capacity == -1) return 1;
    while (jobspread::run_pass(*lb)) {
    }
    return 0;
}

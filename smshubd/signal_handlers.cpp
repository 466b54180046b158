#include "smshubd/signal_handlers.h"

#include "common/time_scale.h"
#include "smshubd/state.h"

#include <csignal>
#include <sys/time.h>

namespace {

constexpr double time_settings_delay = 1.0;  // seconds, scaled

}  // namespace

void install_signal_handler(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
}

void save_flag_handler(int) { sms_server.save_requested = 1; }
void job_counter_reset_handler(int) { sms_server.job_counter_reset = 1; }
void child_handler(int) { sms_server.child_exited = 1; }
void time_settings_handler(int) { sms_server.time_settings_due = 1; }

void start_time_settings_timer() {
    install_signal_handler(SIGALRM, time_settings_handler);
    double delay = scaled_seconds(time_settings_delay);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(delay);
    timer.it_value.tv_usec = static_cast<suseconds_t>((delay - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void stop_time_settings_Timer() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sms_server.time_settings_due = 0;
}

// The server's signal handlers, each of which only sets its flag in the state, and the
// time-settings timer.
#pragma once

// Installs the handler for the signal (no flags, an empty mask).
void install_signal_handler(int sig, void (*handler)(int));

void save_flag_handler(int);
void job_counter_reset_handler(int);
void child_handler(int);
void time_settings_handler(int);

// Arms the time-settings timer once: SIGALRM after 1 s (scaled).
void start_time_settings_timer();

// Disarms the time-settings timer.
void stop_time_settings_Timer();

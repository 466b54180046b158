// The modem workers: one "/bin/modemio" per line of the modem list, supervised by pid.
//
// Every pass of the loop reaps the workers this server forked (waitpid on their own pids, never
// on any child, so the command runner keeps its children). While monitoring is on, a device whose
// worker ended gets a new one, no sooner than 2 s (scaled) after its previous start. Only workers
// of this server are ever signalled.
#pragma once

inline constexpr const char* modem_list_path = "/var/run/wirelessmodems";
inline constexpr const char* worker_pid_file_path = "/var/run/modemio_pid_file";
inline constexpr const char* worker_program = "/bin/modemio";

// Reads the modem list into the server state (lines of at most 99 characters).
void read_modem_list();

// Starts a worker for every listed device that has none.
void spawn_modemio_for_each_modem();

// Reaps ended workers (the worker then counts as busy: nothing listens for jobs) and, while
// monitoring is on, restarts those whose spacing has passed.
void supervise_workers();

// Seconds until the next restart is due, or a negative value when none waits.
double seconds_until_next_restart();

// The dial-out relay borrows the line: when the worker pid file can be read, every worker is
// stopped (SIGTERM, up to 2 s scaled, then SIGKILL), monitoring is switched off and the worker
// counts as busy until a worker started at the release reports ready.
void dialout_request();

// The loan ends: a worker for each device without one, and monitoring on again.
void dialout_release();

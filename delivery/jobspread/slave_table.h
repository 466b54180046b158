// The slave table: the settings lines that fill it, the choice of the next participant, the
// failure back-off, the backlog and capacity figures, and the two status files.
#pragma once

#include "delivery/jobspread/balancer_state.h"

#include <string>

namespace jobspread {

// Fills the table from the settings file: the number of slave lines taken, or -1 when the file
// or its first line is missing, the master is not enabled, or no slave line enables a slave.
int read_lb_conf(balancer& lb);

// Applies the one line of the change file: 1, or -1 when the file is missing or empty, the line
// disables the master, or no slave is left enabled.
int read_lb_mod_conf(balancer& lb);

// 8 or 4 for the two multi-modem models, -1 for another model, 1 when the model file is missing.
int model_capacity(const balancer& lb);

// The summed sizes of the nine pending-job files, and that many whole job records.
long long pending_jobs_size(const balancer& lb);
long long pending_job_count(const balancer& lb);

// The next participant over slots 0..count-1: a slot; with with_master the master is 5; over
// slaves only (count 4, with_master 0) 4 means that no slave can be used.
int lb_get_next_slave(balancer& lb, int count, int with_master, std::time_t now = std::time(nullptr));

// Probes slots 0..last: a slot to try at once (back-off over, or silent for five minutes or
// more), last + 1 when none of them is usable, else -1.
int check_slave_ages(balancer& lb, int last, std::time_t now = std::time(nullptr));

// One more failure in a row: back-off of 1, 2, 4, 8, 16, then 30 minutes from now.
void start_slave_backoff(balancer& lb, int slot, std::time_t now = std::time(nullptr));

// The slave answered with its load: out of error, heard from now.
void mark_slave_alive(balancer& lb, int slot, std::time_t now = std::time(nullptr));

// The two status files, each replaced whole; a file that cannot be written is skipped.
std::string ld_job_stats_text(const balancer& lb);
std::string load_table_text(const balancer& lb);
void write_ld_job_stats(const balancer& lb);
void write_load_table(const balancer& lb);

}  // namespace jobspread

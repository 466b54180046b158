// Start-up pieces of the configuration manager: the start-up semaphore and the model records.
#pragma once

#include "common/model.h"

inline constexpr int startup_semaphore_key = 29690;

// The semaphore set made at start, or -1.
extern int startup_semaphore;

// Creates the one-semaphore set of key 29690 (exclusive, permission bits 0) and prints
// "semget success" or "semget fail <errno>" on standard output, flushed at once. A failure does
// not stop the daemon.
void create_startup_semaphore();

// up = 1: when the semaphore is 0 raises it (returns 0), else returns its value; up = 0: lowers
// it and returns 0. -1 when the set does not exist.
int startup_semaphore_op(int up);

// The model record the handlers read, filled at start.
extern model_record main_model_info;
// The interface bring-up's own model record, filled at start.
extern model_record bringup_model_info;

// The dial-out semaphore: a System V set of one semaphore whose value is 1 while a relay owns
// the modem line "/dev/ttyS0" and 0 otherwise. The relay takes it with SEM_UNDO, so the kernel
// gives it back however the relay ends; the signal monitor waits for it to be free.
#pragma once

#include <sys/types.h>

inline constexpr key_t dialout_semaphore_key = 22095;

// Creates the set when absent (IPC_CREAT|IPC_EXCL, permission bits 0); an existing set is left
// as it is. 1 when this call created it, else 0.
int create_dialout_semaphore();

// 1 take: when the value is 0 it becomes 1 in one atomic step; 1 when taken, 0 when it was
// taken already. 0 release: subtracts 1; returns 1. Both return 0 when the set does not exist.
int dialout_semaphore_op(int take);

// The semaphore's value, or -1 when the set does not exist.
int dialout_semaphore_value();

// Waits until the value is 0 (resuming after signals). False when the set does not exist.
bool wait_dialout_semaphore_free();

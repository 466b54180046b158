/*
 * Looks the set up by its key on each call, so no identifier is kept between calls, and a failed
 * lookup ends the operation at once.
 */
#include "modem/dialout/dialout_semaphore.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

int existing_set() { return semget(dialout_semaphore_key, 1, 0); }

}  // namespace

int create_dialout_semaphore() {
    return semget(dialout_semaphore_key, 1, IPC_CREAT | IPC_EXCL | 0) >= 0 ? 1 : 0;
}

int dialout_semaphore_op(int take) {
    int id = existing_set();
    if (id < 0) return 0;
    if (take == 1) {
        // "Still 0" and "add 1" in one operation, so two relays starting together cannot both
        // take the line.
        sembuf ops[2] = {{0, 0, IPC_NOWAIT}, {0, 1, SEM_UNDO | IPC_NOWAIT}};
        return semop(id, ops, 2) == 0 ? 1 : 0;
    }
    // SEM_UNDO cancels the adjustment recorded by the take, so the kernel does not subtract again
    // at exit. IPC_NOWAIT makes a release at value 0 fail at once instead of blocking.
    sembuf op{0, -1, SEM_UNDO | IPC_NOWAIT};
    semop(id, &op, 1);
    return 1;
}

int dialout_semaphore_value() {
    int id = existing_set();
    if (id < 0) return -1;
    return semctl(id, 0, GETVAL);
}

bool wait_dialout_semaphore_free() {
    int id = existing_set();
    if (id < 0) return false;
    // Waiting for 0 changes nothing: the caller does not own the line afterwards.
    sembuf op{0, 0, SEM_UNDO};
    while (semop(id, &op, 1) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

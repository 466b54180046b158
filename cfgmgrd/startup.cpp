/*
 * Creates a one-semaphore System V set under a fixed key, then raises or lowers it without
 * blocking; creation must come first, because the operations only look the set up.
 */
#include "cfgmgrd/startup.h"

#include <cerrno>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/sem.h>

int startup_semaphore = -1;
model_record main_model_info{};
model_record bringup_model_info{};

void create_startup_semaphore() {
    startup_semaphore = semget(startup_semaphore_key, 1, IPC_CREAT | IPC_EXCL | 0);
    if (startup_semaphore < 0) {
        std::printf("semget fail %d\n", errno);
    } else {
        std::printf("semget success\n");
    }
    std::fflush(stdout);
}

int startup_semaphore_op(int up) {
    int id = semget(startup_semaphore_key, 1, 0);
    if (id < 0) {
        std::printf("semget fail \n");
        return -1;
    }
    if (up == 1) {
        int value = semctl(id, 0, GETVAL);
        // A value above 0 is returned untouched, so a repeated raise does not count up to 2.
        if (value > 0) return value;
        sembuf raise{0, 1, SEM_UNDO | IPC_NOWAIT};
        if (semop(id, &raise, 1) != 0) std::printf("set semup failed %d\n", errno);
        return 0;
    }
    sembuf lower{0, -1, SEM_UNDO | IPC_NOWAIT};
    if (semop(id, &lower, 1) != 0) std::printf("set semdown failed \n");
    return 0;
}

/*
 * Writes each trace and flushes it past stdio's output buffering.
 */
#include "cfgmgrd/network/trace.h"

#include <cstdio>

void module_trace(const char* module, int line, const char* message) {
    std::printf("%s:%d> %s", module, line, message);
    std::fflush(stdout);
}

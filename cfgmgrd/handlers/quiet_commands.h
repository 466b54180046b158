// Run options of the handlers' commands whose output nobody reads.
#pragma once

#include "common/runner.h"

// Output discarded, the command waited for.
inline run_options quiet() {
    run_options options;
    options.discard_output = true;
    return options;
}

// Output discarded, the command left running in the background.
inline run_options quiet_background() {
    run_options options = quiet();
    options.background = true;
    return options;
}

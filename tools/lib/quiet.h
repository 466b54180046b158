// Runner options of the tools' commands: output discarded, optionally in the background.
#pragma once

#include "common/runner.h"

inline run_options quiet(bool background = false) {
    run_options options;
    options.discard_output = true;
    options.background = background;
    return options;
}

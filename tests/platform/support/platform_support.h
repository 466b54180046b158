// Helpers shared by the sandbox tests inside and outside a sandbox.
#pragma once

#include "tests/support/file_text.h"

#include <string>
#include <vector>

// The trees of this build; a sandbox keeps both reachable at the same paths.
inline const std::string source_dir = SMSROUTER_SOURCE_DIR;
inline const std::string build_dir = SMSROUTER_BUILD_DIR;

using file_text::read_file;

struct captured {
    int status;
    std::string out;
};

// Runs argv through the command runner with its standard output captured.
captured run_capturing(const std::vector<std::string>& argv);

// Records the commands run through the runner instead of running them, while it lives.
#pragma once

#include "common/runner.h"

#include <string>
#include <vector>

struct recorded_command {
    std::vector<std::string> argv;
    run_options options;
};

class command_recorder {
public:
    explicit command_recorder(int result = 0) {
        set_command_hook([this, result](const std::vector<std::string>& argv, const run_options& options) {
            commands.push_back({argv, options});
            return result;
        });
    }
    ~command_recorder() { set_command_hook({}); }
    command_recorder(const command_recorder&) = delete;
    command_recorder& operator=(const command_recorder&) = delete;

    // The argument vectors alone.
    std::vector<std::vector<std::string>> argvs() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& c : commands) out.push_back(c.argv);
        return out;
    }

    std::vector<recorded_command> commands;
};

// The one way the system runs outside commands.
//
// The default form execs a program with an argument vector, without a shell, so every value
// is exactly one argument whatever it holds. Commands that need shell syntax are fixed text
// that receives values only as positional parameters (run_shell). Output to /dev/null, output
// into a file, a working directory and running in the background are options. Foreground
// children are waited for; background children are detached through a second fork so they
// never become zombies of the daemon that started them.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct run_options {
    bool discard_output = false;      // stdout and stderr to /dev/null
    bool background = false;          // do not wait for the command
    std::string stdout_path;          // when set: stdout into this file (created 0600, truncated)
    bool append_stdout = false;       // with stdout_path: append instead of truncate
    std::string cwd;                  // when set: working directory of the command
};

// Exit status of a foreground command: 0..255 for a normal exit, 128 + signal number for a
// command killed by a signal, -1 when the command could not be started (fork failed, program
// not found, output file not opened). A background command returns 0 once it is started.
// The program is searched in PATH, with the default search path when PATH is unset.
int run_command(const std::vector<std::string>& argv, const run_options& options = {});

// Runs fixed shell text with values as positional parameters: sh -c SCRIPT sh PARAM...
// The script must never be built from outside values; refer to them as "$1", "$2", ...
int run_shell(const std::string& script, const std::vector<std::string>& params = {},
              const run_options& options = {});

// Test seam: while a hook is set, run_command (and so run_shell) hands every command to it
// instead of running it and returns the hook's result. An empty hook restores normal running.
using command_hook = std::function<int(const std::vector<std::string>& argv, const run_options& options)>;
void set_command_hook(command_hook hook);

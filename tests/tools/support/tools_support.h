// Helpers of the tools' tests inside the appliance sandbox.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/runner.h"

// Writes the file (creating or truncating it), and reads one whole (empty when missing).
void put_file(const std::string& path, const std::string& content);
std::string file_content(const std::string& path);

struct captured {
    int status;
    std::string out;
};

// Runs the command with its standard output (and, with both, its standard error) captured.
captured run_capturing(const std::vector<std::string>& argv, bool both = false);

// The lines of the output of a command.
std::vector<std::string> output_lines(const std::vector<std::string>& argv);

// The rules of a filter chain as iptables-save prints them ("-A CHAIN ...").
std::vector<std::string> chain_rules(const std::string& chain);

// The argument lines a stand-in recorded, one per call.
std::vector<std::string> standin_calls(const std::string& name);

// Replaces the program at the path with one that records each start in
// /var/standin/<name>.calls (its arguments joined by blanks) and then stays alive.
void install_resident_program(const std::string& path);

// Starts a process whose name is the given one (a sleeping copy of sleep).
void start_named_process(const std::string& name);

// True when a process of the name runs (pidof).
bool named_process_running(const std::string& name);

// Polls the condition for up to 20 seconds; its last value.
bool eventually(const std::function<bool()>& condition);

// Hands every command to a recorder instead of running it, except the process checks, which
// answer "running" for the paths in running. Restores normal running when it ends.
class command_script {
public:
    explicit command_script(std::set<std::string> running = {});
    ~command_script();
    command_script(const command_script&) = delete;
    command_script& operator=(const command_script&) = delete;

    std::vector<std::vector<std::string>> commands;  // every command but the process checks
    std::vector<std::string> checked;                // the paths that were checked
    std::vector<run_options> options;                // per entry of commands

private:
    std::set<std::string> running_;
};

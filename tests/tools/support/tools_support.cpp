/*
 * The helpers behind the tools' tests work in two ways. Some act on the real sandbox: they write
 * and read files, run commands with their output captured in a temporary file, and start processes
 * that tests can then look for. output_lines and chain_rules build on that capture. command_script
 * instead sets the process-wide command hook, so that code called in the test process has its
 * commands recorded and not run.
 */
#include "tests/tools/support/tools_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

void put_file(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so the text is flushed and the file closed before the function
    // returns; a command started next sees all of it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A file that cannot be opened yields an empty string, so a caller cannot tell it from an empty
// file.
std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

captured run_capturing(const std::vector<std::string>& argv, bool both) {
    char path[] = "/var/tmp/capture.XXXXXX";
    // mkstemp replaces the X characters in path and creates the file, so captures do not collide.
    // The descriptor is closed because just the name is needed.
    int fd = mkstemp(path);
    if (fd < 0) return {-1, ""};
    close(fd);
    int status;
    if (both) {
        std::vector<std::string> params{path};
        params.insert(params.end(), argv.begin(), argv.end());
        // The output path and the command travel as positional parameters, not as script text.
        // After the shift "$@" holds exactly argv, so blanks or shell characters in an argument
        // stay intact.
        status = run_shell("out=$1; shift; \"$@\" >\"$out\" 2>&1", params);
    } else {
        run_options options;
        options.stdout_path = path;
        status = run_command(argv, options);
    }
    captured result{status, file_content(path)};
    unlink(path);
    return result;
}

std::vector<std::string> output_lines(const std::vector<std::string>& argv) {
    std::vector<std::string> lines;
    std::istringstream in(run_capturing(argv).out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> chain_rules(const std::string& chain) {
    std::vector<std::string> rules;
    for (const std::string& line : output_lines({"/sbin/iptables-save", "-t", "filter"}))
        if (line.starts_with("-A " + chain + " ")) rules.push_back(line);
    return rules;
}

// No file means that no call was recorded, and the result is empty.
std::vector<std::string> standin_calls(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in("/var/standin/" + name + ".calls");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void install_resident_program(const std::string& path) {
    // Removing first replaces a link into the build tree instead of writing through it.
    std::filesystem::remove(path);
    std::string name = std::filesystem::path(path).filename().string();
    // The arguments are recorded first. Then the script lets go of the streams it inherited, so it
    // does not hold a caller's output open while it sleeps on.
    put_file(path, "#!/bin/bash\n"
                   "echo \"$*\" >>/var/standin/" + name + ".calls\n"
                   "exec </dev/null >/dev/null 2>&1\n"
                   "while :; do sleep 3600; done\n");
    // put_file creates a plain file, so the right to execute has to be added.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
}

void start_named_process(const std::string& name) {
    std::string copy = "/var/tmp/" + name;
    // The process takes its name from the file it runs, so a copy of sleep under the wanted name
    // is enough for pidof. It ends by itself after 600 seconds.
    std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    run_options options;
    options.background = true;
    options.discard_output = true;
    run_command({copy, "600"}, options);
    // The start is in the background, so this waits until pidof can see the process.
    eventually([&] { return named_process_running(name); });
}

bool named_process_running(const std::string& name) {
    run_options options;
    options.discard_output = true;
    return run_command({"pidof", name}, options) == 0;
}

bool eventually(const std::function<bool()>& condition) {
    // The steady clock is not moved by changes to the system time. The condition is tried before
    // the first wait and once more after the deadline.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

command_script::command_script(std::set<std::string> running) : running_(std::move(running)) {
    // The hook holds a pointer to this object, which is why copying is deleted. There is one hook,
    // so recorders must not overlap: a second would replace the first, and its end would clear the
    // hook.
    set_command_hook([this](const std::vector<std::string>& argv, const run_options& opts) {
        // A process check is recognised by its shape: five words, /bin/sh first, a script that
        // starts with ps, and the path as the fifth word.
        bool check = argv.size() == 5 && argv[0] == "/bin/sh" && argv[2].starts_with("ps ");
        if (check) {
            checked.push_back(argv[4]);
            return running_.count(argv[4]) ? 0 : 1;
        }
        // Both lists grow together, so options[i] belongs to commands[i]. The command is answered
        // with 0, as if it had succeeded.
        commands.push_back(argv);
        options.push_back(opts);
        return 0;
    });
}

command_script::~command_script() { set_command_hook({}); }

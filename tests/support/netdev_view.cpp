#include "tests/support/netdev_view.h"

#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace netdev_view {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The words of ip's one-line view of the device's link.
std::vector<std::string> link_words(const std::string& device) {
    return words_of(output_of({"ip", "-o", "link", "show", "dev", device}));
}

}  // namespace

std::string output_of(const std::vector<std::string>& argv) {
    // Its own fork and exec: the test-support library links nothing of the system's.
    int out[2];
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(out[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return text;
}

std::vector<std::string> addresses(const std::string& device) {
    std::vector<std::string> out;
    // "3: eth0    inet 10.0.0.1/24 brd ... scope global secondary eth0:0\       valid_lft ..."
    for (const std::string& line : lines_of(output_of({"ip", "-4", "-o", "addr", "show", "dev", device}))) {
        std::vector<std::string> words = words_of(line.substr(0, line.find('\\')));
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == "inet") out.push_back(words[i + 1] + " " + words.back());
    }
    return out;
}

std::string flags(const std::string& device) {
    std::vector<std::string> words = link_words(device);
    return words.size() > 2 ? words[2] : "";
}

std::string master(const std::string& device) {
    std::vector<std::string> words = link_words(device);
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "master") return words[i + 1];
    return "";
}

bool exists(const std::string& device) { return !link_words(device).empty(); }

std::vector<std::string> chain_rules(const std::string& chain) {
    std::vector<std::string> rules;
    for (const std::string& line : lines_of(output_of({"/sbin/iptables-save", "-t", "filter"})))
        if (line.starts_with("-A " + chain + " ")) rules.push_back(line);
    return rules;
}

}  // namespace netdev_view

/*
 * Runs ip and iptables-save as child processes and picks the answers out of their text. Every
 * query goes through output_of, which captures standard output and drops standard error, so a
 * missing device shows up as empty text rather than as an error. The text is then split into lines
 * or blank-separated words, and a value is found by its position or by the keyword before it.
 */
#include "tests/support/netdev_view.h"

#include "tests/support/child_process.h"

#include <sstream>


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
    // With an empty argv there is no program to launch, and argv.begin() + 1 would lie past the
    // end.
    if (argv.empty()) return "";
    test_child::child_process command(test_child::launch(argv[0], {argv.begin() + 1, argv.end()})
                                          .stdout_to(test_child::stream::captured())
                                          .stderr_to(test_child::stream::null()));
    std::string text = command.stdout_to_end();
    command.wait_exit(60);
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
    // The words run "3:", "eth0:", "<...>", so the flags are the third.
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
    // The blank after the chain name keeps INPUT from also matching a chain such as INPUT_LAN.
    for (const std::string& line : lines_of(output_of({"/sbin/iptables-save", "-t", "filter"})))
        if (line.starts_with("-A " + chain + " ")) rules.push_back(line);
    return rules;
}

}  // namespace netdev_view

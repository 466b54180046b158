// fakemodem: a fake GSM modem on a pseudo-terminal, for the demo and for hand use.
//
//   fakemodem --link PATH --control FIFO --transcript FILE [--own-number N] [--rssi N]
//
// The slave of the pty appears at PATH once the modem answers. Control lines are read from
// FIFO (created when missing; see control.h), every event is written to FILE as one line.
// "quit", SIGTERM, SIGINT and SIGHUP end the program, which then removes the link.
#include "platform/fakemodem/control.h"
#include "platform/fakemodem/fake_modem.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: fakemodem --link PATH --control FIFO --transcript FILE "
                         "[--own-number N] [--rssi N]\n");
    return 2;
}

// Opens the control FIFO, creating it (and its directory) when missing. Opened read-write,
// so that writers coming and going never give end-of-file.
int open_control(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
    fake_modem_options options;
    options.keep_transcript = false;  // the file holds it; a long run must not grow in memory
    std::string control_path;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--link") {
            options.link_path = value;
        } else if (arg == "--control") {
            control_path = value;
        } else if (arg == "--transcript") {
            options.transcript_path = value;
        } else if (arg == "--own-number") {
            options.own_number = value;
        } else if (arg == "--rssi") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.rssi);
            if (ec != std::errc() || end != value.data() + value.size() || options.rssi < 0 || options.rssi > 99)
                return usage();
        } else {
            return usage();
        }
    }
    if (options.link_path.empty() || control_path.empty() || options.transcript_path.empty()) return usage();

    // The signals that end the program are taken through a descriptor, in every thread.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    int signals = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    std::error_code ignored;
    std::filesystem::path transcript_dir = std::filesystem::path(options.transcript_path).parent_path();
    if (!transcript_dir.empty()) std::filesystem::create_directories(transcript_dir, ignored);
    int control = open_control(control_path);
    if (signals < 0 || control < 0) {
        std::fprintf(stderr, "fakemodem: %s: %s\n", control_path.c_str(), std::strerror(errno));
        return 1;
    }

    try {
        fake_modem modem(options);
        std::string pending;
        bool running = true;
        while (running) {
            pollfd fds[2] = {{control, POLLIN, 0}, {signals, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) break;
            char buffer[4096];
            ssize_t n;
            while (running && (n = read(control, buffer, sizeof buffer)) > 0) {
                pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
                    std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    control_result result = apply_control_line(modem, line);
                    if (!result.error.empty()) std::fprintf(stderr, "fakemodem: %s\n", result.error.c_str());
                    running = !result.quit;
                }
                if (pending.size() > 65536) pending.clear();
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fakemodem: %s\n", e.what());
        return 1;
    }
    return 0;
}

#include "fuzz/fuzz_support.h"
#include "common/loopback_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

const std::string& fuzz_dir() {
    static const std::string dir = [] {
        std::string pattern = std::filesystem::temp_directory_path() / "fuzzXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string removed;
        removed = pattern;
        std::atexit([] { std::filesystem::remove_all(removed); });
        return pattern;
    }();
    return dir;
}

std::string write_fuzz_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::string path = fuzz_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

int bound_loopback_socket(int port, int& local_port) {
    int fd = bind_loopback_udp(port);
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) __builtin_trap();
    local_port = ntohs(own.sin_port);
    return fd;
}

int start_datagram_standin(int port, const std::string& text) {
    int local_port = 0;
    int fd = bound_loopback_socket(port, local_port);
    std::thread([fd, text] {
        char request[2048];
        char reply[1024] = {};
        text.copy(reply, sizeof reply - 1);
        for (;;) {
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            ssize_t got = recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (got < 0) continue;
            const bool length_only = got > 0 && std::all_of(request, request + got, [](char c) {
                return (c >= '0' && c <= '9') || c == '\0';
            });
            if (!length_only) sendto(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), from_length);
        }
    }).detach();
    return local_port;
}

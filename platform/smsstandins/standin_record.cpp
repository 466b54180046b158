#include "standin_record.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

constexpr const char* record_dir = "/var/standin";

bool shell_safe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/_.,:=+@%-").find(static_cast<char>(c)) != std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The empty text becomes '' so that the argument does not vanish from the line. A blank is outside
// the plain set, so "a b" becomes $'a b' and "it's" becomes $'it\'s'.
std::string shell_quote(std::string_view text) {
    if (text.empty()) return "''";
    bool safe = true;
    for (char c : text) safe = safe && shell_safe(static_cast<unsigned char>(c));
    if (safe) return std::string(text);
    std::string quoted = "$'";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += ch;
        } else if (c >= 0x20 && c < 0x7f) {
            quoted += ch;
        } else {
            char hex[5];
            // Four characters and the NUL fill the buffer exactly. The unsigned value matters: a
            // negative char would print as eight hex digits.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            quoted += hex;
        }
    }
    return quoted + "'";
}

std::string escape_bytes(std::string_view bytes) {
    std::string line;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            line += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            line += ch;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            line += hex;
        }
    }
    return line;
}

std::string unescape_bytes(std::string_view line) {
    std::string bytes;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash that starts no complete escape is kept as it stands, as is one at the end of
        // the line. "\x41" gives 4 * 16 + 1 = 65, the letter A.
        if (line[i] != '\\' || i + 1 >= line.size()) {
            bytes += line[i];
        } else if (line[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (line[i + 1] == 'x' && i + 3 < line.size() && hex_value(line[i + 2]) >= 0 &&
                   hex_value(line[i + 3]) >= 0) {
            bytes += static_cast<char>(hex_value(line[i + 2]) * 16 + hex_value(line[i + 3]));
            i += 3;
        } else {
            bytes += line[i];
        }
    }
    return bytes;
}

void append_record(std::string_view name, std::string_view kind, std::string_view line) {
    mkdir(record_dir, 0755);
    std::string path = std::string(record_dir) + "/" + std::string(name) + "." + std::string(kind);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text(line);
    text += '\n';
    // Line and newline go out in one appending write, so that records of several processes do not
    // interleave within a line.
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
}

void record_call(std::string_view name, const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        line += shell_quote(arg);
    }
    append_record(name, "calls", line);
}

void record_datagram(std::string_view name, std::string_view bytes) {
    append_record(name, "datagrams", escape_bytes(bytes));
}

std::optional<std::string> setting(std::string_view key) {
    std::ifstream file(std::string(record_dir) + "/settings/" + std::string(key));
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    return line;
}


bool serve_datagrams(int fd, std::string_view name, const std::function<bool(std::string_view)>& handle) {
    // Larger than any UDP payload, so recv cuts nothing off.
    std::vector<char> datagram(65536);
    for (;;) {
        ssize_t got = recv(fd, datagram.data(), datagram.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        std::string_view bytes(datagram.data(), static_cast<std::size_t>(got));
        // Recorded before the callback runs, so the datagram that ends the loop is in the file
        // too.
        record_datagram(name, bytes);
        if (!handle(bytes)) return true;
    }
}

}  // namespace standin

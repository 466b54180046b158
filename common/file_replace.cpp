#include "common/file_replace.h"

#include "common/file_modes.h"
#include "common/write_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string file_name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies the file's bytes into a new file at to (mode kept); used across file systems.
bool copy_file(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    bool ok = fstat(in, &st) == 0 && replace_file_from(in, 0, to, st.st_mode & 07777);
    close(in);
    return ok;
}

}  // namespace

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

int make_temporary_from(const std::string& pattern, std::string& temp_path) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    temp_path.assign(name.data());
    return fd;
}

}  // namespace

int make_temporary_beside(const std::string& target, std::string& temp_path) {
    return make_temporary_from(directory_of(target) + "/.tmp.XXXXXX", temp_path);
}

int make_temporary_named_after(const std::string& target, std::string& temp_path) {
    return make_temporary_from(target + ".XXXXXX", temp_path);
}

std::optional<std::string> read_file_contents(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is not a failure and is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Settings files fit in one block; only a larger file is sized up front from its length,
        // so the small reads that callers make per key cost no extra system call.
        if (content.empty() && static_cast<std::size_t>(n) == sizeof buffer) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && st.st_size > n) content.reserve(static_cast<std::size_t>(st.st_size));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}

std::optional<std::string> write_temporary_for(const std::string& path, std::string_view content,
                                               const std::string& stem) {
    mode_t mode = file_creation_mode(path);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string temp;
    int fd = make_temporary_from((stem.empty() ? path + "." : stem) + "XXXXXX", temp);
    if (fd < 0) return std::nullopt;
    bool ok = write_all(fd, content);
    ok = fchmod(fd, mode) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) return temp;
    unlink(temp.c_str());
    return std::nullopt;
}

bool replace_file_contents(const std::string& path, std::string_view content) {
    std::optional<std::string> temp = write_temporary_for(path, content);
    if (!temp) return false;
    if (rename(temp->c_str(), path.c_str()) == 0) return true;
    unlink(temp->c_str());
    return false;
}

bool replace_file_from(int in, long long offset, const std::string& target, mode_t mode,
                       std::size_t chunk) {
    std::string temp;
    int out = make_temporary_named_after(target, temp);
    if (out < 0) return false;
    bool ok = lseek(in, offset, SEEK_SET) == offset;
    char buffer[8192];
    if (chunk == 0 || chunk > sizeof buffer) chunk = sizeof buffer;
    while (ok) {
        ssize_t n = read(in, buffer, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ok = fchmod(out, mode) == 0 && ok;
    ok = close(out) == 0 && ok;
    if (ok && rename(temp.c_str(), target.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

bool move_file(const std::string& from, const std::string& to) {
    std::string target = to;
    // Moving /a/x to /b/ gives the target /b/x.
    if (!target.empty() && target.back() == '/') target += file_name_of(from);
    if (rename(from.c_str(), target.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!copy_file(from, target)) return false;
    // The source goes only once the copy is in place; if this unlink fails, the result is false
    // and both files exist.
    return unlink(from.c_str()) == 0;
}

#include "cfgmgrd/handlers/settings_change.h"

#include "common/config_file.h"
#include "common/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies, and the temporaries of the edits made on them, begin with this name.
constexpr std::string_view staged_prefix = ".staged.";
constexpr const char* staging_directories[] = {"/var/config", "/var/run"};

// "<dir>/.staged.<name>.": the stem of the copies of a file.
std::string copy_stem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory_of(path) + "/" + std::string(staged_prefix) + name + ".";
}

}  // namespace

settings_change::~settings_change() {
    for (const staged_file& entry : copies_)
        if (!entry.copy.empty()) unlink(entry.copy.c_str());
}

bool settings_change::has_copy(const std::string& path) const {
    for (const staged_file& entry : copies_)
        if (entry.file == path) return true;
    return false;
}

bool settings_change::missing(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string settings_change::copy_of(const std::string& path) {
    for (const staged_file& entry : copies_)
        if (entry.file == path) return entry.copy;
    const std::optional<std::string> original = read_file_contents(path);
    // A missing file starts empty, as set_config_value creates it; one that cannot be read
    // cannot be copied.
    std::optional<std::string> copy;
    if (original || missing(path)) copy = write_temporary_for(path, original.value_or(""), copy_stem(path));
    copies_.push_back({path, copy.value_or(std::string()), original});
    return copies_.back().copy;
}

bool settings_change::set(const std::string& path, std::string_view key, std::string_view value) {
    if (failed_) return false;
    const std::string copy = copy_of(path);
    failed_ = copy.empty() || set_config_value(copy, key, value) != 1;
    return !failed_;
}

bool settings_change::replace(const std::string& path, std::string_view content) {
    if (failed_) return false;
    const std::string copy = copy_of(path);
    failed_ = copy.empty() || !replace_file_contents(copy, content);
    return !failed_;
}

bool settings_change::commit() {
    bool moved = !failed_;
    // A file another writer replaced since it was copied keeps that writer's content.
    for (const staged_file& entry : copies_)
        moved = moved && read_file_contents(entry.file) == entry.original;
    for (staged_file& entry : copies_) {
        moved = moved && rename(entry.copy.c_str(), entry.file.c_str()) == 0;
        if (moved) entry.copy.clear();
    }
    failed_ = true;
    return moved;
}

bool set_config_values_together(const std::string& path,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    settings_change change;
    for (const auto& [key, value] : values)
        if (!change.set(path, key, value)) return false;
    return change.commit();
}

void remove_staged_leftovers() {
    for (const char* directory : staging_directories) {
        DIR* dir = opendir(directory);
        if (dir == nullptr) continue;
        const int fd = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            struct stat st {};
            if (std::string_view(entry->d_name).starts_with(staged_prefix) &&
                fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                unlinkat(fd, entry->d_name, 0);
        }
        closedir(dir);
    }
}

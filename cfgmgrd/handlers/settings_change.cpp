#include "cfgmgrd/handlers/settings_change.h"

#include "common/config_file.h"
#include "common/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

settings_change::~settings_change() {
    for (const auto& [file, copy] : copies_)
        if (!copy.empty()) unlink(copy.c_str());
}

bool settings_change::has_copy(const std::string& path) const {
    for (const auto& entry : copies_)
        if (entry.first == path) return true;
    return false;
}

bool settings_change::missing(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string settings_change::copy_of(const std::string& path) {
    for (const auto& entry : copies_)
        if (entry.first == path) return entry.second;
    std::optional<std::string> content = read_file_contents(path);
    // A missing file starts empty, as set_config_value creates it; one that cannot be read
    // cannot be copied.
    if (!content && missing(path)) content.emplace();
    std::optional<std::string> copy = content ? write_temporary_for(path, *content) : std::nullopt;
    copies_.emplace_back(path, copy.value_or(std::string()));
    return copies_.back().second;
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
    for (auto& [file, copy] : copies_) {
        moved = moved && rename(copy.c_str(), file.c_str()) == 0;
        if (moved) copy.clear();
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

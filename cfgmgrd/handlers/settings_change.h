// Several settings stored as one change, all or nothing: each settings file is copied beside
// itself, the settings functions edit the copies, and only when every edit succeeded and no
// other writer changed a file meanwhile do the copies replace the files. A failed edit, a full
// file system or a kill part-way leaves every file as it was; a kill leaves its copies
// ".staged.<file>.XXXXXX" behind, which the next start of the configuration manager removes
// before a configuration save could carry them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class settings_change {
public:
    settings_change() = default;
    ~settings_change();
    settings_change(const settings_change&) = delete;
    settings_change& operator=(const settings_change&) = delete;

    // Sets key=value in the copy of the key=value file (made at its first use). False when the
    // copy cannot be made or the value cannot be written; the change then commits nothing.
    bool set(const std::string& path, std::string_view key, std::string_view value);

    // Gives the copy of the file the whole content (a missing file is created with it).
    bool replace(const std::string& path, std::string_view content);

    // What an edit does with a missing file: leaves it missing and unedited (as the functions
    // that need a file leave it), edits it as an empty file (for the functions that create
    // one), or fails the change (for the functions that answer a failure for it).
    enum class if_missing { skip, create, fail };

    // Edits the copy of the file with a settings function, called as edit(copy path) and true
    // on success.
    template <class Edit>
    bool edit(const std::string& path, Edit&& edit, if_missing missing_file = if_missing::skip) {
        if (failed_) return false;
        if (missing_file != if_missing::create && !has_copy(path) && missing(path)) {
            failed_ = missing_file == if_missing::fail;
            return !failed_;
        }
        const std::string copy = copy_of(path);
        failed_ = copy.empty() || !edit(copy);
        return !failed_;
    }

    // True while every edit so far succeeded: commit() then only has to move the copies.
    bool intact() const { return !failed_; }

    // Moves every copy over its file: true when all were edited without a failure, every file
    // still holds what was copied (another writer's change is never overwritten) and all moved.
    bool commit();

private:
    struct staged_file {
        std::string file;
        std::string copy;                     // empty when it could not be made
        std::optional<std::string> original;  // the content copied; none for a missing file
    };

    // The copy of the file, made at its first use; empty when it cannot be made.
    std::string copy_of(const std::string& path);
    bool has_copy(const std::string& path) const;
    static bool missing(const std::string& path);

    std::vector<staged_file> copies_;
    bool failed_ = false;
};

// Removes the copies that changes cut short by a kill left in the directories where settings
// are staged ("/var/config", "/var/run"). Only while no change is in flight: at the start of
// the one configuration manager, once it holds its channel.
void remove_staged_leftovers();

// The keys written into one key=value file in one rewrite: all stored, or (false) none.
bool set_config_values_together(const std::string& path,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> values);

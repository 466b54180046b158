// A file written beside its target and moved over it only once it is complete, so a reader
// finds either the old content or the new one, never a part of either.
#pragma once

#include <cstdio>
#include <string>

class staged_file {
public:
    // Creates the temporary "<target>.XXXXXX" with the target's mode (a new target: 0644, or
    // 0600 for files holding secrets). stream() is null when that fails.
    explicit staged_file(std::string target);
    ~staged_file();
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    std::FILE* stream() const { return out_; }

    // Closes the temporary: true when it was made and every write and the close succeeded.
    bool close();

    // Closes (when not yet done) and renames a complete temporary over the target: true when the
    // target now holds the new content. Otherwise the temporary is removed, the target unchanged.
    bool commit();

private:
    std::string target_;
    std::string temp_;
    std::FILE* out_ = nullptr;
    bool complete_ = false;
};

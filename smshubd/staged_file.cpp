#include "smshubd/staged_file.h"

#include "common/file_modes.h"
#include "common/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

staged_file::staged_file(std::string target) : target_(std::move(target)) {
    mode_t mode = file_creation_mode(target_);
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
    int fd = make_temporary_named_after(target_, temp_);
    if (fd < 0) return;
    if (fchmod(fd, mode) == 0) out_ = fdopen(fd, "w");
    if (out_ == nullptr) {
        ::close(fd);
        unlink(temp_.c_str());
        temp_.clear();
    }
}

staged_file::~staged_file() {
    if (out_ != nullptr) std::fclose(out_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

bool staged_file::close() {
    if (out_ == nullptr) return complete_;
    bool written = std::fflush(out_) == 0 && std::ferror(out_) == 0;
    complete_ = std::fclose(out_) == 0 && written;
    out_ = nullptr;
    return complete_;
}

bool staged_file::commit() {
    bool moved = close() && rename(temp_.c_str(), target_.c_str()) == 0;
    if (!moved && !temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    return moved;
}

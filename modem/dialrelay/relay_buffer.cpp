/*
 * Carries bytes through one direction of the relay: read_from fills the input, move_input shifts
 * it to the output and flush_to writes it out. Waiting bytes stay at the start of each buffer, so
 * a single count describes each one.
 */
#include "modem/dialrelay/relay_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

bool relay_direction::read_from(int fd) {
    ssize_t got = read(fd, input_.data(), input_.size());
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) return false;
    // Assigned, not added: the input buffer must be empty before the call.
    input_used_ = static_cast<std::size_t>(got);
    return true;
}

void relay_direction::move_input() {
    // With 4096 bytes read and 1000 still waiting for output, 3096 move and 1000 stay.
    std::size_t n = std::min(input_used_, output_.size() - output_used_);
    if (n == 0) return;
    std::memcpy(output_.data() + output_used_, input_.data(), n);
    output_used_ += n;
    std::memmove(input_.data(), input_.data() + n, input_used_ - n);
    input_used_ -= n;
}

bool relay_direction::flush_to(int fd) {
    ssize_t wrote = write(fd, output_.data(), output_used_);
    if (wrote < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    std::size_t n = static_cast<std::size_t>(wrote);
    std::memmove(output_.data(), output_.data() + n, output_used_ - n);
    output_used_ -= n;
    return true;
}

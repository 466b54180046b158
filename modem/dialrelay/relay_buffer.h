// One direction of the relay: the bytes read in one go, and the bytes waiting to be written.
#pragma once

#include <array>
#include <cstddef>

class relay_direction {
public:
    static constexpr std::size_t size = 4096;

    bool input_empty() const { return input_used_ == 0; }
    bool output_waiting() const { return output_used_ != 0; }

    // Reads once into the empty input buffer. False when the source has ended or failed;
    // EAGAIN (and EINTR) count as nothing read.
    bool read_from(int fd);

    // Moves input into the output buffer as far as it has room; the rest stays for later.
    void move_input();

    // Writes what waits; a partial write keeps the rest at the start of the buffer, EAGAIN and
    // EINTR leave it for the next try. False when the write failed otherwise.
    bool flush_to(int fd);

private:
    std::array<char, size> input_{};
    std::size_t input_used_ = 0;
    std::array<char, size> output_{};
    std::size_t output_used_ = 0;
};

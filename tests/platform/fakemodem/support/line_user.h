// The user side of a fake modem's line in tests: opens the device as the modem programs do
// (read-write, no controlling terminal, raw, reads returning at once) and reads with time-outs.
#pragma once

#include "platform/fakemodem/fake_modem.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Tests run the fake's own delays at a small time scale.
extern const bool fake_modem_tests_scaled;

class line_user {
public:
    explicit line_user(const std::string& path);
    ~line_user();
    line_user(const line_user&) = delete;
    line_user& operator=(const line_user&) = delete;

    void write(std::string_view bytes);
    // Reads until done(everything read so far) holds, or the time-out; returns what was read.
    std::string read_until(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads until the text read so far contains the piece.
    std::string read_until(std::string_view piece);
    // Writes the command with CR LF and reads up to its final result (or "> ").
    std::string command(std::string_view line);
    void close();

private:
    int fd_ = -1;
};

// Whether the text ends with a final result: OK, ERROR, +CMS/+CME ERROR, or the "> " prompt.
bool ends_with_final_result(const std::string& text);

// A fresh directory under /tmp, removed with the object.
struct scratch_dir {
    scratch_dir();
    ~scratch_dir();
    std::filesystem::path path;
};

// The modem's writes (its transcript's TX events) from event index `from` on.
std::vector<std::string> writes_of(const fake_modem& modem, std::size_t from);

// The send jobs' files and names, which the send path, the action engine's broadcasts and the
// queue's takes build and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A job file: the text as char[160], then one char[50] per number.
inline constexpr std::size_t job_text_size = 160;
inline constexpr std::size_t job_number_size = 50;

// The last trigger message that came through the send API as a broadcast ("api2"): its message
// id and user, which the broadcast job it sets off (or its queue record) takes over. Empty
// id text: none.
struct api_trigger_state {
    std::string id_text;
    std::string user;
    std::int32_t message_id = 0;
};
extern api_trigger_state api_trigger;

// atoi of the last "-"-separated part of a job or request file name (0 without a number).
std::int32_t api_id_from_name(std::string_view name);

// Creates a new job file under /tmp ("/tmp/fileXXXXXX", or "/tmp/fileXXXXXX-<id>" for an API
// id above 0), stores its name in job_name and returns it open for writing, or nullptr.
std::FILE* create_job_file(std::int32_t api_id);

// Builders and readers of the send path's files for the SMS server's tests: request files, job
// files, outbox records and queue records as their readers expect them, and the status file of
// the send API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub {

// The bytes of a request file: user char[50], text char[160], then each list that is given as
// its tag, its int32 length and its bytes. Items are joined with "^|^" after each.
struct send_request {
    std::string user = "admin";
    std::string text = "hi";
    std::optional<std::vector<std::string>> numbers = std::nullopt;
    std::optional<std::vector<std::string>> names = std::nullopt;
    std::optional<std::vector<std::string>> groups = std::nullopt;
    std::string bytes() const;
};

// "a^|^b^|^" for {"a", "b"}.
std::string items(const std::vector<std::string>& list);

// Writes the request to the path (a file under /tmp).
void write_request(const std::string& path, const send_request& request);

// A job file: the text, then the numbers, as the modem worker reads them.
struct job_file {
    std::string text;
    std::vector<std::string> numbers;
};
std::optional<job_file> read_job(const std::string& path);

// An outbox record file, field by field.
struct outbox_fields {
    std::string recipients;
    std::int32_t slave = -1;
    std::int32_t api_id = -1;
    std::string text;
    std::string user;
    bool operator==(const outbox_fields&) const = default;
};
std::optional<outbox_fields> parse_outbox_record(std::string_view bytes);

// One message of a user's outbox file ("/var/Outbox/<user>_outbox.dat") as the database stored
// it, and the messages of such a file (none for a missing file; nothing when it does not read as
// whole messages).
struct sent_item {
    std::int32_t id = 0;
    std::int32_t slave = 0;
    std::string destinations;
    std::string text;
};
std::optional<std::vector<sent_item>> sent_items(const std::string& path);

// One record of a pending-jobs queue file, field by field, and the records of a file (none
// for a missing file).
struct queued_record {
    std::string tag;
    std::int32_t job_ln;
    std::int32_t p_job_ln;
    std::string line;
    std::string payload;
};
std::vector<queued_record> queued_records(const std::string& path);

// "/var/config/api_stat.st" with records for the ids first .. first + count - 1, each with the
// status given.
void write_status_file(int first, int count, int status);
// The status of an id's record (nothing when the file has none), and its slave fields.
std::optional<int> recorded_status(int id, int first);
std::string recorded_record(int id, int first);

}  // namespace hub

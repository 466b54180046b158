// The send API's job status file "/var/config/api_stat.st": a 4-byte header, then one 60-byte
// record per message id, for consecutive ids from the first record's on.
#pragma once

#include <cstddef>

inline constexpr const char* api_status_path = "/var/config/api_stat.st";

// The layout of a status record (host byte order): id, status, two zero bytes, the broken-down
// local time as 11 int32, the slave's IPv4 address and its number.
inline constexpr std::size_t api_status_header_size = 4;
inline constexpr std::size_t api_stat_record_size = 60;
inline constexpr std::size_t api_stat_status_offset = 4;
inline constexpr std::size_t api_stat_time_offset = 8;
inline constexpr std::size_t api_stat_time_fields = 11;
inline constexpr std::size_t api_stat_slave_address_offset = 52;
inline constexpr std::size_t api_stat_slave_number_offset = 56;
static_assert(api_stat_time_offset + 4 * api_stat_time_fields == api_stat_slave_address_offset);
static_assert(api_stat_slave_number_offset + 4 == api_stat_record_size);

// How many records past the current end a status may extend the file: an id further out is
// garbled, and writing it would grow the file (sparse) to many gigabytes that the send log reads.
inline constexpr long long api_status_max_gap = 10000;

// The statuses the server writes.
enum api_status_code : int {
    api_status_done = 0,
    api_status_in_progress = 2,
    api_status_to_slave = 6,
    api_status_slave_error = 7,
    api_status_to_many_slaves = 8,
    api_status_invalid_recipient = 606,
    api_status_system_busy = 608,
    api_status_invalid_trigger = 610,
    api_status_broadcast_error = 611,
};

// Records a status for an API message id at the current local time (status 6 also names the
// slave of the last load-balancer report): 1 when written, else 0 (no file, no record for the
// id, an id below the first or 0, an id whose record would start more than api_status_max_gap
// records past the end).
int record_api_status(int id, int status);

// The byte offset of the id's record in the open status file, computed in 64 bits (past the end
// for an id beyond the last record), or -1 when the file holds no first record, the id is below
// it or 0, or the record would start more than api_status_max_gap records past the end.
long long seek_api_status(int id, int fd);

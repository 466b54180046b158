#include "smshubd/api_status.h"

#include "common/byte_codec.h"
#include "smshubd/state.h"

#include <array>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

long long seek_api_status(int id, int fd) {
    std::array<char, api_stat_record_size> first{};
    struct stat info{};
    if (id <= 0 || fstat(fd, &info) != 0 ||
        pread(fd, first.data(), first.size(), api_status_header_size) != static_cast<ssize_t>(first.size())) {
        return -1;
    }
    long long first_id = load_int32(first.data());
    if (id < first_id) return -1;
    long long at = static_cast<long long>(api_status_header_size) +
                   static_cast<long long>(api_stat_record_size) * (id - first_id);
    if (at > static_cast<long long>(info.st_size) + static_cast<long long>(api_stat_record_size) * api_status_max_gap) {
        syslog(LOG_WARNING, "API status of message %d refused: its record lies far past the end of %s", id,
               api_status_path);
        return -1;
    }
    return at;
}

int record_api_status(int id, int status) {
    int fd = open(api_status_path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    long long at = seek_api_status(id, fd);
    if (at < 0) {
        close(fd);
        return 0;
    }
    // Zero-filled because the whole old record is overwritten: slave fields from an earlier status
    // 6 are cleared by any other status.
    std::array<char, api_stat_record_size> record{};
    store_int32(record.data(), id);
    store_int16(record.data() + api_stat_status_offset, static_cast<std::int16_t>(status));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The zone-name word is a pointer slot of the original layout: zero.
    const long fields[api_stat_time_fields] = {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday,
                                               local.tm_mon,  local.tm_year, local.tm_wday, local.tm_yday,
                                               local.tm_isdst, local.tm_gmtoff, 0};
    // Values stay as struct tm holds them: month from 0, year since 1900.
    for (std::size_t i = 0; i < api_stat_time_fields; ++i) {
        store_int32(record.data() + api_stat_time_offset + 4 * i, static_cast<std::int32_t>(fields[i]));
    }
    if (status == api_status_to_slave) {
        store_int32(record.data() + api_stat_slave_address_offset,
                    static_cast<std::int32_t>(sms_server.lb_slave_address));
        store_int32(record.data() + api_stat_slave_number_offset, sms_server.lb_slave_number);
    }
    bool written = pwrite(fd, record.data(), record.size(), static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(record.size());
    close(fd);
    return written ? 1 : 0;
}

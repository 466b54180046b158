// The outbox: sent-message records handed to the outbox database program, and the SMS users.
#pragma once

#include "common/sms_user_names.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The outbox record of the last load-balanced job, until the slave number completes it.
inline constexpr const char* outbox_slave_path = "/var/Outbox/outbox_slave_tmp";

// The unix socket the outbox database program reads.
inline constexpr const char* msgstore_socket_path = "/var/run/SQL_SMS";

// Where outbox record files are made, and the shape of their names.
inline constexpr const char* outbox_record_template = "/var/tmp/fileXXXXXX";

// The record of a job for the local worker waits here, named after the job file, until the
// worker has taken the job: a job given up unsent must not show as sent.
inline constexpr const char* job_record_prefix = "/var/Outbox/sending_";
std::string job_record_path(std::string_view job);

// The worker took the job: its waiting record, if one waits, goes to the outbox database.
void release_job_record(std::string_view job);

// The job was given up unsent: its waiting record is removed.
void drop_job_record(std::string_view job);

inline constexpr const char* sms_users_path = sms_user_names_path;

// The SMS user table: "admin", then at most 20 users; each name at most 51 characters.
inline constexpr std::size_t sms_user_name_size = 52;

// Sends "add <path>" with its NUL to the outbox database from the server's msgstore socket.
// The bytes sent, or -1 (also for a path over 100 characters, or when the database's queue
// stays full for 1 s).
ssize_t add_to_outbox(const std::string& path);

// Hands a completed outbox record file over to the outbox database. A record outside /var/tmp
// (a record waiting for its job's take or the load balancer's report) is first renamed to a fresh "/var/tmp/fileXXXXXX" name,
// so the next record written at its old path cannot replace it before the database read it.
// When the database cannot be reached the file stays in /var/tmp, where the database takes it
// at its next start. False, leaving the file where it was, only when the rename fails.
bool hand_over_outbox_record(const std::string& path);

// Loads the SMS user table at start: "admin", then the first field of each row of
// "/var/config/sms-users" up to its end or an empty line.
void load_sms_users();

// The table: entry 0 is "admin"; and the number of users after "admin".
const std::vector<std::string>& sms_user_table();
int sms_user_count();

// "/var/Outbox/<user>_outbox_tmp.dat"; the empty text for a name that could leave the directory.
std::string user_outbox_tmp_path(std::string_view user);

// One outbox record file being written: the recipients length (placeholder first), the
// recipients each preceded by ",", then the slave word, the API id, the text and the user.
//
// Layout, host byte order: int32 n, n bytes of recipients, int32 slave word, int32 API id,
// int32 text length t, t bytes, int32 user length u, u bytes.
class outbox_record_writer {
public:
    outbox_record_writer() = default;
    ~outbox_record_writer();
    outbox_record_writer(const outbox_record_writer&) = delete;
    outbox_record_writer& operator=(const outbox_record_writer&) = delete;

    // Creates the record file under /var/tmp with the length placeholder. False when it cannot.
    bool create();

    // Appends "," and the item to the recipients.
    void add_recipient(std::string_view item);

    // Completes the record of the job and moves it on: slave flag 0 to the job's waiting record
    // (job_record_path), 1 into "/var/Outbox/outbox_slave_tmp" for the load balancer's report.
    // A record that could not be written or moved is removed and logged.
    void finish(int slave_flag, std::int32_t api_id, std::string_view text, std::string_view user, std::string_view job);

    // Removes the record file unfinished.
    void discard();

private:
    int fd_ = -1;
    std::string path_;
    std::int32_t length_ = 0;
    bool failed_ = false;
};

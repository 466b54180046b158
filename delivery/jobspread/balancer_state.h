// The load balancer's state: the table of slave units (four slaves and the master itself), the
// choice marks of the job in hand, the pending report, and the paths it reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace jobspread {

inline constexpr int slave_count = 4;     // slots 0..3: slave1..slave4
inline constexpr int master_slot = 4;     // slot 4: the master unit itself
inline constexpr int table_size = 5;
inline constexpr int unusable_load = 1000;
inline constexpr int no_slave = 4;        // lb_get_next_slave over slaves only: none usable
inline constexpr int master_choice = 5;   // lb_get_next_slave with the master: the master

// The field sizes of the settings a slot keeps (texts are cut to one byte less).
inline constexpr std::size_t name_size = 51;
inline constexpr std::size_t ip_size = 17;
inline constexpr std::size_t user_size = 64;
inline constexpr std::size_t password_size = 64;

struct lb_slave_record {
    std::string name;
    std::string ip;
    std::int16_t load = 0;     // last reported load; 1000 = not usable; master: the backlog
    std::int16_t age = 0;      // in error: back-off minutes; else minutes since the last answer
    std::int16_t retries = 0;  // failures in a row
    std::time_t last_change = 0;
    std::string user;
    std::string password;      // a secret: never logged, traced or written to a status file
    std::int32_t port = 0;
    std::int32_t enabled = 0;
    std::int32_t jobs = 0;     // requests delivered since the slot was (re)configured
    std::int32_t error = 0;    // -1 while in back-off
};

// The status file that SIGTERM removes.
inline constexpr const char* load_table_path = "/var/run/load_table_file";

// Where the balancer reads and writes; the appliance's paths unless a test points elsewhere.
struct lb_paths {
    std::string lb_conf = "/var/config/lb_conf";
    std::string lb_mod_conf = "/var/tmp/lb_mod_conf";
    std::string model_no = "/var/run/model-no";
    std::string jobs_dir = "/var/Jobs";
    std::string job_stats = "/var/tmp/ld_n_job_stats";
    std::string load_table = load_table_path;
    std::string job_dir = "/tmp";  // the directory the SMS server writes its job files into
};

struct balancer {
    lb_paths paths;
    std::array<lb_slave_record, table_size> table{};
    int capacity = 1;
    std::array<int, slave_count> marks{-1, -1, -1, -1};  // set: the slave took part of the job
    int last_chosen = -1;
    int last_min_load = -1;
    bool report_pending = false;
    std::string report_id;                 // message id of the job to report (at most 19 bytes)
    int server_port = 20207;               // the SMS server's load-balancer channel
    double answer_wait = 10;               // seconds (scaled) to wait for a job answer
    double slave_answer_wait = 30;         // seconds (scaled) to wait for a slave's answer
};

// atoi with the value clamped to 32 bits.
std::int32_t clamped_atoi(const std::string& text);

// A 32-bit value clamped into int16.
std::int16_t clamp16(long long value);

}  // namespace jobspread

// The SMS page headers by user level, the access check, the modem worker's status and the
// address-book CSV flags: the files they read and write, and the steps the tests reach.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sms_header_files {
    std::string session = "/var/run/tmp_ses_file";
    std::string sms_user_line = "/var/run/tmp";
    std::string admin_line = "/var/run/tmpp";
    std::string modem_pid = "/var/run/modemio_pid_file";
    std::string proc = "/proc";
    std::string sig_strength = "/var/run/sigStrength";
    std::string csv_export = "/var/run/csv_export";
    std::string csv_format = "/var/run/csv_format";
    std::string csv_archive = "/var/run/ab_csv.tar.gz";
    std::string csv_first_row = "/var/run/max_filled_row";
    std::string csv_trace = "/var/run/hp_trg";
};

// The files in use; tests point them elsewhere.
sms_header_files& sms_header_paths();

// The fields of one row of an uploaded CSV file: commas outside double quotes end a field,
// quotes are not kept, a doubled quote inside quotes gives one. Fields hold at most 99
// characters.
std::vector<std::string> split_csv_row(std::string_view line);

// 1 when the modem worker of the pid file is a zombie; then the asked line (1 or 2) of the
// status file has been printed.
int modem_worker_zombie(int line);

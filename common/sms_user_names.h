// The SMS user table's names: "/var/config/sms-users", one row a user, fields ended by "^|^".
// The programs that number users (the outbox database, the SMS server, the user handlers) count
// them through this one reader, so a user's index is the same everywhere.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* sms_user_names_path = "/var/config/sms-users";

// The most users the table holds after "admin".
inline constexpr std::size_t max_sms_user_rows = 20;

// The user names in row order: the text of each row before its first "^|^". Whole lines are
// read; a row without "^|^" is skipped; an empty line ends the table; at most 20 names. No file
// gives no names.
std::vector<std::string> read_sms_user_names(const std::string& path = sms_user_names_path);

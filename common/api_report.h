// The modem worker's reports on API jobs, kept in a file as well as sent: a report sent while
// the SMS server is down (killed, restarting) would otherwise be lost, and the job's status would
// say "in progress" for good. The worker appends one line per finished API job, "api <job path>
// <status>"; the server takes the file (renames it to the taken name, so later appends start a
// new one), applies every line when a worker reports ready and at its start, then removes it.
#pragma once

inline constexpr const char* api_reports_path = "/var/run/api_reports";
inline constexpr const char* api_reports_taken_path = "/var/run/api_reports.taken";

// The modem worker's last report on an API job, kept in a file as well as sent: a report sent
// while the SMS server is down (killed, restarting) would otherwise be lost, and the job's
// status would say "in progress" for good. The worker replaces the file at the end of each API
// job; the server applies it when a worker reports ready and at its start, then removes it.
// The file holds the report's text: "api <job path> <status>".
#pragma once

inline constexpr const char* last_api_report_path = "/var/run/last_api_report";

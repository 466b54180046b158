// The start of the SMS server: its files, the probe of the serial lines, the sockets, the
// workers, the time-settings timer and the signal handlers (signal_handlers.h).
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* init_address_book_marker = "/var/run/init_address_book";
inline constexpr const char* msgstore_temp_socket_path = "/var/run/SQL_SMSTEMP";

// The whole start-up list, then the loop. Returns the exit status when the start fails.
int smshubd_main();

// Restores the archives of the address book and the inbox, and creates the start files.
void init_sms_files();

// Probes every "/dev/ttyS*" in name order and lists those that answer in the modem list.
void find_wireless_modems();

// 0 when a modem answers AT+CSQ on the device with a signal level of 1 to 31, else -1.
int probe_modem(const std::string& device);

// Appends the text and a newline to the file.
void put_in_file(const char* file, std::string_view text);

// The descriptor lists, one element per modem, and the shared dialing limit.
void alloc_fd_lists();

// The dial-out relay: run by inetd for each connection on the dial-out service, with the
// connection as standard input and output. It lends the modem line "/dev/ttyS0" (dial-out
// port) or one of the serial ports "/dev/ttyMU1a".."/dev/ttyMU1h" (ports 8000..8007) to the
// client, byte for byte, while the SMS server has given the modem up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline constexpr const char* dialout_auth_path = "/var/config/admin_dialout_auth";
inline constexpr const char* allowed_networks_path = "/var/config/allowed_networks";
inline constexpr const char* inetd_conf_path = "/var/config/inetd.conf";
inline constexpr const char* modem_conf_path = "/var/config/modem_conf";
inline constexpr const char* modem_worker_pid_path = "/var/run/modemio_pid_file";
inline constexpr const char* dialout_modem_device = "/dev/ttyS0";
inline constexpr int default_dialout_port = 5000;
inline constexpr int sms_server_port = 20205;

// 0 when "auth" of the dial-out settings is "enable"; otherwise writes
// "Authentication is Disabled or May not be configured\n" to the stream and returns 1.
int dialout_auth_enabled(std::FILE* client, const std::string& path = dialout_auth_path);

// The port of the first line that begins "telnet-dialout," and goes on with a number and a
// further word; 5000 without such a line; -1 when the file is missing.
int read_dialout_port(const std::string& path = inetd_conf_path);

// 1 when a line "network mask" of the file is "0.0.0.0 0.0.0.0", or when the address lies in
// the line's network under its mask; else 0 (also for a missing file).
int peer_allowed(std::string_view address, const std::string& path = allowed_networks_path);

// The serial port of a connection to ports 8000..8007 ("/dev/ttyMU1a".."/dev/ttyMU1h"); empty
// for any other port.
std::string serial_port_device(int local_port);

// Sends "DialoutRequest /dev/ttyS0" or "DialoutRelease /dev/ttyS0" to the SMS server on
// 127.0.0.1:20205 (its length as digits, then the command) and waits for its reply.
void send_dialout_request();
void send_dialout_release();

// One relay from the SMS server's release of the modem to its return: socket is the client's
// connection, device and rts_cts the line. Ends the process (status 0) when the socket or the
// line cannot be set up, after giving the modem back.
void run_dialout_session(int socket, const std::string& device, bool rts_cts);

// Opens the relay's line with the speed of "baudrate" of the modem settings, the messages going
// to the client; -1 on failure. Ends the process (status 0) when the line cannot be set up,
// after giving the modem back when release_due.
int open_dialout_tty(const std::string& device, bool rts_cts, bool release_due);

// Relays between the socket and the line until either side ends or fails; waits 1 s after.
void relay_loop(int socket, int line);

// The program: the access checks, the choice of the line, the session. Returns the exit status.
int dialrelay_main();

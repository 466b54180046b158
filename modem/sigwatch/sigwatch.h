// The dial-backup signal monitor: every two minutes it asks the modem on "/dev/ttyS0" for its
// signal level, shows the level on the three signal LEDs, and tells the dial-backup pppd
// (SIGUSR1) when the signal is back after the dial-backup scripts asked for it (SIGUSR1 to this
// program). It keeps off the line while a dial-out relay holds the dial-out semaphore.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The signal command lives where the configuration manager and the SMS server write it; the
// line speed is the dial-backup modem's.
inline constexpr const char* signal_command_path = "/var/config/modem_conf";
inline constexpr const char* dialbackup_conf_path = "/var/config/pppdbk_conf";
inline constexpr const char* sigwatch_device = "/dev/ttyS0";

enum class signal_mode { csq, cced };

// The mode of a signal command: "AT+CSQ"/"at+csq" or "AT+CCED"/"at+cced" at its start. Nothing
// for any other command, an empty one, or one holding ';' or a control byte (it is written to
// the modem as it stands).
std::optional<signal_mode> signal_command_mode(std::string_view command);

// The rssi of the first "+CSQ: <n>,<word>" in the answer.
std::optional<int> csq_level(std::string_view answer);

// The number after the tenth ',' following "+CCED:", when a further field follows it.
std::optional<int> cced_level(std::string_view answer);

// Reads "signal_strength_cmd", sets the mode and the LED thresholds; ends the program
// (status 0) when the command is missing or not a signal query.
void load_signal_command();

// Creates the dial-out semaphore set when absent; 1 when created.
int create_modem_semaphore();

// While a dial-out relay holds the modem (semaphore value 1): closes the monitor's line when
// asked, waits for the relay to end and returns 0. Returns 1 when the modem was free. 0 as well
// when the set does not exist.
int wait_if_dialout(bool close_line);

// Opens "/dev/ttyS0" raw with the speed of "baudrate" of the dial-backup settings and RTS/CTS;
// -1 when it cannot be opened. Ends the program (status 0) when the line cannot be set up.
int open_sigwatch_tty();

// One poll: the command to the modem, its answer read after 3 s, the level to the LEDs.
void poll_signal();

// The LEDs for a level: GPIO 7, 8 and 9 on when threshold < level < upper bound, else off.
void set_signal_leds(int level);

// The program; never returns.
[[noreturn]] void sigwatch_main();

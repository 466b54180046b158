// Opening and configuring the serial line of a GSM modem.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <termios.h>

// How a line is to be set up; zero values give 115200 bit/s, 8 data bits, 1 stop bit,
// RTS/CTS and no parity.
struct serial_settings {
    std::string device;          // path of the line; empty: not specified
    std::int32_t speed = 0;      // bit/s; 0 means 115200
    std::int32_t data_bits = 0;  // 5, 6 or 7; anything else means 8
    std::int32_t stop_bits = 0;  // 2 means two stop bits, anything else one
    std::string flow;            // "NONE": no flow control; anything else RTS/CTS
    std::string parity;          // "ODD", "EVEN", anything else none
};

// The process-wide record callers fill before getserialfd().
extern serial_settings serial_config;

struct baud_pair {
    std::int32_t speed;
    speed_t code;
};

// Line speeds and their termios codes, searched in order, ended by the speed -1.
inline constexpr baud_pair baud_table[] = {
    {0, B0},           {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},     {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600}, {-1, 0},
};
static_assert(std::size(baud_table) == 21 + 1, "21 speeds and the end pair");

// The termios code of a speed: B115200 for 0 and for speeds not in the table.
speed_t baud_code(std::int32_t speed);

// The control flags a line is given: CREAD, CLOCAL, the speed code, the character size, and
// CSTOPB, CRTSCTS, PARENB and PARODD as the settings say. They replace the line's old flags.
tcflag_t serial_control_flags(const serial_settings& settings);

// Opens serial_config.device (read-write, no controlling terminal, close-on-exec) and sets it
// up raw: the speed, character size, stop bits, flow control and parity of the record, no
// input or output processing, no echo or signals, reads returning at once (VMIN 0, VTIME 0).
// Returns the descriptor (always 3 or above) or -1, writing what went wrong to standard error.
// While the open fails with EAGAIN it retries every second.
int getserialfd();

// The same with these settings, which become the process-wide record.
int getserialfd(const serial_settings& settings);

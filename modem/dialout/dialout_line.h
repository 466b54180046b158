// Opening a serial line for the dial-out relay and the signal monitor: read-write and
// non-blocking (retried every second while the device answers EAGAIN), then blocking, pending
// input and output discarded, and set up raw: the speed through baud_table (0 gives 115200),
// receiver on, modem control lines ignored, 8 data bits, 1 stop bit, no parity, RTS/CTS when
// asked for, no input or output processing, no echo or signals, reads returning at once.
// The line is opened without becoming a controlling terminal and is closed on exec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Result of open_dialout_line when the line opened but could not be set up (it is closed).
inline constexpr int dialout_line_unusable = -2;

// Returns the descriptor, -1 when the line cannot be opened, or dialout_line_unusable. The
// messages of each step ("ttyM: ...") go to the stream; null keeps them back.
int open_dialout_line(const std::string& device, std::int32_t speed, bool rts_cts, std::FILE* messages);

// The decimal number at the start of the text as atoi reads it (leading white space, a sign),
// clamped to 32 bits; the text then starts after it. False, text unchanged, when no digit comes.
bool take_leading_int(std::string_view& text, long long& value);

// "baudrate" of a key=value settings file read that way; 0 when missing or not a number.
std::int32_t baudrate_setting(const std::string& path);

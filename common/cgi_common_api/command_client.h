// The client side of both command channels: a command whose first word is an SMS command goes
// to the SMS server (UDP 127.0.0.1:20205, its length as text in one datagram, then the
// command); every other command goes to the configuration manager (UDP 127.0.0.1:32000, one
// 1024-byte request). cli_set_parameter waits until the daemon answers; sms_command_reply waits
// a bounded time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// 1: configuration commands go out without waiting for their reply, which is then "SUCCESS".
extern int no_wait;

// The ports of the two daemons; tests point the client elsewhere.
struct command_ports {
    int config = 32000;
    int sms = 20205;
};

// True when the command goes to the SMS server (its start is one of the SMS command prefixes).
bool is_sms_command(std::string_view command);

// Sends one command and returns the reply text. The command is taken over by the client.
// A configuration command travels NUL-padded in a 1024-byte buffer (cut to 1023 bytes); its
// reply is the text of the 1024-byte answer. An SMS command has every "*^*" replaced by a
// blank, is sent without NUL after a 6-byte NUL-padded length, and its reply is the text of
// one datagram of at most 1023 bytes. "ERROR" when no socket can be opened.
std::string cli_set_parameter(std::string command, const command_ports& ports = {});

// Longest wait (seconds, scaled) of a web program for a local daemon's answer: the program holds
// the web lock meanwhile. As long as the page renderer waits for the message store.
inline constexpr double local_reply_wait_seconds = 20;

// Sends one SMS command as cli_set_parameter does and waits at most wait_seconds (already scaled;
// negative: without a bound) for the reply; nothing when none came in time or no socket could
// be opened.
std::optional<std::string> sms_command_reply(std::string command, int port, double wait_seconds);

// Replaces every occurrence of the marker in the text by one blank.
void replace_percent_with_space(std::string& text, std::string_view marker);

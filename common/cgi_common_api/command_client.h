// The client side of both command channels: a command whose first word is an SMS command goes
// to the SMS server (UDP 127.0.0.1:20205, its length as text in one datagram, then the
// command); every other command goes to the configuration manager (UDP 127.0.0.1:32000, one
// 1024-byte request). No time-out is set: the caller waits until the daemon answers.
#pragma once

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

// Replaces every occurrence of the marker in the text by one blank.
void replace_percent_with_space(std::string& text, std::string_view marker);

// Records of the C++ stand-ins, in the layout of the platform's other stand-ins.
//
// - /var/standin/<name>.calls: one line per start, the arguments quoted for the shell and
//   joined by single blanks (reading a line back with eval gives the arguments exactly).
// - /var/standin/<name>.datagrams: one line per datagram received, its bytes escaped: printable
//   ASCII as it is, a backslash as "\\", every other byte as "\xHH".
// - Settings a test gives are the first lines of /var/standin/settings/<key>.
#pragma once

#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The text quoted for the shell: as it is when it holds only safe characters, else $'...'.
std::string shell_quote(std::string_view text);

// The bytes escaped for one record line, and back.
std::string escape_bytes(std::string_view bytes);
std::string unescape_bytes(std::string_view line);

// Appends a line to /var/standin/<name>.<kind>.
void append_record(std::string_view name, std::string_view kind, std::string_view line);

// Records a start with its arguments (without the program name).
void record_call(std::string_view name, const std::vector<std::string>& args);

// Records one datagram.
void record_datagram(std::string_view name, std::string_view bytes);

// The first line of the setting, or nothing when a test did not set it.
std::optional<std::string> setting(std::string_view key);

// Receives the datagrams of the socket, records each under the stand-in's name and hands it to
// handle, until handle returns false (then true) or the socket fails (then false).
bool serve_datagrams(int fd, std::string_view name, const std::function<bool(std::string_view)>& handle);

}  // namespace standin

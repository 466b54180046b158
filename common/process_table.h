// What runs on the machine, read from /proc.
#pragma once

#include <string_view>

// True when a process other than this one and its children has a command line that holds the
// text (its arguments joined by blanks).
bool other_process_running(std::string_view text);

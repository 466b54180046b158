// Splitting a text into its lines.
#pragma once

#include <string>
#include <vector>

// The lines of a text without their newlines; a last line with no newline after it counts too.
std::vector<std::string> split_lines(const std::string& text);

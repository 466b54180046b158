// Reading the small text files the page generators show: whole lines and their words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of the file without their newlines; none when it cannot be read.
std::vector<std::string> file_lines(const std::string& path);

// The words of a line (however long), split at runs of blanks, tabs and carriage returns.
std::vector<std::string> words_of(std::string_view line);

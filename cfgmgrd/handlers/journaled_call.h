// Running another handler with a command a handler builds itself, journaled like a request.
#pragma once

#include "cfgmgrd/config_handler.h"
#include "cfgmgrd/journal.h"
#include "common/split_command_words.h"

#include <array>
#include <string>

// Splits the command into words, hands them to the handler and journals them under a key of
// key_length words, whatever the handler answered.
inline void call_and_journal(std::string command, config_handler handler, int key_length) {
    std::array<char*, 12> words{};
    const int count = split_command_words(command.data(), words);
    handler(words.data(), count);
    record_running_config(std::span<const char* const>(words.data(), static_cast<std::size_t>(count)), key_length);
}

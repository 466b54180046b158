// Fixtures of received messages and of the trigger stores.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace hub {

// One stored record of the fields: the byte count, then "^|^" and every field followed by "^|^".
std::string store_record(std::initializer_list<std::string_view> fields);

// A store file of these records, one after the other.
std::string store_of(std::initializer_list<std::string> records);

// A worker record: "SMSG", the sender NUL-padded to 50 bytes, then the text, zero-padded to 210.
std::string worker_record(std::string_view sender, std::string_view text);

}  // namespace hub

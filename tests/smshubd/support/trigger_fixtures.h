// Fixtures of the trigger stores: records written as the stores hold them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace hub {

// One stored record of the fields: the byte count, then "^|^" and every field followed by "^|^".
std::string store_record(std::initializer_list<std::string_view> fields);

// A store file of these records, one after the other.
std::string store_of(std::initializer_list<std::string> records);

}  // namespace hub

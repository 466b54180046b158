// Files of records that each begin with their body's length (the SMS inbox).
#pragma once

#include <string>

// The number of records {int32 length in host order, length bytes}. Counting stops at the end
// of the file, at a length field that cannot be read whole, or at a length of 0 or below; a
// last record cut short still counts. 0 for a missing file.
int count_length_prefixed_records(const std::string& path);

// The reply of one command: the result buffer the stores report their reasons through, and the
// records the listings write into the reply file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The result buffer (at most 255 bytes are kept). The interpreter sets it to its parse error at
// the start of every command; a store operation leaves its reason here.
void set_result_buffer(std::string_view text);
const std::string& result_buffer();

// Reply-file records. A contact record is the count n = |name| + |number| + |description| + 12
// followed by "^|^name^|^number^|^description^|^"; the closing record is the length of
// "^|^MAX_ELEMENTS=<total>" followed by that text. Neither has a line end.
void write_contact_record(std::FILE* out, std::string_view name, std::string_view number,
                          std::string_view description);
void write_closing_record(std::FILE* out, int total);

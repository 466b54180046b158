// Numbers read from request and file texts.
#pragma once

#include <string_view>

// atoi over the text: leading white space, an optional sign, then digits; 0 when there are none.
// The value is clamped to the int32 range.
int clamped_atoi(std::string_view text);

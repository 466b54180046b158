// The forwarding file the modem worker appends received messages to and the forwarder reads:
// records of a 4-byte length and that many bytes.
#pragma once

#include <cstdint>

// No record comes near this length; a larger one is a broken file.
inline constexpr std::int32_t forwarding_record_limit = 65536;

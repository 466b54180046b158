// The international-dialing limit: the most digits a destination number may have (0: no limit),
// read from "/var/config/international_dialing" and shared with the modem workers through the
// System V segment of key 0x4000.
#pragma once

#include <cstdint>

inline constexpr const char* international_dialing_path = "/var/config/international_dialing";
inline constexpr int intl_dialing_shm_key = 0x4000;

// The limit the dialing file gives: 0 when the file is missing, when a line holding
// "int-dialing=disable" comes first, or when there is no "max-digits" line; otherwise the number
// of the first "max-digits=<n>" line (0 when it does not parse).
std::int32_t read_max_digits();

// Creates or attaches the shared segment and stores read_max_digits() in it.
void attach_dialing_shm();

// Writes the shared limit (nothing when the segment is not attached).
void set_dialing_limit(std::int32_t max_digits);

// The shared limit, or 0 when the segment is not attached.
std::int32_t dialing_limit();

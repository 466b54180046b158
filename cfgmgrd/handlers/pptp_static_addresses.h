// The PPTP users' static client addresses, shared by the PPTP handlers and the network-object
// edits: "/var/config/chap-secrets.pptp" holds a line per user (name, "*", password, and the
// static address or "*", tab-separated) and "/var/config/pptpstaticip" the static addresses,
// one a line, in the order of the users that have one.
#pragma once

#include <optional>
#include <string_view>

inline constexpr const char* pptp_secrets_path = "/var/config/chap-secrets.pptp";
inline constexpr const char* pptp_static_ip_path = "/var/config/pptpstaticip";

// Keeps the users without a static address and those whose address lies in the network of the
// address and mask; every other user loses both lines. The number of users dropped, or nothing
// (and no file changed) when the files cannot be read or written. Missing files count as empty.
std::optional<int> keep_pptp_static_addresses_within(std::string_view address, std::string_view mask);

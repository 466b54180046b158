// The outbox record the SMS server writes for every job it builds and hands over by path.
//
// Layout, integers in host order: int32 recipients length n, n bytes of recipients (each
// destination preceded by ','), int32 slave word (0 local, 1-4 a slave, 5 several slaves),
// int32 API id, int32 text length t, t bytes of text, int32 user length u, u bytes of user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t outbox_text_max = 160;
inline constexpr std::size_t outbox_user_max = 50;

struct outbox_record {
    std::string recipients;
    std::int32_t slave = 0;
    std::int32_t api_id = 0;
    std::string text;
    std::string user;
};

// The record held by the bytes, or nothing when they are not exactly one record: a length that
// is negative or runs past the end, a text over 160 or a user over 50 bytes, or bytes left
// after the user.
std::optional<outbox_record> parse_outbox_record(std::string_view bytes);

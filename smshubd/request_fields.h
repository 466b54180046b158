// The field tokenizer of the command grammar and the stores' records: fields and list items are
// each ended by a fixed terminator, and a text counts as a field only with its terminator.
#pragma once

#include <string_view>

// Field and list-item terminators.
inline constexpr std::string_view field_separator = "^|^";
inline constexpr std::string_view item_separator = "]|[";

// One reading step: the text before the first separator and the text after it. When the
// separator does not occur, found is false, token is empty and rest is the text unchanged.
struct token_step {
    bool found = false;
    std::string_view token;
    std::string_view rest;
};
token_step next_token(std::string_view text, std::string_view separator);

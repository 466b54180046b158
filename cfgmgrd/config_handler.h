// The form of every configuration command handler, and the table that binds them.
#pragma once

// A handler gets the request words, read-only, and their count (word 0 is the verb). It answers
// with a NUL-terminated text that stays valid until the request loop has copied it (a constant
// or a static buffer), or null for "ERROR". A handler that needs to cut a word copies it: the
// loop journals the words after the handler returns.
using config_handler = const char* (*)(const char* const* words, int count);

struct handler_table_entry {
    char name[52];
    config_handler handler;
};

// The i-th accepted line of the semantics file binds entry i.
inline constexpr int handler_table_size = 137;
extern const handler_table_entry handler_table[handler_table_size];

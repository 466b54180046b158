// The running-configuration journal /var/config/buildrun: one line per setting, the words of a
// successful request joined by single blanks, "edit" and "del" written as "set". A line is
// keyed by its first key-length words. The journal is never created here: while it is missing
// nothing is journaled. It is replaced through a mkstemp file (mode 0600) and rename().
#pragma once

#include <span>

inline constexpr const char* running_config_path = "/var/config/buildrun";

// Journal modes: 0 keeps the verb and replaces the key's lines, 2 writes "set" and replaces,
// 3 deletes every line of the key.
inline constexpr int journal_mode_set = 0;
inline constexpr int journal_mode_edit = 2;
inline constexpr int journal_mode_delete = 3;
inline constexpr int journal_mode_none = -1;  // a verb that is never journaled

// The mode a verb journals with: a prefix of "get" or any verb other than a prefix of "set",
// "edit" or "del" gives journal_mode_none.
int journal_mode_for_verb(const char* verb);

// The journal mode of the request being served, set by the request loop from the request's
// verb before its handler runs.
int current_journal_mode();
void set_current_journal_mode(int mode);

// Journals a request: nothing for "get" and for verbs other than set/edit/del, nothing for a
// key length below 2, otherwise rewrite_running_config(key_length, words, words, mode).
// Returns 1.
int record_running_config(std::span<const char* const> words, int key_length);

// Builds the key from the verb ("set" in modes 2 and 3, else key_words[0]) and key words
// 1..key_length-1 (as many as there are), and the new line from that verb and line words
// 1..end. Every journal line that begins with the key followed by a blank or the end of the
// line is dropped in mode 3 and replaced by the new line otherwise; with no such line and a
// mode other than 3 the new line is appended. Does nothing for a key length below 2, an empty
// key, or a word holding a CR or LF. Returns 1 when the journal was rewritten, else 0.
int rewrite_running_config(int key_length, std::span<const char* const> key_words,
                           std::span<const char* const> line_words, int mode);

// The same on a journal at another path (its temporary file goes beside it).
int record_running_config_at(const char* journal_path, std::span<const char* const> words,
                             int key_length);
int rewrite_running_config_at(const char* journal_path, int key_length,
                              std::span<const char* const> key_words,
                              std::span<const char* const> line_words, int mode);

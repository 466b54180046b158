// Splits a command line into words in place.
#pragma once

#include <span>

// Every '\n' of the text becomes NUL, so the text ends at its first newline. The rest is split
// in place at ' ' only: runs of blanks are one separator, leading and trailing blanks make no
// word, and a TAB is part of a word. At most words.size() words are stored; each stored word is
// NUL-terminated at its own blank, and the words after the bound are dropped. Returns the count
// (0 for an empty or all-blank text).
int split_command_words(char* text, std::span<char*> words);

// Splitting texts into fields and words in place.
#pragma once

// Splits a text at a separator of any length, like strtok but without merging separators.
// With a text it starts there; with null it goes on from the saved position of the previous
// call (one per process: never interleave two texts). Each call writes a NUL over the next
// separator's first character and returns the field before it. A field that no separator
// follows is never returned: the call returns null. Null also for an empty separator and at
// the end of the text.
char* cgi_custom_strtok(char* text, const char* separator);

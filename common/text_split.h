// Splitting texts into fields and words in place.
#pragma once

// Splits a text at a separator of any length, like strtok but without merging separators.
// With a text it starts there; with null it goes on from the saved position of the previous
// call (one per process: never interleave two texts). Each call writes a NUL over the next
// separator's first character and returns the field before it. A field that no separator
// follows is never returned: the call returns null. Null also for an empty separator and at
// the end of the text.
char* cgi_custom_strtok(char* text, const char* separator);

// Splits a text in place at the delimiter characters (runs count as one) and puts the words
// into array[count], array[count + 1], ... raising count; capacity is the number of entries of
// the array, and at most capacity - 1 words are stored so that a null always follows the last.
// Returns 1, or -1 with count set to 0 when the text holds no word (-1 with count unchanged
// when count leaves no room in the array).
int split_to_array(char* text, char** array, int& count, const char* delimiters, int capacity);

// Small state files of the web programs (a few lines) rewritten in place: they keep the block
// they already have, so they can still be rewritten when /var has no room left. Only for files
// that are read under the web lock, which never sees one half-written.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// Writes the text over the file (created with the mode when missing) and cuts it to the text's
// length. False when the text could not be written whole.
bool rewrite_small_file(const std::string& path, std::string_view text, mode_t mode = 0644);

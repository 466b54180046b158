// Checks of request words that the handlers write into the files of pppd and its helpers
// (options, secrets, chat scripts, RADIUS client files), so that a value stays one field of its
// line and can add no option, line or comment.
#pragma once

#include <string_view>

// Text without control bytes: it stays inside its line and its tab-separated field.
bool is_plain_text(std::string_view text);

// One word as pppd reads it: printable, no blank, none of the quote and escape characters with
// which pppd would join it with other words or lines, and no '#' that would begin a comment.
bool is_pppd_word(std::string_view text);

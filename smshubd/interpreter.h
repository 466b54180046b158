// The request interpreter of the SMS command channel: the command grammar, every verb and object,
// and the replies.
//
// A command is a verb ended by one blank; for get-sms, add-sms, del-sms and edit-sms an object
// word ended by one blank follows, then fields each ended by "^|^". A word or field counts only
// with its terminator; text after the last terminator is ignored. No byte is translated.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Field and list-item terminators of the command grammar.
inline constexpr std::string_view field_separator = "^|^";
inline constexpr std::string_view item_separator = "]|[";

// The reply file of the listing objects, and the path they answer with.
inline constexpr const char* response_file_path = "/var/run/RESPONSE_FILE";

// One reading step: the text before the first separator and the text after it. When the
// separator does not occur, found is false, token is empty and rest is the text unchanged.
struct token_step {
    bool found = false;
    std::string_view token;
    std::string_view rest;
};
token_step next_token(std::string_view text, std::string_view separator);

// The result buffer the stores report through (at most 255 bytes are kept). parse_request sets
// it to "Invalid String to Parse" at the start of every command.
void set_result_buffer(std::string_view text);
const std::string& result_buffer();

// Carries out one command and returns its reply text.
std::string parse_request(std::string_view command);

// Sets "key=value" in a key=value settings file: every line beginning with "key=" is replaced,
// the line is appended when none matched, a missing file is created holding it. The file is
// replaced through a temporary file beside it. "SUCCESS", or "ERROR" when the file cannot be
// written or the value holds CR or LF.
std::string set_conf_value(const std::string& path, std::string_view key, std::string_view value);

// Sends the text with its NUL as one datagram to the receive-API forwarder (127.0.0.1:30303).
// "SUCCESS", or "ERROR" when no socket could be made.
std::string send_to_smsforward(std::string_view text);

// The add-sms international-dialing fields "<name>^|^<value>^|^": rewrites the dialing file and
// the shared limit. "SUCCESS" or "ERROR".
std::string set_international_dialing(std::string_view fields);

// After an entry moved from (old name, old number) to (new name, new number): the authenticated
// sender and the broadcast triggers' local lists follow it.
void rename_contact_references(std::string_view old_name, std::string_view old_number,
                               std::string_view new_name, std::string_view new_number);

// Reply-file records. A contact record is the count n = |name| + |number| + |description| + 12
// followed by "^|^name^|^number^|^description^|^"; the closing record is the length of
// "^|^MAX_ELEMENTS=<total>" followed by that text. Neither has a line end.
void write_contact_record(std::FILE* out, std::string_view name, std::string_view number,
                          std::string_view description);
void write_closing_record(std::FILE* out, int total);

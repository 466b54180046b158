// The request interpreter of the SMS command channel: the command grammar, every verb and object,
// and the replies.
//
// A command is a verb ended by one blank; for get-sms, add-sms, del-sms and edit-sms an object
// word ended by one blank follows, then fields each ended by "^|^". A word or field counts only
// with its terminator; text after the last terminator is ignored. No byte is translated.
#pragma once

#include <string>
#include <string_view>

// The reply file of the listing objects, and the path they answer with.
inline constexpr const char* response_file_path = "/var/run/RESPONSE_FILE";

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

// The send request file that the web programs hand to the SMS server with "send-sms <path>":
// the user char[50] and the text char[160], NUL-padded, then the "NUMBER:", "NAME:" and
// "GROUP:" blocks in that order, each an int32 length (host order) and its list of items, each
// item ended by "^|^". A block is written only when its list is given. Also the outcomes of the
// HTTP send API, which hands such files over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct send_request {
    std::string user;
    std::string text;
    std::optional<std::string> numbers;
    std::optional<std::string> names;
    std::optional<std::string> groups;
};

inline constexpr std::size_t send_request_user_size = 50;
inline constexpr std::size_t send_request_text_size = 160;

// The bytes of the file. The user and the text are cut to their fields (the user keeps a NUL).
std::string encode_send_request(const send_request& request);

// Writes the request into a new file "/tmp/fileXXXXXX" (mkstemp, mode 0600) and returns its
// path; nothing (and no file left) when it cannot be written whole.
std::optional<std::string> write_send_request_file(const send_request& request);

// Writes the request file and hands it to the SMS server ("send-sms <path>"), waiting a bounded
// time for its answer. True when the server took the file: it answered other than "ERROR", or
// without an answer the file is already gone. Refused or without an answer the file is removed, so that a server that reads the request late
// finds nothing to send: a request reported as not taken is never sent. A SIGTERM meanwhile
// takes effect once the file is settled.
bool hand_over_send_request(const send_request& request, int sms_port = 20205);

// The exit status of the page renderer run for the HTTP send API, which the web server's glue
// turns into its answer.
enum send_api_exit : int {
    send_api_sent = 0,
    send_api_refused = 1,    // API off, a bad login or a bad field: nothing was written
    send_api_not_taken = 2,  // the SMS server did not take the request in time
};

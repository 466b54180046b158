// The form program: one run per form post, the form body on standard input, the answer page
// on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace webform {

// One name=value pair of the form, decoded.
struct form_field {
    std::string name;
    std::string value;
};

// Most fields taken from a form; further fields are ignored.
inline constexpr std::size_t max_form_fields = 75;
// Longest "ipAddress" and "fileName" values (longer ones are cut), and the longest password a
// login takes.
inline constexpr std::size_t max_address_length = 39;
inline constexpr std::size_t max_page_length = 1023;
inline constexpr std::size_t max_password_length = 255;
// Longest collected message.
inline constexpr std::size_t max_message_length = 1023;

// Reads the form body: up to content_length bytes of the stream.
std::vector<form_field> read_form(std::FILE* in, long content_length);

// The collected message of the answer page.
class message_collector {
public:
    // Adds the text after the first ':' of a reply that holds one: the first becomes
    // "ERROR:" + text, each further one is added after the two characters '\' 'n'.
    void add_reply(std::string_view reply);
    void set(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Text made safe inside a single-quoted script string of the answer page; the line breaks
// "\n" of the collected message are kept.
std::string script_string_text(std::string_view text);

// The answer page: the alert of a message holding ':', then the script that sends the browser
// on. Printed to out and flushed.
void redirect_page(std::FILE* out, std::string_view page, std::string_view message, std::string_view address,
                   std::int32_t userid);

// The outcome of a login post: the message for the alert (empty when none) and, when the user
// got in, the session id and the user's home page, where the answer takes the browser.
struct login_result {
    std::string message;
    std::int32_t id = 0;
    std::string home;
};
login_result login(std::string_view user, std::string_view password, std::string_view remote_address);

// The whole post: reads CONTENT_LENGTH and REMOTE_ADDR from the environment.
int run(std::FILE* in, std::FILE* out);

}  // namespace webform

// The notification mailer: the mail settings, the event table, the MIME message and the SMTP
// dialogue of one notification e-mail.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace notify {

struct mail_paths {
    std::string settings = "/var/config/admin_email.conf";
    std::string recipients = "/var/config/admin_emailid";
    std::string sender = "/var/config/admin_from_emailid";
    std::string events = "/var/config/admin_appl_file";
};

struct mail_options {
    std::string host;
    std::string port;
    std::string sender;
    std::string username;
    std::string password;
    std::vector<std::string> to, cc, bcc;
    std::string reply_to;
    bool has_subject = false;
    std::string subject;
    bool has_body = false;
    std::string body;
    std::vector<std::string> attachments;
};

// The unit's canonical host name, or its plain host name when that cannot be resolved.
std::string own_host_name();

// Host, port, credentials, recipients and sender from the three settings files.
void read_mail_settings(mail_options& options, const mail_paths& paths = {});

enum class template_result { found, no_table, no_event };
// The first block of the event in the event table: subject, attachments and body lines.
template_result read_event_template(mail_options& options, std::string_view event, const mail_paths& paths = {});

// Fills the "%s" of the subject, then of the body (after the time line), with the values in order.
void fill_event_text(mail_options& options, const std::vector<std::string>& values, std::time_t now);

// Standard MIME base64 with '=' padding, and the same split into lines of 71 characters.
std::string base64_encode(std::string_view data);
std::string base64_lines(std::string_view data);

// The message text; false (after the trace on standard error) when an attachment cannot be read.
bool build_mime_message(const mail_options& options, std::time_t now, std::string& message);

// The text between '<' and the next '>', or the text itself.
std::string angle_address(std::string_view text);

// The longest wait (scaled) for the connection, for each send and for each server reply.
inline constexpr double smtp_wait_seconds = 60;

// Writes the command (when not empty) and, with an expected prefix, reads one answer of at
// most 255 bytes: 0 when it begins with the prefix, else 1 (also when the bounded wait ends).
int smtp_exchange(int fd, std::string_view command, std::string_view expected);

// The whole dialogue; 0 after "quit", 1 on the first failure (its trace on standard error).
int smtp_notification(const mail_options& options, const std::string& message, const std::string& helo_name);

}  // namespace notify

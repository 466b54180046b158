// notifymail EVENT [VALUE...]: sends the administrator the notification e-mail of the event,
// its texts taken from the event table and filled with the values.
#include "delivery/notifymail/mailer.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: notifymail EVENT [VALUE...]\n", stderr);
        return 1;
    }
    notify::mail_options options;
    notify::read_mail_settings(options);
    switch (notify::read_event_template(options, argv[1])) {
        case notify::template_result::no_table: return 0;
        case notify::template_result::no_event: break;
        case notify::template_result::found: break;
    }
    // Nothing is sent without a server port or a recipient.
    if (options.port.empty()) {
        std::fputs("no SMTP port configured\n", stderr);
        _exit(1);
    }
    if (options.to.empty()) {
        std::fputs("no recipient configured\n", stderr);
        _exit(1);
    }
    const std::time_t now = std::time(nullptr);
    notify::fill_event_text(options, std::vector<std::string>(argv + 2, argv + argc), now);
    std::string message;
    if (!notify::build_mime_message(options, now, message)) _exit(1);
    if (notify::smtp_notification(options, message, notify::own_host_name()) != 0) _exit(1);
    return 0;
}

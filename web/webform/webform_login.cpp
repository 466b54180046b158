// The login post: checks the credentials, opens the session and points the start page at the
// user's home page.
#include "web/webform/webform.h"

#include "common/cgi_common_api/web_session.h"
#include "common/file_replace.h"
#include "common/runner.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace webform {

namespace {

void write_user_id(std::int32_t id) { replace_file_contents("/var/run/user_id", "id=" + std::to_string(id) + "\n"); }

// The session is open: the id file and the notice. The start page is shared by every client,
// so the id goes only into this login's own answer, never into the start page.
login_result let_in(std::int32_t id, const std::string& home, std::string message) {
    write_user_id(id);
    update_fifo_file(id, 1);
    return {std::move(message), id, home};
}

// The start page goes back to the login page and the refusal marker is set.
void send_back_to_login() {
    replace_url_in_index_html("login.html");
    replace_file_contents("/var/run/tmp_flag", "");
}

// A typed name as the log and the notification show it: cut to the session record's field,
// each control byte as '_', so that no name adds lines of its own.
std::string shown_name(std::string_view user) {
    std::string name(user.substr(0, session_text_size - 1));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return name;
}

// A login whose record could not be stored (no room left) is refused: no page or post would
// take its id.
login_result not_stored() {
    send_back_to_login();
    return {":Session could not be stored, Relogin", 0, ""};
}

// A session lives only in its record, so a missing session file is created empty first.
void ensure_session_file() {
    int fd = open(session_file_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

std::string logged_out_message(std::string_view lead, const session_record& displaced) {
    return std::string(lead) + script_string_text(displaced.user) + " from " +
           script_string_text(displaced.address) + " will be logged out.";
}

}  // namespace

login_result login(std::string_view user, std::string_view password, std::string_view remote_address) {
    // The whole typed values count; a name that would not fit the session record, or an
    // overlong password, is a wrong login.
    bool fits = user.size() < session_text_size && password.size() <= max_password_length;
    session_record displaced;

    if (fits && authenticate_user(user, password) == 1) {
        std::int32_t id = randomnumber_id();
        ensure_session_file();
        int result = update_session_file_user(session_file_path, remote_address, user, 0, id, displaced);
        if (result == session_not_stored) return not_stored();
        if (result == session_full) {
            replace_file_contents("/var/run/logged_out", std::to_string(displaced.id) + "\n");
            return let_in(id, "home.html", logged_out_message(":User ", displaced));
        }
        if (result == session_replaced) {
            openlog("boa", LOG_CONS | LOG_PERROR, LOG_LOCAL0);
            std::string name(user);
            syslog(LOG_INFO, "system: [%s] : Logged out", name.c_str());
            return let_in(id, "home.html", logged_out_message(":", displaced));
        }
        return let_in(id, "home.html", "");
    }

    int level = fits ? configured_user_level(user, password) : 0;
    if (level == 1 || level == 2) {
        std::int32_t id = randomnumber_id();
        ensure_session_file();
        int result = update_session_file_user(session_file_path, remote_address, user, 0, id, displaced);
        if (result == session_not_stored) return not_stored();
        if (result == session_full) {
            send_back_to_login();
            return {":Max users have logged in.", 0, ""};
        }
        return let_in(id, "smsSend.html", result == session_replaced ? logged_out_message(":", displaced) : "");
    }

    send_back_to_login();
    std::string name = shown_name(user);
    run_options quiet;
    quiet.discard_output = true;
    run_command({"/sbin/mail_script", "Invalid_Web_Login", std::string(remote_address),
                 name.empty() ? "EMPTY_USER_NAME" : name},
                quiet);
    openlog("boa", LOG_CONS | LOG_PERROR, LOG_LOCAL0);
    syslog(LOG_INFO, "system: [%s] : Invalid Login", name.c_str());
    return {":Authentication Failed, Relogin", 0, ""};
}

}  // namespace webform

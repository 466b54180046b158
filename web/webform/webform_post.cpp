// One form post: decoding, the session check, the commands, the page-specific steps and the
// answer.
#include "web/webform/webform.h"

#include "common/cgi_common_api/command_client.h"
#include "common/cgi_common_api/form_decode.h"
#include "common/cgi_common_api/send_request.h"
#include "common/cgi_common_api/web_session.h"
#include "common/file_replace.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace webform {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool exists(const char* path) {
    // Any stat failure counts as absent, so a marker in a directory that cannot be searched reads
    // as not set.
    struct stat info;
    return stat(path, &info) == 0;
}

void create_empty(const char* path) { replace_file_contents(path, ""); }

// Text without leading digits gives 0, the same as a null pointer. strtoll saturates instead of
// wrapping, so the clamp also holds for very long numbers: "3000000000" becomes 2147483647.
// Callers can therefore narrow the result to 32 bits without changing it.
long clamped_number(const char* text) {
    if (text == nullptr) return 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<long>(value);
}

// The words of a command as the configuration manager takes them: up to the first newline,
// at runs of blanks.
std::vector<std::string_view> command_words(std::string_view command) {
    command = command.substr(0, command.find('\n'));
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < command.size();) {
        std::size_t start = command.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = std::min(command.find(' ', start), command.size());
        words.push_back(command.substr(start, end - start));
        at = end;
    }
    return words;
}

// Commands an SMS user's pages send: the inbox and sent-items reads and clean-ups (the sent
// items only of the user's own box), the upgrade state, the user id, and the SMS server's reads.
bool sms_user_may_send(std::string_view command, std::string_view user) {
    if (command.starts_with("get-sms")) return true;
    std::vector<std::string_view> w = command_words(command);
    auto is = [&](std::size_t count, std::string_view verb, std::string_view word) {
        return w.size() >= 2 && w[0] == verb && w[1] == word && (count == 0 || w.size() == count);
    };
    if (is(3, "get", "sms") || is(3, "get", "sms-count")) return true;
    if (is(0, "get", "upgrade-status") || is(0, "get", "user-id")) return true;
    if (w.size() >= 3 && w[0] == "set" && w[1] == "clean") {
        if (w[2] == "inbox") return true;
        if (w[2] == "outbox") return w.size() == 5 && w[4] == user;
    }
    return false;
}

// The post as decoded, with its current page.
struct post {
    // Kept in posted order, because commands run in that order and the send request is laid out by
    // it.
    std::vector<form_field> fields;
    std::int32_t userid = 0;
    std::string address;  // "ipAddress"
    std::string page;     // "fileName"
    std::string remote_address;
};

post take_post(std::FILE* in) {
    post p;
    long length = clamped_number(std::getenv("CONTENT_LENGTH"));
    p.fields = read_form(in, length);
    // A later field of the same name overwrites an earlier one, while login in run takes the first
    // userName and password it meets. A missing userid leaves 0, which page_with_id treats as
    // having no id to add.
    for (const form_field& f : p.fields) {
        if (f.name == "userid") p.userid = static_cast<std::int32_t>(clamped_number(f.value.c_str()));
        else if (f.name == "ipAddress") p.address = f.value.substr(0, max_address_length);
        else if (f.name == "fileName") p.page = f.value.substr(0, max_page_length);
    }
    const char* remote = std::getenv("REMOTE_ADDR");
    p.remote_address = remote != nullptr ? remote : "";
    return p;
}

// The send request of the send-message page: the text without CR, and each list that the form
// sent (a repeated field takes its last value).
send_request send_page_request(const post& p, const std::string& user) {
    send_request request;
    request.user = user;
    for (const form_field& f : p.fields) {
        if (f.name == "smsText") {
            request.text.clear();
            for (char c : f.value)
                if (c != '\r') request.text.push_back(c);
        } else if (f.name == "smsNumbers") {
            request.numbers = f.value;
        } else if (f.name == "smsNames") {
            request.names = f.value;
        } else if (f.name == "smsGroups") {
            request.groups = f.value;
        }
    }
    return request;
}

// The import's column choice: the first 5 characters of each column field, one a line. False
// (nothing written) when a column holds a line break.
bool write_csv_format(const post& p) {
    std::string text;
    for (const form_field& f : p.fields) {
        if (f.name != "csvFilefrm1" && f.name != "csvFilefrm2" && f.name != "csvFilefrm3" && f.name != "csvFilefrm4")
            continue;
        // The cut comes before the line break test, so a break after the fifth character is
        // dropped and does not reject the form.
        std::string column = f.value.substr(0, 5);
        if (column.find_first_of("\r\n") != std::string::npos) return false;
        text += column + "\n";
    }
    replace_file_contents("/var/run/csv_frmt.dat", text);
    return true;
}

// The page with the session id in its query.
std::string page_with_id(const std::string& page, std::int32_t userid) {
    if (userid == 0) return page;
    std::string id = std::to_string(userid);
    std::size_t question = page.find('?');
    if (question == std::string::npos) return page + "?" + id;
    if (contains(page, "smsGroups")) return page;
    return page.substr(0, question) + "?" + id + "&" + page.substr(question + 1);
}

}  // namespace

std::vector<form_field> read_form(std::FILE* in, long content_length) {
    std::vector<form_field> fields;
    long remaining = content_length;
    while (remaining > 0 && !std::feof(in)) {
        std::string word = fmakeword(in, '&', remaining);
        plustospace(word);
        unescape_url(word);
        std::string name = makeword(word, '=');
        // Fields past the limit are still read and decoded, then dropped, so the loop goes on
        // through the rest of the body.
        if (fields.size() < max_form_fields) fields.push_back({std::move(name), std::move(word)});
    }
    return fields;
}

int run(std::FILE* in, std::FILE* out) {
    std::fputs("Content-type: text/html\n\n", out);
    post p = take_post(in);

    std::optional<session_record> session = find_live_session(session_file_path, p.userid, p.remote_address);
    bool login_page = contains(p.page, "index.html");
    if (!session && !login_page) {
        // No live session: nothing of the post is done.
        redirect_page(out, "login.html", ":Session expired, Relogin", p.address, 0);
        return 0;
    }
    bool sms_user = session && session->user != "admin";
    if (session) touch_session(session_activity_path, session->id, monotonic_ms());

    if (contains(p.page, "ip_redirection.html") || contains(p.page, "adminFactoryLoading.html")) no_wait = 1;
    bool early = contains(p.page, "save_restartLoading.html") || contains(p.page, "wizardsetupLoading.html") ||
                 contains(p.page, "adminFactoryLoading.html");
    bool done = contains(p.page, "lbdetails.html") || contains(p.page, "smsSent.html");
    if (early) redirect_page(out, p.page, "", p.address, p.userid);
    else if (done) redirect_page(out, p.page, "1", p.address, p.userid);

    message_collector message;
    if (session) {
        for (const form_field& f : p.fields) {
            if (!f.name.starts_with("command")) continue;
            // A command field could name any file for the SMS server to send and delete.
            bool forbidden = f.value.starts_with("send-sms") || (sms_user && !sms_user_may_send(f.value, session->user));
            if (forbidden) {
                message.add_reply("ERROR:Access denied");
                continue;
            }
            message.add_reply(cli_set_parameter(f.value));
        }

        if (contains(p.page, "smsSend.html")) {
            if (!hand_over_send_request(send_page_request(p, session->user)))
                message.add_reply("ERROR:The message was not sent");
        }
        // The import and the export are the administrator's.
        bool csv_page = contains(p.page, "ieImportfmt.html") || contains(p.page, "ieExport.html");
        if (sms_user && csv_page) message.add_reply("ERROR:Access denied");
        if (!sms_user && contains(p.page, "ieImportfmt.html")) {
            if (!write_csv_format(p)) {
                message.set("ERROR:Invalid CSV");
                p.page = "ieImport.html";
            } else {
                cli_set_parameter("CSVFILE");
                create_empty("/var/run/csv_format");
                if (exists("/var/tmp/csv_empty_err")) {
                    message.set("ERROR:Invalid CSV - name or phone number field is empty");
                    p.page = "ieImport.html";
                    unlink("/var/tmp/csv_empty_err");
                } else if (exists("/var/tmp/csv_lsp_err")) {
                    message.set("ERROR:Invalid CSV - name or phone number field is not valid");
                    p.page = "ieImport.html";
                    unlink("/var/tmp/csv_lsp_err");
                } else {
                    p.page = "ieImporting.html";
                }
            }
        }
        if (contains(p.page, "ieImport_temp.html")) {
            if (exists("/var/run/max_filled_row")) {
                p.page = "ieImportfmt.html";
            } else {
                message.set("ERROR:Invalid CSV");
                p.page = "ieImport.html";
            }
        }
        if (!sms_user && contains(p.page, "ieExport.html")) {
            create_empty("/var/run/csv_export_file_location_file");
            create_empty("/var/run/csv_export");
            for (const form_field& f : p.fields)
                if (f.name == "csvExport") cli_set_parameter("CSVEXPORT");
        }
    }
    if (contains(p.page, "index.html")) {
        login_result in = login(
            [&] {
                for (const form_field& f : p.fields)
                    if (f.name == "userName") return std::string_view(f.value);
                return std::string_view();
            }(),
            [&] {
                for (const form_field& f : p.fields)
                    if (f.name == "password") return std::string_view(f.value);
                return std::string_view();
            }(),
            p.remote_address);
        if (!in.message.empty()) message.set(in.message);
        if (in.id != 0) {
            // The browser goes on to the user's home page with its new id.
            p.page = in.home;
            p.userid = in.id;
        }
    }
    if (session && (contains(p.page, "admin_accessLoading.html") || contains(p.page, "apiconf_Loading.html"))) {
        if (exists("/var/tmp/admin_access_err")) {
            p.page = contains(p.page, "admin_accessLoading.html") ? "adminAccess.html" : "smsPortConfig.html";
            unlink("/var/tmp/admin_access_err");
        }
    }
    if (early) return 0;

    p.page = page_with_id(p.page, p.userid);
    std::string final_message = message.text();
    if (contains(p.page, "smsGroups.html") && !contains(final_message, "Group Already exists with the name"))
        final_message = "1";
    redirect_page(out, p.page, final_message, p.address, p.userid);
    return 0;
}

}  // namespace webform

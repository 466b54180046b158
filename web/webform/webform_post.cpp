// One form post: decoding, the session check, the commands, the page-specific steps and the
// answer.
#include "web/webform/webform.h"

#include "common/byte_codec.h"
#include "common/cgi_common_api/command_client.h"
#include "common/cgi_common_api/form_decode.h"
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

// Commands an SMS user's pages send: reads of the address book and the groups.
bool sms_user_may_send(std::string_view command) { return command.starts_with("get-sms "); }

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

// The send request of the send-message page, in a new file under /tmp; its path, or nothing.
std::optional<std::string> write_send_request(const post& p, const std::string& user) {
    // The request starts with a fixed 50-byte user name. At most 49 bytes are copied, so the last
    // one stays zero even for a longer name.
    std::string bytes(50, '\0');
    std::memcpy(bytes.data(), user.data(), std::min<std::size_t>(user.size(), 49));
    for (const form_field& f : p.fields) {
        if (f.name == "smsText") {
            std::string text;
            for (char c : f.value)
                if (c != '\r') text.push_back(c);
            // The text is padded with zeros or cut to exactly 160 bytes, counted after the
            // carriage returns are dropped. It carries no length, so its fixed size is what marks
            // where the next part begins.
            text.resize(160, '\0');
            bytes += text;
        } else if (f.name == "smsNumbers" || f.name == "smsNames" || f.name == "smsGroups") {
            bytes += f.name == "smsNumbers" ? "NUMBER:" : f.name == "smsNames" ? "NAME:" : "GROUP:";
            // Recipients vary in length, so the byte count goes between the tag and the value:
            // "555,556" is written as NUMBER:, then 7, then its seven bytes.
            append_int32(bytes, static_cast<std::int32_t>(f.value.size()));
            bytes += f.value;
        }
    }
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array,
    // not a pointer to a literal.
    char path[] = "/tmp/fileXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    // A short write counts as a failure too, and the partial file is removed so that no truncated
    // request is passed on.
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!ok) {
        unlink(path);
        return std::nullopt;
    }
    return std::string(path);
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
    // The blank line ends the CGI header, so this must come before any page output.
    std::fputs("Content-type: text/html\n\n", out);
    post p = take_post(in);

    std::optional<session_record> session = find_live_session(session_file_path, p.userid, p.remote_address);
    bool login_page = contains(p.page, "index.html");
    if (!session && !login_page) {
        // No live session: nothing of the post is done.
        redirect_page(out, "login.html", ":Session expired, Relogin", p.address, 0);
        return 0;
    }
    // Stays false without a session as well, so it proves administrator rights only inside a block
    // that also requires the session.
    bool sms_user = session && session->user != "admin";

    if (contains(p.page, "ip_redirection.html") || contains(p.page, "adminFactoryLoading.html")) no_wait = 1;
    bool early = contains(p.page, "save_restartLoading.html") || contains(p.page, "wizardsetupLoading.html") ||
                 contains(p.page, "adminFactoryLoading.html");
    bool done = contains(p.page, "lbdetails.html") || contains(p.page, "smsSent.html");
    // These pages are answered before their commands run, and redirect_page flushes the output at
    // once. The return near the end of run then keeps a second answer from being printed.
    if (early) redirect_page(out, p.page, "", p.address, p.userid);
    else if (done) redirect_page(out, p.page, "1", p.address, p.userid);

    message_collector message;
    if (session) {
        for (const form_field& f : p.fields) {
            // A prefix match, so "command", "command1" and the like all count. A refused command
            // adds its error and the loop goes on with the next one.
            if (!f.name.starts_with("command")) continue;
            if (sms_user && !sms_user_may_send(f.value)) {
                message.add_reply("ERROR:Access denied");
                continue;
            }
            message.add_reply(cli_set_parameter(f.value));
        }

        if (contains(p.page, "smsSend.html")) {
            // The sender's name is looked up from the session file, not taken from the form. After
            // a successful write the file is left in place for the command, which receives its
            // path.
            std::optional<std::string> path =
                write_send_request(p, get_username_for_userid(session_file_path, p.userid).value_or(""));
            if (path) cli_set_parameter("send-sms " + *path);
        }
        bool csv_page = contains(p.page, "ieImportfmt.html") || contains(p.page, "ieImport_temp.html") ||
                        contains(p.page, "ieExport.html");
        if (sms_user && csv_page) message.set("ERROR:Access denied");
        if (!sms_user && contains(p.page, "ieImportfmt.html")) {
            if (!write_csv_format(p)) {
                message.set("ERROR:Invalid CSV");
                p.page = "ieImport.html";
            } else {
                // The column file has to be written before this command goes out, and the error
                // markers are looked at only after it returns. Each marker is deleted once
                // reported, so that a later import does not show the same error again.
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
        // This test must stay below the ieImportfmt.html step. It may set the page to that very
        // name, and in the other order the same post would go straight on to the import without a
        // column choice.
        if (!sms_user && contains(p.page, "ieImport_temp.html")) {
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
        // The views returned by the two lambdas point into p.fields, which outlives the call. A
        // missing field gives an empty view. A login that displaces nobody returns empty text, and
        // the message is then left as it was.
        std::string text = login(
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
        if (!text.empty()) message.set(text);
    }
    if (session && (contains(p.page, "admin_accessLoading.html") || contains(p.page, "apiconf_Loading.html"))) {
        // The marker sends the user back to the settings page in place of the loading page, and is
        // removed so that it affects one post only.
        if (exists("/var/tmp/admin_access_err")) {
            p.page = contains(p.page, "admin_accessLoading.html") ? "adminAccess.html" : "smsPortConfig.html";
            unlink("/var/tmp/admin_access_err");
        }
    }
    if (early) return 0;

    p.page = page_with_id(p.page, p.userid);
    std::string final_message = message.text();
    // Group pages drop every other message, including command errors. The "1" has no colon, so
    // redirect_page shows no alert, and with id 7 the page "smsGroups.html?0&1" leads to
    // "/smsGroups.html?7&0&1".
    if (contains(p.page, "smsGroups.html") && !contains(final_message, "Group Already exists with the name"))
        final_message = "1";
    redirect_page(out, p.page, final_message, p.address, p.userid);
    return 0;
}

}  // namespace webform

// The script headers and menus of the SMS pages by user level, the access check of the
// administrator pages, the modem worker's signal and sent total, and the CSV import and export
// flags.
#include "web/pagefill/gen_smsheaders.h"

#include "common/file_replace.h"
#include "common/text_lines.h"
#include "common/time_scale.h"
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"
#include "web/pagefill/sms_pages.h"

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

sms_header_files& sms_header_paths() {
    static sms_header_files files;
    return files;
}

namespace {

constexpr std::string_view user_key = "username=";
constexpr std::string_view address_key = "RADDR=";
constexpr std::size_t csv_field_size = 99;

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The first "username=" line of the web session, "RADDR=" lines skipped.
std::optional<std::string> session_user_line() {
    std::optional<std::string> content = read_file_contents(sms_header_paths().session);
    if (!content) return std::nullopt;
    for (const std::string& line : split_lines(*content)) {
        if (line.starts_with(address_key)) continue;
        if (line.starts_with(user_key)) return line;
    }
    return std::nullopt;
}

// Whether the session's user is the administrator; nothing without a session user.
std::optional<bool> session_is_admin() {
    std::optional<std::string> line = session_user_line();
    if (!line) return std::nullopt;
    return line->substr(user_key.size()) == "admin";
}

std::string script_src(std::string_view file) {
    return "<script language=\"JavaScript\" src=\"" + std::string(file) + "\"></script>\n";
}

std::string script_text(std::string_view text) {
    return "<script language=\"JavaScript\">" + std::string(text) + "</script>\n";
}

// The header of a page: its script files and menu call for the administrator and for an SMS
// user.
struct page_header {
    std::vector<std::string_view> admin_files;
    std::string_view admin_menu;
    std::vector<std::string_view> user_files;
    std::string_view user_menu;
};

void print_header(const page_header& header) {
    std::optional<bool> admin = session_is_admin();
    if (!admin) return;
    for (std::string_view file : *admin ? header.admin_files : header.user_files) page_write(script_src(file));
    page_write(script_text(*admin ? header.admin_menu : header.user_menu));
}

// The asked line (1 or 2) of the modem status file, as it stands.
std::optional<std::string> sig_strength_line(int line) {
    std::optional<std::string> content = read_file_contents(sms_header_paths().sig_strength);
    if (!content) return std::nullopt;
    std::size_t at = 0;
    for (int i = 1; i < line && at != std::string::npos; ++i) {
        at = content->find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at >= content->size()) return std::string();
    std::size_t end = content->find('\n', at);
    return content->substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

// A line of the status file: its text escaped, its line end as it stands.
void print_status_line(const std::string& line) {
    std::size_t text_end = line.find_first_of("\r\n");
    page_write_value(std::string_view(line).substr(0, text_end));
    if (text_end != std::string::npos) page_write(std::string_view(line).substr(text_end));
}

// The worker's pid from the pid file: nothing without the file, 0 for a text that names no
// single process.
std::optional<int> modem_worker_pid() {
    std::optional<std::string> content = read_file_contents(sms_header_paths().modem_pid);
    if (!content) return std::nullopt;
    int pid = page_atoi(*content);
    return pid > 0 ? pid : 0;
}

// The modem status generators: the asked line, refreshed by the worker when it runs.
void print_modem_status(int line, std::string_view missing) {
    if (modem_worker_zombie(line) == 1) return;
    std::optional<int> pid = modem_worker_pid();
    if (pid && *pid > 0) {
        kill(*pid, SIGUSR1);
        scaled_sleep(2);
        std::optional<std::string> text = sig_strength_line(line);
        if (text) print_status_line(*text);
        else page_write(missing);
        return;
    }
    // A pid file that names no process is not signalled: the stored line is shown.
    if (std::optional<std::string> text = sig_strength_line(line)) print_status_line(*text);
}

}  // namespace

int modem_worker_zombie(int line) {
    std::optional<int> pid = modem_worker_pid();
    if (!pid || *pid <= 0) return 0;
    std::optional<std::string> status =
        read_file_contents(sms_header_paths().proc + "/" + std::to_string(*pid) + "/status");
    if (!status) return 0;
    for (const std::string& text : split_lines(*status)) {
        if (!text.starts_with("State:")) continue;
        std::size_t open = text.find('(');
        std::size_t close = open == std::string::npos ? open : text.find(')', open);
        if (close == std::string::npos || text.substr(open + 1, close - open - 1) != "zombie") return 0;
        if (std::optional<std::string> stored = sig_strength_line(line)) print_status_line(*stored);
        return 1;
    }
    return 0;
}

std::vector<std::string> split_csv_row(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool after_close = false;
    auto finish = [&] {
        if (field.starts_with('"')) field = field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string();
        fields.push_back(field.substr(0, csv_field_size));
        field.clear();
    };
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
                after_close = true;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            // A quote right after a closing one is kept and reopens the quoted part.
            if (after_close) field += c;
            quoted = true;
        } else if (c == ',') {
            finish();
        } else {
            field += c;
        }
        after_close = false;
    }
    std::size_t end = field.find_first_of("\r\n");
    if (end != std::string::npos) field.resize(end);
    finish();
    return fields;
}

void gen_disp_smssend(int, char**) {
    print_header({{"header.js", "links/sms.js", "js/smsSend.js", "js/jsFilesIncludes.js"},
                  "mainlinks(\"SMS Services\");sublinks(\"\",\"sms_send_sms\");dispsmslinks(\"Send SMS\");",
                  {"header_usr.js", "links/sms_usr.js", "js/smsSend.js", "js/jsFilesIncludes.js"},
                  "mainlinks(\"\");sublinks(\"SMS Services\",\"sms_send_sms\");dispsmslinks(\"Send SMS\");"});
}

void gen_disp_smsinbox(int, char**) {
    print_header({{"header.js", "links/sms.js", "js/general.js"},
                  "mainlinks(\"SMS Services\");sublinks(\"\",\"sms_inbox\");dispsmslinks(\"Inbox\");",
                  {"header_usr.js", "links/sms_usr.js", "js/general.js"},
                  "mainlinks(\"\");sublinks(\"SMS Services\",\"sms_inbox\");dispsmslinks(\"Inbox\");"});
}

void gen_disp_smsoutbox(int, char**) {
    print_header({{"header.js", "links/sms.js", "js/general.js"},
                  "mainlinks(\"SMS Services\");sublinks(\"\",\"sms_outbox\");dispsmslinks(\"Outbox\");",
                  {"header_usr.js", "links/sms_usr.js", "js/general.js"},
                  "mainlinks(\"\");sublinks(\"SMS Services\",\"sms_outbox\");dispsmslinks(\"Outbox\");"});
}

void gen_disp_homepage(int, char**) {
    constexpr std::string_view menu = "mainlinks(\"\");sublinks(\"Home\",\"Help\");dispadminlinks(\"Home Page\",\"home.html\");";
    print_header({{"header.js", "links/others.js", "js/general.js"}, menu,
                  {"header_usr.js", "links/others.js", "js/general.js"}, menu});
}

void gen_check_user_level(int, char**) {
    std::optional<std::string> line = session_user_line();
    if (!line) return;
    if (line->substr(user_key.size()) == "admin") {
        replace_file_contents(sms_header_paths().admin_line, *line + "\n");
        return;
    }
    replace_file_contents(sms_header_paths().sms_user_line, *line + "\n");
    page_write(script_text("window.location.href='accessError.html';"));
    // The rest of the page is the administrator's: an SMS user gets none of it.
    page().stopped = true;
}

void gen_signal_display(int, char**) { print_modem_status(1, "SIG3"); }

void gen_totSentMsg(int, char**) { print_modem_status(2, "tot3"); }

void gen_get_csv_file(int, char**) { unlink(sms_header_paths().csv_export.c_str()); }

void gen_get_csv_file_name(int, char**) {
    page_write(exists(sms_header_paths().csv_export) ? "csvFileflag = \"1\";\n" : "csvFileflag = \"0\";\n");
    page_write(exists(sms_header_paths().csv_archive) ? "csvFileName = \"1\";\n" : "csvFileName = \"0\";\n");
}

void gen_csv_format_file_status(int, char**) {
    const bool flagged = exists(sms_header_paths().csv_format);
    page_write(std::string("<input type=hidden name=\"csvfrmt\" id=\"csvfrmt\" value=\"") + (flagged ? "1" : "0") +
               "\">");
    unlink(sms_header_paths().csv_format.c_str());
}

void gen_csv_format_file(int, char**) {
    const sms_header_files& files = sms_header_paths();
    std::optional<std::string> content = read_file_contents(files.csv_first_row);
    if (!content) return;
    for (const std::string& line : split_lines(*content)) {
        std::string trace;
        for (const std::string& field : split_csv_row(line)) {
            // Always a string literal: a quote inside the field is escaped, never taken as code.
            page_write("selarr[i++]=\"" + js_escape(field) + "\";");
            trace += "target - " + field + "\n";
        }
        replace_file_contents(files.csv_trace, trace);
    }
    if (int fd = open(files.csv_first_row.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC); fd >= 0) close(fd);
}

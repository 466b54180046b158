// The inbox and sent-items pages, the SMS user list, the statistics scripts of the SMS status
// page, the load-balancer statistics and slave forms, and the international-number form. The
// inbox is read from its store; the sent items come from the outbox database over its unix
// datagram socket.
#include "common/byte_codec.h"
#include "common/config_file.h"
#include "common/fd_guard.h"
#include "common/file_replace.h"
#include "common/length_prefixed_records.h"
#include "common/text_lines.h"
#include "common/time_scale.h"
#include "common/unix_dgram.h"
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"
#include "web/pagefill/sms_pages.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* inbox_path = "/var/Inbox/smsinbox.dat";
constexpr const char* session_path = "/var/run/tmp_ses_file";
constexpr const char* display_socket_path = "/var/run/SQL_HTML_CM";
constexpr const char* display_reply_path = "/var/run/SQL_HTML_CMTEMP";
// Where the outbox database writes its page files.
constexpr const char* page_file_directory = "/var/tmp";
constexpr const char* sms_users_path = "/var/config/sms-users";
constexpr const char* user_sms_path = "/var/config/user-sms";
constexpr const char* sms_stats_path = "/var/config/sms_stats_file";
constexpr const char* job_stats_path = "/var/config/job_stats_file";
constexpr const char* outbox_count_path = "/var/run/outbox_count";
constexpr const char* lb_conf_path = "/var/config/lb_conf";
constexpr const char* lb_job_stats_path = "/var/tmp/ld_n_job_stats";
constexpr const char* interface_path = "/var/config/interface";
constexpr const char* international_dialing_path = "/var/config/international_dialing";

// Passed through scaled_seconds before use, which is why process_sql allows for a fraction of a
// second.
constexpr double display_wait_seconds = 20;
// Upper bound in bytes of a reply from the outbox database. process_sql gives its buffer one byte
// more for the terminating zero and keeps at most 99 characters of the path.
constexpr std::size_t display_answer_size = 100;
constexpr int sms_user_limit = 20;
// Slaves are numbered from 1 to this value: slave_name rejects other numbers, and the form's tabs
// and existing_ips slots 1 to 4 follow it.
constexpr int slave_count = 4;
constexpr std::string_view default_slave_port = "2040";

std::string html(std::string_view text) { return html_escape(text); }
std::string num(int value) { return std::to_string(value); }

// The bodies of a file of records {int32 length in host order, length bytes}; a length of 0 or
// below ends them, a last body cut short is taken as it stands.
std::vector<std::string> length_prefixed_bodies(std::string_view bytes) {
    std::vector<std::string> bodies;
    // A tail shorter than four bytes cannot hold a length, so it ends the list without adding a
    // body.
    while (bytes.size() >= sizeof(std::int32_t)) {
        std::int32_t length = load_int32(bytes.data());
        if (length <= 0) break;
        bytes.remove_prefix(sizeof length);
        // The cast is harmless because length is positive here. With a length of 10 and 6 bytes
        // left, the body gets 6 bytes and the view becomes empty, which ends the loop.
        std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(length), bytes.size());
        bodies.emplace_back(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    return bodies;
}

// The fields of a text split at the separator, the last one running to the end.
std::vector<std::string_view> fields_to_end(std::string_view text, std::string_view separator) {
    // The views point into text, so the caller must keep it alive while using the fields. The sum
    // below relies on terminated_fields returning, without gaps, the fields that a separator
    // follows.
    std::vector<std::string_view> fields = terminated_fields(text, separator);
    std::size_t used = 0;
    for (std::string_view field : fields) used += field.size() + separator.size();
    // With "::" as separator, "a::bc::d" gives used = 3 + 4 = 7 of 8 characters, so "d" is added
    // as the last field. A text that ends in a separator is used up and gains no empty field.
    if (used < text.size()) fields.push_back(text.substr(used));
    return fields;
}

// Lets the table code ask for fixed field numbers: a record with too few fields prints empty cells
// instead of reading past the vector.
std::string_view field_or_empty(const std::vector<std::string_view>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string_view{};
}

// The lines of a file, the list ending at its first empty line; nothing for a missing file.
std::optional<std::vector<std::string>> list_lines(const std::string& path) {
    // A file that is present but holds no lines gives an empty list, not nullopt; gen_sms_users
    // treats the two cases differently.
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    std::vector<std::string> lines = split_lines(*text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            lines.resize(i);
            break;
        }
    }
    return lines;
}

// A text without a newline is returned whole, since substr accepts npos as a length. An empty file
// gives an empty string, and nullopt is kept for a file that could not be read.
std::optional<std::string> first_line(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    return text->substr(0, text->find('\n'));
}

// Escapes the text itself, so callers pass the raw field; escaping it beforehand would show the
// entities to the user.
std::string readonly_area(std::string_view text) {
    return "<textarea rows=\"2\" cols=\"20\" readonly>" + html(text) + "</textarea>";
}

// Label and action go into double-quoted attributes exactly as given. A caller that builds the
// action from data must escape it first, as the outbox and user pages do with attribute_js.
std::string button(std::string_view label, std::string_view action) {
    return "<input type=\"button\" value=\"" + std::string(label) + "\" onclick=\"" + std::string(action) + "\">\n";
}

// A bar above a message table with its Clear button.
void print_clear_bar(std::string_view title, std::string_view action) {
    page_write("<table class=\"normal\" width=\"100%\">\n<tr><td class=\"pghdng\">" + std::string(title) +
               "</td><td align=\"right\">" + button("Clear", action) + "</td></tr>\n</table>\n");
}

// Titles are written without escaping, which suits the literals that the callers pass.
void print_heading_row(std::initializer_list<std::string_view> titles) {
    page_write("<tr>\n");
    for (std::string_view title : titles) page_write("<td class=\"pghdng\">" + std::string(title) + "</td>\n");
    page_write("</tr>\n");
}

void print_empty_note(std::string_view text) {
    page_write("<table class=\"normal\" align=\"center\"><tr><td>" + std::string(text) + "</td></tr></table>\n");
}

// The answer of the outbox database to one display request.
struct display_answer {
    // Used as the total for the page bar, not as the number of rows on this page. It stays 0 when
    // select fails or nothing is received, and the outbox page then shows its empty note.
    int count = 0;
    // The file holding the requested page of records. The outbox page reads it whole and then
    // deletes it.
    std::string path;
};

// The display exchange: the request from a socket bound at the reply path, then a wait for
// the answer. Nothing when the socket cannot be bound, the request cannot be sent or no answer
// came in time.
std::optional<display_answer> process_sql(std::string_view user, int first_entry) {
    int fd = bind_unix_dgram(display_reply_path);
    if (fd < 0) return std::nullopt;
    fd_guard guard(fd);
    std::string request = "display " + std::string(user) + " " + num(first_entry);
    request.push_back('\0');
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, display_socket_path, sizeof to.sun_path - 1);
    // No outbox database listening: nothing will answer, so the page does not wait for it.
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        return std::nullopt;
    }
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(fd, &ready);
    double wait = scaled_seconds(display_wait_seconds);
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(wait);
    limit.tv_usec = static_cast<suseconds_t>((wait - std::floor(wait)) * 1e6);
    int selected = select(fd + 1, &ready, nullptr, nullptr, &limit);
    if (selected == 0) return std::nullopt;
    display_answer answer;
    if (selected < 0) return answer;
    std::array<char, display_answer_size + 1> buffer{};
    ssize_t got = recv(fd, buffer.data(), display_answer_size, 0);
    if (got > 0) {
        std::vector<std::string> words = split_fields(std::string_view(buffer.data()), " ", 2);
        if (!words.empty()) answer.count = page_atoi(words[0]);
        if (words.size() > 1) answer.path = words[1].substr(0, display_answer_size - 1);
    }
    return answer;
}

// The field of the slave's line of the load-balancer settings; "status" answers "checked" for
// an enabled slave. Empty when the line or the field is missing.
std::string lb_conf_field(std::string_view slave, std::string_view field) {
    std::optional<std::vector<std::string>> lines = list_lines(lb_conf_path);
    // slave_name gives an empty name for a number outside its range, and this turns it into empty
    // values for each field. The settings file is read again at each call.
    if (!lines || slave.empty()) return {};
    // The order must match the columns after the slave's name. In "slave2 enable bob pw host
    // 2041", "port" is names[4] and so words[5], "2041".
    constexpr std::string_view names[] = {"status", "username", "password", "ipaddress", "port"};
    for (const std::string& line : *lines) {
        std::vector<std::string> words = split_fields(line, " \t", 7);
        // The first line that carries the slave's name decides; the returns below keep a later
        // duplicate from being looked at.
        if (words.empty() || words[0] != slave) continue;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (names[i] != field) continue;
            std::string value = i + 1 < words.size() ? words[i + 1] : std::string();
            if (field == "status") return value == "enable" ? "checked" : "";
            return value;
        }
        return {};
    }
    return {};
}

std::string slave_name(int number) { return number >= 1 && number <= slave_count ? "slave" + num(number) : ""; }

}  // namespace

void gen_get_sms_inbox(int count, char** words) {
    std::optional<int> start = page_start(count, words);
    if (!start) return;
    // The reply is not used: the rows come from the store file, which is read after this query.
    sms_server_query("get sms inbox");
    std::optional<std::string> store = read_file_contents(inbox_path);
    // A missing store and one without records both end in the empty note.
    std::vector<std::string> records = store ? length_prefixed_bodies(*store) : std::vector<std::string>{};
    if (records.empty()) {
        print_empty_note("Inbox is Empty.");
        return;
    }
    print_clear_bar("Clear Inbox", "cleanInbox()");
    page_write("<table class=\"normal\" width=\"100%\">\n");
    print_heading_row({"From", "SMS", "Date", "Time"});
    int shown = 0;
    int k = 0;
    for (const std::string& record : records) {
        ++k;
        // k goes on counting skipped records, so a row number is the record's position in the
        // store. With *start 11, records 1 to 10 are passed over and the first row printed is 11.
        if (k < *start || shown == entries_per_page) continue;
        // The stored order differs from the column order: the sender is field 0, date and time are
        // fields 1 and 2, and the message text is field 3.
        std::vector<std::string_view> fields = terminated_fields(record, sms_field_separator);
        print_row_start(k);
        print_cell(k, 1, readonly_area(field_or_empty(fields, 0)));
        print_cell(k, 2, readonly_area(field_or_empty(fields, 3)));
        print_cell(k, 3, html(field_or_empty(fields, 1)));
        print_cell(k, 4, html(field_or_empty(fields, 2)));
        page_write("</tr>\n");
        ++shown;
    }
    page_write("</table>\n");
    // Counts the whole store, not the rows shown, because the page bar works out the number of
    // pages from it.
    int total = static_cast<int>(records.size());
    print_list_page_bar(page_count(total), "NULL", "smsInbox.html", *start, total, page_user_id());
}

void gen_get_sms_outbox(int count, char** words) {
    std::optional<int> start = page_start(count, words);
    if (!start) return;
    std::string user;
    get_config_value(session_path, "username", user);
    // Page positions count from 1 and the request counts from 0, hence the subtraction. The
    // database picks the page, so the rows below are all printed without skipping.
    std::optional<display_answer> answer = process_sql(user, *start - 1);
    if (!answer) return;
    // With a count of 0 the path is not looked at. An unopenable page file gives the same empty
    // note.
    std::FILE* file = answer->count == 0 ? nullptr : open_handed_file(answer->path, page_file_directory);
    if (file == nullptr) {
        print_empty_note("Outbox is Empty.");
        return;
    }
    std::string bytes;
    std::array<char, 4096> block;
    // Reads in blocks by byte count because the length prefixes are binary and may contain zero
    // bytes, which string reading would stop at.
    for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file)) > 0;) bytes.append(block.data(), n);
    std::fclose(file);
    // The page file serves one request and its contents are in memory by now; without this, each
    // page view would leave a file behind.
    unlink(answer->path.c_str());

    // The admin sees messages of several users and gets an extra User column. The cells therefore
    // number themselves with ++column: "To" is column 4 for the admin and 3 for others.
    bool admin = user == "admin";
    print_clear_bar("Clear Outbox", "cleanOutbox('" + attribute_js(user) + "')");
    page_write("<table class=\"normal\" width=\"100%\">\n");
    if (admin) print_heading_row({"Msg ID", "Handled By", "User", "To", "SMS", "Date", "Time"});
    else print_heading_row({"Msg ID", "Handled By", "To", "SMS", "Date", "Time"});
    int row = *start;
    for (const std::string& record : length_prefixed_bodies(bytes)) {
        std::vector<std::string_view> fields = fields_to_end(record, sms_field_separator);
        std::string_view stamp = field_or_empty(fields, 5);
        // Only the first colon separates date from time, so "D:14:30" gives "D" and "14:30".
        // Without a colon the whole stamp is shown as the date and the time stays empty.
        std::size_t colon = stamp.find(':');
        std::string_view date = stamp.substr(0, colon);
        std::string_view time = colon == std::string_view::npos ? std::string_view{} : stamp.substr(colon + 1);
        std::array<char, 16> id{};
        // Pads the number to four places, so 7 becomes three blanks and "7". Sixteen bytes are
        // enough for any 32-bit int with its sign and terminator.
        std::snprintf(id.data(), id.size(), "%4d", page_atoi(field_or_empty(fields, 0)));
        int column = 0;
        print_row_start(row);
        print_cell(row, ++column, id.data());
        print_cell(row, ++column, html(field_or_empty(fields, 1)));
        if (admin) print_cell(row, ++column, html(field_or_empty(fields, 2)));
        print_cell(row, ++column, readonly_area(field_or_empty(fields, 3)));
        print_cell(row, ++column, readonly_area(field_or_empty(fields, 4)));
        print_cell(row, ++column, html(date));
        print_cell(row, ++column, html(time));
        page_write("</tr>\n");
        ++row;
    }
    // The span has to equal the number of headings printed above, 7 with the User column and 6
    // without.
    page_write("<tr><td colspan=\"" + num(admin ? 7 : 6) + "\">&nbsp;</td></tr>\n</table>\n");
    print_list_page_bar(page_count(answer->count), "NULL", "smsSent.html", *start, answer->count, page_user_id());
}

void gen_sms_users(int count, char** words) {
    std::optional<int> start = page_start(count, words);
    if (!start) return;
    // Two files are at work here: this one supplies the count for the limit and the page bar, the
    // other supplies the rows. If this one is missing the count is 0; if the other is missing
    // nothing is printed.
    int users = static_cast<int>(list_lines(sms_users_path).value_or(std::vector<std::string>{}).size());
    std::optional<std::vector<std::string>> logins = list_lines(user_sms_path);
    if (!logins) return;
    int user_id = page_user_id();
    // With 19 users the button still opens the add page; with 20 the test 20 > 19 holds and it
    // shows the alert instead.
    std::string add = users > sms_user_limit - 1
                          ? "alert('Maximum Configurable SMS Users(" + num(sms_user_limit) + ") is reached')"
                          : "window.location='smsAdduser.html?" + num(user_id) + "'";
    page_write("<table class=\"normal\" width=\"100%\">\n");
    if (logins->empty()) {
        print_heading_row({"Users"});
        page_write("<tr><td>" + button("Add", add) + "</td></tr>\n</table>\n");
        return;
    }
    print_heading_row({"User Name", "Delete"});
    int row = 0;
    int shown = 0;
    for (const std::string& line : *logins) {
        ++row;
        if (row < *start || shown == entries_per_page) continue;
        // Only the first field of the line is the name. It is escaped twice in different ways
        // below, for the cell and for the script call inside an attribute.
        std::string name(field_or_empty(terminated_fields(line, sms_field_separator), 0));
        print_row_start(row);
        print_cell(row, 1, html(name));
        print_cell(row, 2, "<input type=\"checkbox\" name=\"list\" id=\"list" + num(row) + "\" onclick=\"delelem('" +
                               attribute_js(name) + "'," + num(row) + ")\">");
        page_write("</tr>\n");
        ++shown;
    }
    page_write("</table>\n");
    page_write(button("Add", add));
    print_list_page_bar(page_count(users), "NULL", "smsUsers.html", *start, users, user_id);
}

void gen_sms_stats(int, char**) {
    std::string script;
    // The slot numbers are fixed by position: 0 to 2 are totals from the SMS server, 3 the inbox,
    // 4 the outbox and 5 to 10 the stored counters. The value sits in a quoted script string, so
    // it must be escaped.
    auto text_stat = [&](int index, std::string_view value) {
        script += "sms_stat[" + num(index) + "]= \"" + js_escape(value) + "\";";
    };
    auto number_stat = [&](int index, long long value) {
        script += "sms_stat[" + num(index) + "]= \"" + std::to_string(value) + "\";";
    };
    // The order decides the slot, since index counts up from 0 through this list. A query without
    // a reply writes an empty string, not 0.
    constexpr std::string_view stores[] = {"phone_book", "trigger^|^sms", "trigger^|^ctrl_data"};
    int index = 0;
    for (std::string_view store : stores) {
        std::optional<std::string> reply =
            sms_server_query("get-sms total-entries " + std::string(store) + std::string(sms_field_separator));
        text_stat(index++, reply.value_or(""));
    }
    number_stat(3, count_length_prefixed_records(inbox_path));
    std::optional<std::string> outbox = first_line(outbox_count_path);
    number_stat(4, outbox ? page_atoi(*outbox) : 0);
    std::optional<std::string> counters = read_file_contents(sms_stats_path);
    if (!counters) {
        for (int i : {5, 9, 10}) number_stat(i, 0);
    } else {
        std::vector<std::int32_t> values;
        // Takes at most six whole counters; a shorter file gives fewer, and a tail of under four
        // bytes is ignored.
        for (std::size_t at = 0; at + sizeof(std::int32_t) <= counters->size() && values.size() < 6;
             at += sizeof(std::int32_t))
            values.push_back(load_int32(counters->data() + at));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The sixth counter less the fifth: the trigger messages no action trigger took.
            long long value = i == 5 ? static_cast<long long>(values[5]) - values[4] : values[i];
            // Counter i lands in slot 5 + i. With a fifth counter of 9 and a sixth of 12, slot 10
            // receives 3. The widening to long long keeps that subtraction from overflowing.
            number_stat(5 + static_cast<int>(i), value);
        }
    }
    page_write(script);
}

void gen_job_stats(int, char**) {
    // Only the first 63 characters of the line are searched for the two words below, and they may
    // stand in either order.
    std::string head = first_line(lb_conf_path).value_or("").substr(0, 63);
    bool master = head.find("enable") != std::string::npos && head.find("master") != std::string::npos;
    std::vector<std::string> lines = list_lines(job_stats_path).value_or(std::vector<std::string>{});
    // A missing or empty file still yields three assignments, each of them zero.
    if (lines.empty()) lines.assign(3, "0");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int index = static_cast<int>(i);
        // Slot 1 shows the file's value only on an enabled master. The other values pass through
        // page_atoi and num, so only digits and a sign can reach the script.
        if (index == 1 && !master) page_write("job_stat[1] = \"0\";\n");
        else page_write("job_stat[" + num(index) + "]= \"" + num(page_atoi(lines[i])) + "\";\n");
    }
}

void gen_lb_ldjob_stats(int, char**) {
    std::optional<std::string> conf = read_file_contents(lb_conf_path);
    if (!conf) {
        page_write("<td class=\"pghdng\" align=\"center\">Unable to Determine Master or Slave</td>\n");
        return;
    }
    if (conf->empty()) {
        page_write("<td class=\"celltop\">Unable to Determine Master or Slave</td>\n");
        return;
    }
    std::string head = conf->substr(0, conf->find('\n'));
    std::size_t blank = head.find(' ');
    // The first word must be exactly "master", while the rest need only begin with "enable". A
    // line without a blank counts as disabled.
    bool enabled = blank != std::string::npos && head.substr(0, blank) == "master" &&
                   std::string_view(head).substr(blank + 1).starts_with("enable");
    if (!enabled) {
        page_write("<td class=\"celltop\" align=\"center\">Statistics Not Available As Master is Disabled</td>\n");
        return;
    }
    page_write("<table class=\"normal\" width=\"100%\">\n");
    print_heading_row({"Slaves", "Load", " Jobs Distributed"});
    int row = 1;
    // Without a statistics file the table is still written, with its heading row alone.
    for (const std::string& line : list_lines(lb_job_stats_path).value_or(std::vector<std::string>{})) {
        std::string_view rest = line;
        std::array<std::string_view, 3> cells{};
        for (std::size_t i = 0; i < cells.size() && !rest.empty(); ++i) {
            // The last cell takes the rest of the line, blanks included: "a 5 1 2" gives "a", "5"
            // and "1 2". Two blanks in a row give an empty cell, and a short line leaves its
            // remaining cells empty.
            std::size_t cut = i + 1 < cells.size() ? rest.find(' ') : std::string_view::npos;
            cells[i] = rest.substr(0, cut);
            rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        }
        print_row_start(row++);
        for (std::string_view cell : cells) page_write("<td class=\"celltop\">" + html(cell) + "</td>\n");
        page_write("</tr>\n");
    }
    page_write("</table>\n");
}

void gen_lb_slave_config(int count, char** words) {
    if (count < 3) return;
    int number = page_atoi(words[2]);
    // A number outside 1 to 4 gives an empty name: the fields then come out blank, the port falls
    // back to its default and no tab is marked as current.
    std::string slave = slave_name(number);
    std::string status = lb_conf_field(slave, "status");
    std::string username = lb_conf_field(slave, "username");
    std::string address = lb_conf_field(slave, "ipaddress");
    std::string port = lb_conf_field(slave, "port");
    if (port.empty()) port = default_slave_port;

    page_write("<table class=\"normal\">\n<tr>\n");
    for (int n = 1; n <= slave_count; ++n) {
        page_write("<td><span id=\"anch" + num(n) + "\" class=\"" + (n == number ? "test" : "tab") +
                   "\" onclick=\"changeColor1(" + num(n) + ")\">Slave" + num(n) + "</span></td>\n");
    }
    page_write("</tr>\n</table>\n<table class=\"normal\">\n");
    // status is either "checked" or empty, so it can stand in the tag as a bare attribute without
    // escaping.
    page_write("<tr><td class=\"normal\">Enable</td><td><input type=\"checkbox\" name=\"status\" id=\"status\" " +
               status + "></td></tr>\n");
    page_write("<tr><td class=\"normal\">User Name</td><td><input type=\"text\" name=\"username\" id=\"username\" "
               "maxlength=\"50\" value=\"" + html(username) + "\"></td></tr>\n");
    // The stored password never goes to the browser.
    page_write("<tr><td class=\"normal\">Password</td><td><input type=\"password\" name=\"password\" "
               "id=\"password\" value=\"\"></td></tr>\n");
    page_write("<tr><td class=\"normal\">IP Address</td><td><input type=\"text\" name=\"ipaddress\" id=\"ipaddress\" "
               "maxlength=\"15\" value=\"" + html(address) + "\"></td></tr>\n");
    page_write("<tr><td class=\"normal\">TCP API Port</td><td><input type=\"text\" name=\"port\" id=\"port\" "
               "maxlength=\"15\" value=\"" + html(port) + "\"></td></tr>\n</table>\n");
    page_write(button("Save", "saveform(" + num(number) + ")"));
}

void gen_existing_ips(int, char**) {
    std::vector<std::string> words = split_fields(first_line(interface_path).value_or(""), " \t", 3);
    // Slot 0 holds the second word of the interface file's first line and slots 1 to 4 the slaves'
    // addresses, so a slot number equals the slave number. A missing value becomes an empty
    // string.
    page_write("existing_ips[0]= \"" + js_escape(words.size() > 1 ? words[1] : "") + "\";");
    for (int n = 1; n <= slave_count; ++n)
        page_write("existing_ips[" + num(n) + "]=\"" + js_escape(lb_conf_field(slave_name(n), "ipaddress")) + "\";");
}

void gen_international_dialing(int, char**) {
    std::optional<std::string> text = read_file_contents(international_dialing_path);
    if (!text) return;
    std::string dialing;
    int digits = 0;
    for (std::string line : split_lines(*text)) {
        // The line is a copy because it is cut here. After the 12 characters of "int-dialing=" at
        // most 17 remain for the value, and after "max-digits=" at most 18.
        line.resize(std::min<std::size_t>(line.size(), 29));
        if (line.starts_with("int-dialing=")) {
            // 12 is the length of the key with its equals sign, and 11 below is that of
            // "max-digits=". The loop does not stop at a match, so the last line with a key wins.
            std::vector<std::string> value = split_fields(line.substr(12), " \t", 1);
            dialing = value.empty() ? "" : value[0];
        }
        if (line.starts_with("max-digits=")) digits = page_atoi(line.substr(11));
    }
    page_write("<tr><td class=\"normal\">Disable International Number</td><td><input type=\"checkbox\" "
               "name=\"intldial\" id=\"intldial\" onclick=\"enablefld()\"" +
               std::string(dialing == "enable" ? " checked" : "") + "></td></tr>\n");
    // Shows 0 when the file has no "max-digits=" line; a file that cannot be read leaves out both
    // rows.
    page_write("<tr><td class=\"normal\">Maximum Digits</td><td><input type=\"text\" name=\"maxdigits\" "
               "id=\"maxdigits\" maxLength=\"4\" size=\"5\" value=\"" + num(digits) + "\"></td></tr>\n");
}

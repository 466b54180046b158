// The address-book and group pages: the contact list with search and paging, the contact
// pickers, one contact shown or edited, the group list, the group picker and one group's
// members. Each list page asks the SMS server for its page of entries and reads the answer file
// the server names.
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"
#include "web/pagefill/sms_pages.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passed to open_handed_file along with the server's reply, as the directory an answer file
// belongs in.
constexpr const char* answer_directory = "/var/run";
// Read again by contact_of_last_page, which shows a contact without asking the server a second
// time.
constexpr const char* response_file = "/var/run/RESPONSE_FILE";
// The page argument for "no search". Links carry it so that the start number stays in its place,
// and contact_page_command leaves it out of what is sent to the server.
constexpr std::string_view no_search = "[null]";
constexpr std::string_view total_marker = "MAX_ELEMENTS=";
// A contact record is read into a buffer of this size; a group line is at most this long.
constexpr std::size_t contact_record_size = 512;
// Longer group names are cut to this many bytes when the answer is read.
constexpr std::size_t group_name_max = 51;
// At these totals the Add and Create buttons show a message in place of opening the page for a new
// entry.
constexpr int address_book_limit = 20000;
constexpr int group_limit = 50;

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Fields missing from a record stay empty strings.
struct contact {
    std::string name;
    std::string number;
    std::string description;
};

// An answer file of contact records: the contacts in file order and the closing total.
struct contact_answer {
    std::vector<contact> contacts;
    // The size of the whole list on the server, not of this page. It decides the page count and
    // the limit check, and stays 0 when the file has no closing record.
    int total = 0;
};

// Reads records (a decimal count, then that many bytes) until a count of 0, the end of the
// file or the closing record. A record longer than the buffer is cut to it.
contact_answer read_contact_answer(std::FILE* file) {
    contact_answer answer;
    // fscanf takes digits for as long as they last, so a record beginning with a digit would run
    // into its count. A separator in front keeps the two apart, and is removed below.
    for (int length = 0; std::fscanf(file, "%d", &length) == 1 && length > 0;) {
        std::string record(static_cast<std::size_t>(length), '\0');
        // Near the end of the file fewer bytes may arrive than the count promised, so the record
        // shrinks to what was read. The cut to 511 bytes comes after the full read, which leaves
        // the file at the next count; reading only 511 would take the rest of the record for a
        // count.
        record.resize(std::fread(record.data(), 1, record.size(), file));
        if (record.size() > contact_record_size - 1) record.resize(contact_record_size - 1);
        std::string_view text = record;
        if (text.starts_with(sms_field_separator)) text.remove_prefix(sms_field_separator.size());
        if (text.starts_with(total_marker)) {
            answer.total = page_atoi(text.substr(total_marker.size()));
            break;
        }
        // The fields are views into record, which ends with this pass of the loop. Assigning them
        // to the strings of entry copies them in time.
        std::vector<std::string_view> fields = terminated_fields(text, sms_field_separator);
        contact entry;
        if (fields.size() > 0) entry.name = fields[0];
        if (fields.size() > 1) entry.number = fields[1];
        if (fields.size() > 2) entry.description = fields[2];
        answer.contacts.push_back(std::move(entry));
        if (std::feof(file)) break;
    }
    return answer;
}

// A group answer file: one name a line, then the closing total.
struct group_answer {
    std::vector<std::string> names;
    int total = 0;
};

group_answer read_group_answer(std::FILE* file) {
    group_answer answer;
    std::string line;
    // The second half of the condition lets a last line without a newline through: "A", newline,
    // "B" and then the end of the file gives both names. At the end of the file with nothing left
    // over, the loop stops.
    for (int c; (c = std::fgetc(file)) != EOF || !line.empty();) {
        if (c != '\n' && c != EOF) {
            line.push_back(static_cast<char>(c));
            continue;
        }
        std::string_view text = line;
        if (text.starts_with(total_marker)) {
            answer.total = page_atoi(text.substr(total_marker.size()));
            break;
        }
        answer.names.push_back(line.substr(0, group_name_max));
        line.clear();
        if (c == EOF) break;
    }
    return answer;
}

// The file an answer names, when it is one the SMS server writes.
file_ptr open_answer(const std::string& reply) { return file_ptr(open_handed_file(reply, answer_directory)); }

// A command field from a page argument: nothing when it would end the field early.
bool fits_field(std::string_view value) { return value.find(sms_field_separator) == std::string_view::npos; }

std::string html(std::string_view text) { return html_escape(text); }
std::string num(int value) { return std::to_string(value); }

// The search text and start of a list page: words[2] and words[3].
struct list_page {
    // start_text goes to the server just as the page sent it, while start, never below 1, numbers
    // the rows. For an argument of 0, the server is sent 0 and the rows begin at 1.
    std::string search;
    std::string start_text;
    int start = 1;
};

// Needs both arguments. Either one containing the separator is refused, because the server would
// see an additional field and take the later ones wrongly.
std::optional<list_page> list_arguments(int count, char** words) {
    if (count < 4) return std::nullopt;
    list_page args{words[2], words[3], page_atoi(words[3])};
    if (args.start < 1) args.start = 1;
    if (!fits_field(args.search) || !fits_field(args.start_text)) return std::nullopt;
    return args;
}

// The search text is a field of its own in front of the start. Without a search the command
// carries only the start field, so a search for ann from 1 sends two fields and the plain list
// sends one.
std::string contact_page_command(const list_page& args) {
    std::string command = "get-sms phone_book ";
    if (args.search != no_search) command += args.search + std::string(sms_field_separator);
    return command + args.start_text + std::string(sms_field_separator);
}

// The search text is not sent for groups; the group pages use it only in the page bar.
std::string groups_command(const list_page& args) {
    return "get-sms groups " + args.start_text + std::string(sms_field_separator);
}

// The value is escaped here, so callers pass it as it is. The name goes out unescaped, both as
// name and id, and has to be fixed text or fixed text with a number.
void print_hidden(std::string_view name, std::string_view value) {
    page_write("<input type=\"hidden\" name=\"" + std::string(name) + "\" id=\"" + std::string(name) + "\" value=\"");
    page_write(html(value));
    page_write("\">\n");
}

void print_heading_row(std::initializer_list<std::string_view> titles) {
    page_write("<tr>\n");
    for (std::string_view title : titles) page_write("<td class=\"pghdng\">" + std::string(title) + "</td>\n");
    page_write("</tr>\n");
}

// All boxes share the name "list", which is how the select-all box reaches them through
// this.form.list; the number only makes the id unique. The value submitted is the contact or group
// name.
std::string list_checkbox(std::string_view value, int number) {
    return "<input type=\"checkbox\" name=\"list\" value=\"" + html(value) + "\" id=\"list" + num(number) + "\">";
}

// Ends a contact's row; the page's script reads the name and number from hidden fields.
void end_contact_row(int number, const contact& c) {
    // Row 3 gets the fields usrnm3 and phno3. The number must be the one used for the row's
    // checkbox, so that a script can go from one to the other.
    page_write("</tr>\n");
    print_hidden("usrnm" + num(number), c.name);
    print_hidden("phno" + num(number), c.number);
}

std::string select_all() {
    return "<input type=\"checkbox\" name=\"selall\" id=\"selall\" onclick=\"check(this.form.list)\"> Select All\n";
}

// The action is written unescaped between double quotes, so it must not contain any itself.
// Callers put script strings in single quotes.
std::string button(std::string_view label, std::string_view action) {
    return "<input type=\"button\" value=\"" + std::string(label) + "\" onclick=\"" + std::string(action) + "\">\n";
}

std::string close_button() { return button("Close", "self.close()"); }

std::string search_box() {
    return "<input type=\"text\" name=\"searchtxt\" id=\"searchtxt\" maxlength=\"50\">\n" +
           button("Search", "searchval()");
}

// For user 7 and smsAddno.html the result is window.location='smsAddno.html?7', ready to be used
// as a button's action.
std::string go_to(std::string_view page_name, int user_id) {
    return "window.location='" + std::string(page_name) + "?" + num(user_id) + "'";
}

// "Search is Unsuccessful." with a way back to the first page of the whole list.
void print_search_failed(std::string_view page_name, int user_id) {
    // The way back carries three arguments, the user id, the no-search word and the start 1, so
    // that the list page again gets a search and a start.
    page_write("<table class=\"normal\" align=\"center\"><tr><td>Search is Unsuccessful.</td></tr></table>\n");
    page_write(button("Back", "window.location='" + std::string(page_name) + "?" + num(user_id) + "&" +
                                  std::string(no_search) + "&1'"));
}

// The contact page of a list request, or nothing (after the failure text) when there is none.
std::optional<contact_answer> ask_contact_page(const list_page& args, std::string_view page_name, int user_id) {
    // Only a reply containing ERROR puts a message on the page. Without a reply, or without a file
    // to open, nothing is printed, and the caller returns without adding anything.
    std::optional<std::string> reply = sms_server_query(contact_page_command(args));
    if (!reply) return std::nullopt;
    if (reply->find("ERROR") != std::string::npos) {
        print_search_failed(page_name, user_id);
        return std::nullopt;
    }
    file_ptr file = open_answer(*reply);
    if (!file) return std::nullopt;
    return read_contact_answer(file.get());
}

// The address book of the contact list page.
void print_address_book(const list_page& args, int user_id) {
    constexpr std::string_view page_name = "smsPhone.html";
    std::optional<contact_answer> answer = ask_contact_page(args, page_name, user_id);
    if (!answer) return;
    // The limit is tested against the server's total, since one page of contacts says nothing
    // about the size of the book.
    bool full = answer->total >= address_book_limit;
    std::string add = full ? "alert('Maximum limit of 20,000 entries of Address Book has reached.')"
                           : go_to("smsAddno.html", user_id);
    if (answer->contacts.empty()) {
        page_write("<table class=\"normal\" align=\"center\" width=\"100%\">\n");
        print_heading_row({"Address Book"});
        page_write("<tr><td>" + button("Add", add) + "</td></tr>\n</table>\n");
        return;
    }
    page_write("<table class=\"normal\" align=\"center\" width=\"100%\">\n");
    print_heading_row({"Name", "Phone Number", "Description", "Edit", "Delete"});
    // Rows are numbered through the whole book: a page starting at 21 has 21 as its first row. The
    // number goes into the cell ids, checkboxes and hidden fields alike.
    int row = args.start;
    for (const contact& c : answer->contacts) {
        if (row > args.start + entries_per_page - 1) break;
        print_row_start(row - 1);
        print_cell(row, 1, html(c.name));
        print_cell(row, 2, html(c.number));
        print_cell(row, 3, "<a href=\"javascript:viewdesc(" + num(row) + ")\">View</a>");
        // The edit link carries the number within the whole book, and contact_of_last_page turns
        // it back into a place on the page.
        print_cell(row, 4, "<input type=\"radio\" name=\"rd\" id=\"rd" + num(row) +
                               "\" onclick=\"replace_space('smsEditno.html?" + num(user_id) + "','&" + num(row) +
                               "')\">");
        print_cell(row, 5, list_checkbox(c.name, row));
        end_contact_row(row, c);
        ++row;
    }
    page_write("</table>\n");
    // After the loop row is one past the last number printed: three contacts from 1 leave 4.
    print_hidden("no_elements", num(row));
    print_hidden("start_cnt", args.start_text);
    // The buttons are written by the page's own script, which knows the form they act on.
    page_write("<script language=\"JavaScript\">\n");
    // The action contains single quotes and here stands inside a single-quoted script string, so
    // it needs js_escape. Without it the first inner quote would end the string and break the
    // script.
    page_write("document.write('<input type=\"button\" value=\"Add\" onclick=\"" + js_escape(add) + "\">');\n");
    page_write("document.write('<input type=\"button\" value=\"Delete\" onclick=\"delelem()\">');\n");
    bool single = full ? (row == 1 || row == 2) : (row == 0 || row == 1);
    if (!single)
        page_write("document.write('<input type=\"checkbox\" name=\"selall\" id=\"selall\" "
                   "onclick=\"check(this.form.list)\"> Select All');\n");
    page_write("</script>\n");
    page_write(search_box());
    print_page_bar(page_count(answer->total), args.search, page_name, args.start, answer->total, user_id);
}

// The contact pickers of the popup pages.
void print_contact_picker(const list_page& args, std::string_view page_name, int user_id) {
    // Shares the request and the failure text with the address book. page_name decides where the
    // page bar and the Back button lead, so each popup stays on its own page.
    std::optional<contact_answer> answer = ask_contact_page(args, page_name, user_id);
    if (!answer) return;
    if (answer->contacts.empty()) {
        page_write("<table class=\"normal\" align=\"center\"><tr><td>Address Book is Empty.</td></tr></table>\n");
        page_write(close_button());
        return;
    }
    print_hidden("strtcount", args.start_text);
    page_write("<table class=\"normal\" align=\"center\" width=\"100%\">\n");
    print_heading_row({"Name", "Phone Number", "Select"});
    int row = args.start;
    for (const contact& c : answer->contacts) {
        if (row > args.start + entries_per_page - 1) break;
        print_row_start(row - 1);
        print_cell(row, 1, html(c.name));
        print_cell(row, 2, html(c.number));
        print_cell(row, 3, list_checkbox(c.name, row));
        page_write("</tr>\n");
        ++row;
    }
    page_write("</table>\n");
    print_hidden("no_elements", num(row));
    page_write(button("Add", "post_value()"));
    // One contact listed from 1 leaves row at 2, and a select-all box would be of no use for a
    // single entry.
    if (row != 1 && row != 2) page_write(select_all());
    page_write(search_box());
    page_write(close_button());
    print_page_bar(page_count(answer->total), args.search, page_name, args.start, answer->total, user_id);
}

// One contact of the last contact page, at the place of its entry number on that page.
std::optional<contact> contact_of_last_page(int count, char** words) {
    if (count < 3) return std::nullopt;
    // The remainder gives the place on the page, and a remainder of 0 means the last place. If a
    // page held 20 entries, entry 21 would be place 1 and entry 40 place 20. After the correction
    // the position is at least 1, so subtracting 1 below stays in range.
    int position = page_atoi(replace_percent20_with_space(words[2])) % entries_per_page;
    if (position <= 0) position += entries_per_page;
    // No request is made here: the file has to hold the page from which the entry number was
    // taken, so a list page must have been asked for first.
    file_ptr file = open_answer(response_file);
    if (!file) return std::nullopt;
    contact_answer answer = read_contact_answer(file.get());
    // A last page may be short, so a place beyond its contacts gives nothing.
    if (static_cast<std::size_t>(position) > answer.contacts.size()) return std::nullopt;
    return answer.contacts[static_cast<std::size_t>(position) - 1];
}

// The group page of a list request: nothing on a failure.
std::optional<group_answer> ask_group_page(const list_page& args) {
    // Unlike the contact request, an ERROR reply prints no text here; the group pages stay empty
    // on each kind of failure.
    std::optional<std::string> reply = sms_server_query(groups_command(args));
    if (!reply || reply->find("ERROR") != std::string::npos) return std::nullopt;
    file_ptr file = open_answer(*reply);
    if (!file) return std::nullopt;
    return read_group_answer(file.get());
}

}  // namespace

void gen_phone_book(int count, char** words) {
    if (std::optional<list_page> args = list_arguments(count, words)) print_address_book(*args, page_user_id());
}

void gen_phone_book_display(int count, char** words) {
    // The three picker keywords end up here, and the keyword itself chooses the page for the
    // links. One that matches neither test keeps viewPhoneBook.html.
    std::string_view keyword = words[1];
    std::string_view page_name = "viewPhoneBook.html";
    if (keyword.find("phone_book_display_add") != std::string_view::npos) page_name = "viewPhone.html";
    else if (keyword.find("phone_book_display_authusr") != std::string_view::npos) page_name = "viewPhAuthusrs.html";
    if (std::optional<list_page> args = list_arguments(count, words))
        print_contact_picker(*args, page_name, page_user_id());
}

// words is passed on unchanged, so the keyword in words[1] still selects the page.
void gen_phone_book_display_add(int count, char** words) { gen_phone_book_display(count, words); }

void gen_phone_book_display_authusr(int count, char** words) { gen_phone_book_display(count, words); }

void gen_phone_book_list(int count, char** words) {
    if (count < 3 || !fits_field(words[2])) return;
    // This list takes only a start, so the no-search word fills the search field and
    // contact_page_command sends the start alone.
    list_page args{std::string(no_search), words[2], page_atoi(words[2])};
    if (args.start < 1) args.start = 1;
    std::optional<std::string> reply = sms_server_query(contact_page_command(args));
    if (!reply) return;
    file_ptr file = open_answer(*reply);
    if (!file) return;
    contact_answer answer = read_contact_answer(file.get());
    int row = args.start;
    for (const contact& c : answer.contacts) {
        if (row > 19) break;
        print_row_start(row);
        print_cell(row, 1, num(row));
        print_cell(row, 2, html(c.name));
        print_cell(row, 3, html(c.number));
        print_cell(row, 4, list_checkbox(c.name, row));
        page_write("</tr>\n");
        ++row;
    }
}

// Shows the contact as plain text, with the description in a read-only box that keeps its line
// breaks. It prints nothing when the entry is not in the last answer.
void gen_phone_book_name(int count, char** words) {
    std::optional<contact> c = contact_of_last_page(count, words);
    if (!c) return;
    page_write("<tr><td class=\"normal\">Name</td><td class=\"normal\">" + html(c->name) + "</td></tr>\n");
    page_write("<tr><td class=\"normal\">Phone Number</td><td class=\"normal\">" + html(c->number) + "</td></tr>\n");
    page_write("<tr><td class=\"normal\">Description</td><td class=\"normal\">"
               "<textarea name=\"newdescrp\" id=\"newdescrp\" rows=\"4\" cols=\"30\" readonly>" +
               html(c->description) + "</textarea></td></tr>\n");
}

// Offers the same three values as gen_phone_book_name, but in input fields. They are escaped
// because a quote in a name would otherwise end the value attribute.
void gen_phone_book_edit(int count, char** words) {
    std::optional<contact> c = contact_of_last_page(count, words);
    if (!c) return;
    page_write("<tr><td class=\"normal\">Name<font color=\"red\">*</font></td><td class=\"normal\">"
               "<input type=\"text\" name=\"newname\" id=\"newname\" maxLength=\"50\" value=\"" +
               html(c->name) + "\"></td></tr>\n");
    page_write("<tr><td class=\"normal\">Phone Number<font color=\"red\">*</font></td><td class=\"normal\">"
               "<input type=\"text\" name=\"newphno\" id=\"newphno\" maxLength=\"50\" value=\"" +
               html(c->number) + "\"></td></tr>\n");
    page_write("<tr><td class=\"normal\">Description</td><td class=\"normal\">"
               "<textarea name=\"newdescrp\" id=\"newdescrp\" rows=\"4\" cols=\"30\" "
               "onkeydown=\"textCounter(this.form.newdescrp,maxdesc)\" "
               "onkeyup=\"textCounter(this.form.newdescrp,maxdesc)\">" +
               html(c->description) + "</textarea></td></tr>\n");
}

void gen_group_list(int count, char** words) {
    std::optional<list_page> args = list_arguments(count, words);
    if (!args) return;
    std::optional<group_answer> answer = ask_group_page(*args);
    if (!answer) return;
    int user_id = page_user_id();
    // The button stays on the page at the limit of 50 groups, but its action becomes a message.
    std::string create = answer->total >= group_limit ? "alert('Maximum Configurable Groups is reached.')"
                                                      : go_to("smsAddgrp.html", user_id);
    page_write("<table class=\"normal\" align=\"center\" width=\"100%\">\n");
    if (answer->names.empty()) {
        print_heading_row({"Groups"});
        page_write("<tr><td>" + button("Create", create) + "</td></tr>\n</table>\n");
        return;
    }
    print_heading_row({"Group Name", "Edit", "Delete"});
    // Numbering begins anew on each page, unlike the address book: if a page held 20 entries, a
    // start of 21 would give 1 again.
    int n = args->start % entries_per_page;
    for (const std::string& name : answer->names) {
        print_row_start(n);
        print_cell(n, 1, html(name));
        // The name stands in a script string inside an HTML attribute, so it has to be escaped for
        // both; html alone would not be enough for the script.
        print_cell(n, 2, "<input type=\"radio\" name=\"rd\" id=\"rd" + num(n) + "\" onclick=\"editgrp('" +
                             attribute_js(name) + "')\">");
        print_cell(n, 3, list_checkbox(name, n));
        page_write("</tr>\n");
        ++n;
    }
    page_write("</table>\n");
    print_hidden("no_elements", num(n));
    page_write(button("Create", create));
    page_write(button("Delete", "delfrm()"));
    if (n != 1 && n != 2) page_write(select_all());
    print_page_bar(page_count(answer->total), args->search, "smsGroups.html", args->start, answer->total, user_id);
}

void gen_group_display(int count, char** words) {
    std::optional<list_page> args = list_arguments(count, words);
    if (!args) return;
    std::optional<group_answer> answer = ask_group_page(*args);
    if (!answer) return;
    if (answer->names.empty()) {
        page_write("<table class=\"normal\" align=\"center\"><tr><td>No groups present.</td></tr></table>\n");
        page_write(close_button());
        return;
    }
    page_write("<table class=\"normal\" align=\"center\" width=\"100%\">\n");
    print_heading_row({"Group Name", "Select"});
    int n = args->start % entries_per_page;
    for (const std::string& name : answer->names) {
        print_row_start(n);
        print_cell(n, 1, html(name));
        print_cell(n, 2, list_checkbox(name, n));
        page_write("</tr>\n");
        ++n;
    }
    page_write("</table>\n");
    // Both fields get the same value, one past the last number used on this page.
    print_hidden("no_elements", num(n));
    print_hidden("no_pgelements", num(n));
    page_write(button("Add", "post_value()"));
    if (n != 1 && n != 2) page_write(select_all());
    print_page_bar(page_count(answer->total), args->search, "viewGrp.html", args->start, answer->total,
                   page_user_id());
    page_write(close_button());
}

void gen_group(int count, char** words) {
    if (count < 4) return;
    // The name is decoded before it is checked, because the decoded form goes into the command. A
    // check on the raw argument would cover a different text from the one sent.
    std::string name = replace_percent20_with_space(words[2]);
    std::string start_text = words[3];
    if (!fits_field(name) || !fits_field(start_text)) return;
    int start = page_atoi(start_text);
    if (start < 1) start = 1;
    std::string separator(sms_field_separator);
    std::optional<std::string> reply = sms_server_query("get-sms group " + name + separator + start_text + separator);
    // The reply is checked before the first output, so a failed request leaves the page without a
    // half-built form.
    if (!reply || reply->find("ERROR") != std::string::npos) return;
    int user_id = page_user_id();
    print_hidden("groupname", name);
    page_write("<table class=\"normal\" align=\"center\">\n<tr><td class=\"normal\">Group Name</td><td>"
               "<input type=\"text\" name=\"grpnm\" id=\"grpnm\" maxlength=\"50\" value=\"" +
               html(name) + "\"></td></tr>\n</table>\n");
    page_write("<input type=\"hidden\" name=\"fileName\" id=\"fileName\" value=\"smsGroups.html?" + num(user_id) +
               "&0&1\">\n");
    print_hidden("commandVal1", "");
    page_write(button("Save", "editgrpname()"));
    page_write(button("Cancel", "window.location='smsGroups.html?" + num(user_id) + "&" + std::string(no_search) + "&1'"));
    page_write(button("Add Members", "add_members()"));
    // The file is opened only after the name field and its buttons are printed. The group can thus
    // still be renamed or given members when it has none or when the answer file cannot be opened.
    file_ptr file = open_answer(*reply);
    if (!file) return;
    contact_answer answer = read_contact_answer(file.get());
    if (answer.contacts.empty()) {
        page_write("<table class=\"normal\" align=\"center\"><tr><td>No Members in the group.</td></tr></table>\n");
        return;
    }
    page_write("<p class=\"pghdng\">The Members of the Group are:</p>\n");
    // The member list has a form of its own with its own commandVal, apart from commandVal1 above,
    // which belongs to the name field and its buttons.
    page_write("<form name=\"frm2\" id=\"frm2\" method=\"post\">\n");
    print_hidden("commandVal", "");
    print_hidden("fileName", "");
    page_write("<table class=\"normal\" align=\"center\" width=\"100%\">\n");
    print_heading_row({"Name", "Phone Number", "Delete"});
    // Rows count from 0 here, so a start of 1 gives 0.
    int n = start % entries_per_page - 1;
    int shown = 0;
    for (const contact& c : answer.contacts) {
        // The limit needs a counter of its own, because n depends on the start. The comparison
        // uses the value before the increment, so exactly entries_per_page members are printed
        // before the loop ends.
        if (shown++ == entries_per_page) break;
        print_row_start(n);
        print_cell(n, 1, html(c.name));
        print_cell(n, 2, html(c.number));
        print_cell(n, 3, list_checkbox(c.name, n));
        end_contact_row(n, c);
        ++n;
    }
    page_write("</table>\n");
    print_hidden("no_elements", num(n));
    page_write(button("Delete", "delelem()"));
    // Since rows begin at 0, a single member leaves n at 1. The test is therefore for 0 and 1,
    // where the other lists test for 1 and 2.
    if (n != 0 && n != 1) page_write(select_all());
    page_write("</form>\n");
    // The group name takes the place of the search text, so the links to other pages of members
    // name the same group.
    print_page_bar(page_count(answer.total), name, "smsEditgrp.html", start, answer.total, user_id,
                   bar_links::edit_group);
}

// The trigger pages: broadcast triggers, the five action triggers, pre-configured messages and
// the authenticated senders. Each generator asks the SMS server to bring its store up to date,
// then reads the store file itself.
#include "common/config_file.h"
#include "common/file_replace.h"
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"
#include "web/pagefill/sms_pages.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Read by the broadcast edit page alone; the broadcast list page opens the file that the server's
// answer names instead.
constexpr const char* broadcast_store = "/var/config/trigger_broadcast";
constexpr const char* action_store = "/var/config/trigger_ctrl";
constexpr const char* preconf_store = "/var/config/preconf_sms";
constexpr const char* auth_store = "/var/config/authenticate_list";
constexpr const char* store_directory = "/var/config";
constexpr const char* api_conf_path = "/var/config/api.conf";

// Ends the items inside one field. It differs from "^|^", so a whole list fits in a single field
// of a record.
constexpr std::string_view item_separator = "]|[";

// The two maxima decide whether the Add button alerts. Neither limits how many records are read or
// shown.
constexpr int max_broadcast_triggers = 100;
constexpr int max_preconf_messages = 100;
// Each page size goes both to the row printer and to page_count. The two must agree, or the paging
// bar would not match the rows.
constexpr int trigger_page_size = 5;
constexpr int auth_page_size = 10;

// The fields of one store record: the texts after the leading "^|^", each ended by "^|^".
using record = std::vector<std::string>;

// The records of a store's text: a decimal count n ("%d", white space skipped), then n bytes
// that begin with "^|^". A count that cannot be read or is 0, or a body cut short, ends it.
std::vector<record> parse_records(std::string_view content) {
    // For example "8^|^hi^|^" holds one record: the count 8 covers the 3 + 2 + 3 bytes after it,
    // the leading separator is dropped, and the field "hi" remains. The next count is looked for
    // right after those 8 bytes.
    std::vector<record> records;
    std::size_t at = 0;
    for (;;) {
        while (at < content.size() && std::isspace(static_cast<unsigned char>(content[at]))) ++at;
        std::size_t digits = at;
        std::size_t n = 0;
        // Reading digits stops as soon as n exceeds the size of the content, so a long run of
        // digits cannot overflow n. In a text of 20 bytes, "999" stops at 99, which the length
        // check below then refuses.
        while (at < content.size() && std::isdigit(static_cast<unsigned char>(content[at])) && n <= content.size())
            n = n * 10 + static_cast<std::size_t>(content[at++] - '0');
        // A count below 3 has no room for the leading separator. As at never passes the end of the
        // content, the unsigned subtraction cannot wrap. Records read before the break are kept.
        if (at == digits || n < sms_field_separator.size() || content.size() - at < n) break;
        std::string_view body = content.substr(at, n);
        at += n;
        if (!body.starts_with(sms_field_separator)) break;
        body.remove_prefix(sms_field_separator.size());
        std::vector<std::string_view> fields = terminated_fields(body, sms_field_separator);
        // The fields are views into content, which the callers destroy on return, so each one is
        // copied into a string of its own here.
        records.emplace_back(fields.begin(), fields.end());
    }
    return records;
}

std::optional<std::vector<record>> read_records(const std::string& path) {
    std::optional<std::string> content = read_file_contents(path);
    // An unreadable file gives nothing, while a readable one without records gives an empty
    // vector. The list pages depend on the difference: they print nothing for the first and an
    // empty-store page for the second.
    if (!content) return std::nullopt;
    return parse_records(*content);
}

// The store file that the SMS server's answer names: only a regular file of the settings
// directory, no link followed.
std::optional<std::vector<record>> read_named_store(const std::string& answer) {
    std::FILE* file = open_handed_file(answer, store_directory);
    if (file == nullptr) return std::nullopt;
    std::string content;
    char buffer[4096];
    // The text is gathered in chunks of up to 4096 bytes. fread returns 0 both at the end of the
    // file and on an error, and either ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, n);
    // The handle belongs to this function once it is open, so it is closed before the parse,
    // whatever the text holds.
    std::fclose(file);
    return parse_records(content);
}

// The items of a list field, each ended by "]|["; "[null]" stands for an empty list.
std::vector<std::string> list_items(std::string_view list) {
    std::vector<std::string> items;
    for (std::string_view item : terminated_fields(list, item_separator))
        if (item != "[null]") items.emplace_back(item);
    return items;
}

// Asks the SMS server to bring the store of the kind up to date. The answer, or nothing when
// it could not be asked or answered an error.
std::optional<std::string> refresh_store(std::string_view kind) {
    std::optional<std::string> answer = sms_server_query("get-sms trigger " + std::string(kind) + "^|^");
    // The word is searched for in the whole answer, not just at its start, so a good answer must
    // not contain "ERROR" anywhere, not even in a file name.
    if (!answer || answer->find("ERROR") != std::string::npos) return std::nullopt;
    return answer;
}

// The message length the page scripts count to.
bool extended_ascii() {
    std::string value;
    get_config_value(api_conf_path, "extendedAscii-status", value);
    // Just the exact text "enable" switches it on. The result of the lookup is not looked at, so a
    // value left empty counts as off.
    return value == "enable";
}
// An SMS carries 140 bytes, which is 160 characters of 7 bits or 140 of 8 bits.
int message_limit() { return extended_ascii() ? 140 : 160; }

std::string number(int value) { return std::to_string(value); }
// Texts from a store go through this before they reach the page, in element text and in attribute
// values alike.
std::string html(std::string_view text) { return html_escape(text); }

void print_options(const std::vector<std::string>& items) {
    for (const std::string& item : items) page_write("<option value=\"" + html(item) + "\">" + html(item) + "</option>\n");
}

// A select of the record's groups; a disabled empty one for an empty list.
void print_group_select(std::string_view attributes, const std::vector<std::string>& groups) {
    // The attributes are written as they are, so callers build them from literals and row numbers.
    page_write("<select " + std::string(attributes) + (groups.empty() ? " disabled>" : ">"));
    print_options(groups);
    page_write("</select>");
}

// Target and label are not escaped, and the target lands in a single-quoted script string inside a
// double-quoted attribute. Callers therefore pass literals and numbers here, never a text from a
// store.
void print_popup_link(std::string_view target, int width, int height, std::string_view label) {
    page_write("<a href=\"javascript:void(0)\" onclick=\"window.open('" + std::string(target) +
               "','popup','width=" + number(width) + ",height=" + number(height) +
               ",scrollbars=yes')\">" + std::string(label) + "</a>");
}

// The onclick text stands inside double quotes and is not escaped, so script passed here has to
// use single quotes.
void print_button(std::string_view value, std::string_view onclick) {
    page_write("<input type=\"button\" class=\"button\" value=\"" + std::string(value) + "\" onclick=\"" +
               std::string(onclick) + "\">");
}

// The Add button of a store of at most max records: an alert once it is full.
void print_add_button(int total, int max, std::string_view full_alert, std::string_view add_page, int user_id) {
    // With a maximum of 100, the store's 100th record already turns the button into the alert,
    // while 99 records still lead to the add page.
    if (total >= max) print_button("Add", "alert('" + std::string(full_alert) + "')");
    else print_button("Add", "window.location.href='" + std::string(add_page) + "?" + number(user_id) + "'");
}

// Leaves the right-hand cell, its row and the table open, so that a button can follow. The caller
// has to write the three closing tags.
void print_bar(std::string_view title) {
    page_write("<table width=\"100%\"><tr><td class=\"pghdng\">" + std::string(title) + "</td><td align=\"right\">");
}

// Closes the heading row but leaves the table open for the rows; the caller ends it with a closing
// table tag.
void print_heading(std::initializer_list<std::string_view> titles) {
    page_write("<table width=\"100%\" class=\"tbl\">\n<tr>");
    for (std::string_view title : titles) page_write("<td class=\"tblhdng\">" + std::string(title) + "</td>");
    page_write("</tr>\n");
}

// A text area whose key handlers count to the message limit.
void print_counted_area(std::string_view name, std::string_view text, int limit) {
    // The script reaches the area as a member of this.form. The area must therefore stand inside a
    // form, and its name must be usable as a script identifier.
    std::string counter = "textCounter(this.form." + std::string(name) + "," + number(limit) + ")";
    page_write("<textarea name=\"" + std::string(name) + "\" id=\"" + std::string(name) +
               "\" rows=\"3\" cols=\"40\" onKeyDown=\"" + counter + "\" onKeyUp=\"" + counter + "\">" + html(text) +
               "</textarea><br>(Maximum " + number(limit) + " characters.)");
}

void print_extended_ascii_link(bool extended, int user_id) {
    if (extended) print_popup_link("spchars.html?" + number(user_id) + "&1", 550, 450, "[Extended ASCII]");
}

// The record an edit page asks for (words[2], 1-based) when it has at least min_fields fields.
std::optional<record> asked_record(int count, char** words, const std::string& store, std::size_t min_fields) {
    // Has to come before words[2] is touched, as a request without a position has fewer words.
    if (count < 3) return std::nullopt;
    const int position = page_atoi(words[2]);
    std::optional<std::vector<record>> records = read_records(store);
    // The size is cast to int so that the comparison stays signed; against an unsigned size a
    // negative position would turn into a huge number. An empty store refuses every position.
    if (!records || position < 1 || position > static_cast<int>(records->size())) return std::nullopt;
    record& r = (*records)[static_cast<std::size_t>(position - 1)];
    // This check lets the callers index the fields below min_fields without testing the size
    // again.
    if (r.size() < min_fields) return std::nullopt;
    // r is a reference into the local vector, so a plain return would copy the record. The move
    // takes its strings out before the vector is destroyed.
    return std::move(r);
}

// Prints row(n, record) for the records n = start .. start + page_size - 1 that have at least
// min_fields fields, each in a row of its own. Returns the number of rows.
template <typename Row>
int print_page_rows(const std::vector<record>& records, int start, int page_size, std::size_t min_fields, Row row) {
    int rows = 0;
    // With start 6 and page size 5 this covers records 6 to 10, or 6 to 8 when the store has 8.
    // The start must be at least 1, since n - 1 is the index.
    for (int n = start; n < start + page_size && n <= static_cast<int>(records.size()); ++n) {
        const record& r = records[static_cast<std::size_t>(n - 1)];
        // A skipped record still uses up its number and its place on the page. The numbers of the
        // other rows thus stay positions in the store, which is how asked_record counts, and a
        // page can show fewer rows than its size.
        if (r.size() < min_fields) continue;
        print_row_start(n);
        // The callback writes cells only; the row is opened and closed around it.
        row(number(n), r);
        page_write("</tr>\n");
        ++rows;
    }
    return rows;
}

// A trigger store's list page: the heading and a page of rows, or the title bar when the store
// is empty; the Add button; the paging bar.
struct store_page {
    // The list and the views own no text. A layout is a local object built from literals and used
    // within the same call; a copy kept longer would point to a heading array that is gone.
    std::initializer_list<std::string_view> heading;
    std::string_view empty_title;
    // The record count from which the Add button shows full_alert instead of opening add_page.
    int max_records;
    std::string_view full_alert;
    std::string_view add_page;
    std::string_view page_name;
    // Must be greater than the highest field index the row callback uses, because the callback
    // does not check sizes itself.
    std::size_t min_fields;
};

template <typename Row>
void print_store_page(const std::vector<record>& records, int count, char** words, const store_page& layout, Row row) {
    // Without a usable start among the words, the page begins at the first record.
    const int start = page_start(count, words).value_or(1);
    // Counts every record in the store, including those too short to get a row, so the limit and
    // the paging follow the store and not the visible rows.
    const int total = static_cast<int>(records.size());
    const int user_id = page_user_id();
    if (total > 0) {
        print_heading(layout.heading);
        print_page_rows(records, start, trigger_page_size, layout.min_fields, row);
        // Ends the table of rows and opens a second one up to an open cell. print_bar leaves the
        // page in the same state, so the Add button and the closing tags after it serve both
        // branches.
        page_write("</table>\n<table width=\"100%\"><tr><td align=\"right\">");
    } else {
        print_bar(layout.empty_title);
    }
    print_add_button(total, layout.max_records, layout.full_alert, layout.add_page, user_id);
    page_write("</td></tr></table>\n");
    print_trigger_page_bar(page_count(total, trigger_page_size), "NULL", layout.page_name, start, total, user_id);
}

}  // namespace

void gen_sms_trigger_list(int count, char** words) {
    // The answer is kept here because it names the file to read; the other lists need just the
    // success and read a fixed path. If either step fails, nothing is printed.
    std::optional<std::string> answer = refresh_store("sms");
    if (!answer) return;
    std::optional<std::vector<record>> records = read_named_store(*answer);
    if (!records) return;
    const std::string user_id = number(page_user_id());
    // The 5 asks for fields 0 to 4: trigger text, broadcast text, groups, authentication flag and
    // contacts. The edit page reads them in the same order.
    const store_page layout{{"Trigger Message", "Broadcast Message", "Authenticate", "View/Edit", "Delete"},
                            "Broadcast Triggers", max_broadcast_triggers,
                            "Maximum configurable Broadcast triggers is reached", "trigSmsadd.html", "trigSms.html", 5};
    print_store_page(*records, count, words, layout, [&](const std::string& n, const record& r) {
        page_write("<td class=\"normal\"><textarea name=\"trig" + n + "\" rows=\"2\" cols=\"20\" readonly> " +
                   html(r[0]) + " </textarea></td>\n");
        page_write("<td class=\"normal\"><textarea name=\"smstxt" + n + "\" rows=\"2\" cols=\"30\" readonly> " +
                   html(r[1]) + " </textarea></td>\n");
        // The flag has to be exactly "YES"; any other text shows as Disabled.
        page_write(std::string("<td class=\"normal\">") + (r[3] == "YES" ? "Enabled" : "Disabled") + "</td>\n");
        // The script gets the page address and the row number as two arguments. The number is the
        // record's 1-based position in the store.
        page_write("<td class=\"normal\" id=\"cell" + n +
                   "\"><input type=\"radio\" name=\"rd\" onclick=\"replace_space('trigSmsedit.html?" + user_id +
                   "','&" + n + "')\"></td>\n");
        page_write("<td class=\"normal\"><input type=\"checkbox\" name=\"del\" id=\"del\" onclick=\"deltrig(" + n +
                   ")\"></td>\n");
    });
}

void gen_edit_broadcast_trigger(int count, char** words) {
    // No refresh is asked for here; the page shows the store file as it stands. With a missing or
    // out-of-range position nothing is printed.
    std::optional<record> asked = asked_record(count, words, broadcast_store, 5);
    if (!asked) return;
    const record& r = *asked;
    // words[2] can be read without a check because asked_record returns a record only when that
    // word is there and in range.
    const int position = page_atoi(words[2]);
    const int user_id = page_user_id();
    const bool extended = extended_ascii();
    // The same choice as message_limit(), made from the flag already read, so the setting is not
    // looked up a second time and link and limit cannot disagree.
    const int limit = extended ? 140 : 160;
    const std::vector<std::string> groups = list_items(r[2]);
    const bool authenticate = r[3] == "YES";
    // Carries the record's position in the form, since the visible inputs hold nothing that tells
    // which record is being edited.
    page_write("<input type=\"hidden\" name=\"indexno\" value=\"" + number(position) + "\">\n");
    page_write("<tr><td class=\"normal\">Trigger Message</td><td class=\"normal\">");
    print_counted_area("trigmsg", r[0], limit);
    print_extended_ascii_link(extended, user_id);
    page_write("</td></tr>\n<tr><td class=\"normal\">Broadcast Message</td><td class=\"normal\">");
    print_counted_area("sms", r[1], limit);
    print_extended_ascii_link(extended, user_id);
    print_popup_link("viewPreconfsms.html?" + number(user_id) + "&1", 400, 550, "[Pre-Configured Message]");
    page_write("</td></tr>\n<tr><td class=\"normal\">Groups</td><td class=\"normal\">"
               "<select name=\"togrps\" id=\"togrps\" multiple size=\"4\">\n");
    print_options(groups);
    // Despite its name the field holds the number of groups listed above, as it was when the page
    // was built.
    page_write("</select><input type=\"hidden\" name=\"nousrs\" value=\"" + number(static_cast<int>(groups.size())) +
               "\"> <a href=\"javascript:openwin()\">[Groups]</a> "
               "<a href=\"javascript:deleteOption('togrps')\">[Delete]</a></td></tr>\n");
    page_write(std::string("<tr><td class=\"normal\">Authenticate</td><td class=\"normal\"><input type=\"checkbox\" "
                           "name=\"auth\" id=\"auth\" value=\"YES\"") +
               (authenticate ? " checked" : "") + " onclick=\"authlistval()\"></td></tr>\n");
    page_write("<tr><td class=\"normal\">Authenticated Numbers</td><td class=\"normal\">"
               "<select name=\"tonos\" id=\"tonos\" multiple size=\"4\">\n");
    // The local contacts are name and number pairs.
    const std::vector<std::string> contacts = list_items(r[4]);
    // Writing the test as i + 1 < size keeps an empty list from wrapping below zero and drops a
    // last name without a number: the items A, 1, B give one option, for A.
    for (std::size_t i = 0; i + 1 < contacts.size(); i += 2) {
        // The value joins name and number with "^|^", while the visible text is the name alone.
        // gen_auth_list_broadcast writes its options in the same form.
        page_write("<option value=\"" + html(contacts[i]) + "^|^" + html(contacts[i + 1]) + "\">" + html(contacts[i]) +
                   "</option>\n");
    }
    // The span is written whether or not the trigger authenticates; only the links inside it
    // depend on the flag.
    page_write("</select><span id=\"addrbk\">");
    if (authenticate) {
        const std::string query = "?" + number(user_id) + "&[null]&1";
        print_popup_link("viewAuthlist.html" + query, 450, 450, "[Authentic List]");
        page_write(" ");
        print_popup_link("viewPhone.html" + query, 450, 450, "[Address book]");
        page_write(" <a href=\"javascript:deleteOption('tonos')\">[Delete]</a>");
    }
    page_write("</span></td></tr>\n");
}

void gen_action_triggers_list(int, char**) {
    // A label belongs to the store record at the same position, so the order here has to match the
    // order of the store. Moving one label would put it beside another action's trigger text.
    static constexpr std::array<std::string_view, 5> labels = {
        "Add Number to Address Book", "Create new Group or Add Number to Group", "Add New Preconfigured SMS",
        "Delete Number from Address Book", "Delete a Group"};
    if (!refresh_store("ctrl_data")) return;
    std::optional<std::vector<record>> records = read_records(action_store);
    if (!records) return;
    const int limit = message_limit();
    // A store with fewer than five records gives fewer rows, and records after the fifth are
    // ignored.
    for (std::size_t i = 0; i < labels.size() && i < records->size(); ++i) {
        const record& r = (*records)[i];
        // Skipping leaves i in step with the labels, so the later rows keep their own label and
        // number.
        if (r.size() < 3) continue;
        const std::string n = number(static_cast<int>(i + 1));
        // The fifth row alone takes the "celldown" class and goes without an "asc" id; rows 1 to 4
        // have ids asc1 to asc4.
        const bool last = i + 1 == labels.size();
        const std::string cell = last ? "<td class=\"celldown\"" : "<td class=\"celltop\"";
        // Copied to a string because a string_view cannot be joined to a string with the plus
        // operator.
        const std::string label(labels[i]);
        const std::string counter = "textCounter(this.form.txt" + n + "," + number(limit) + ")";
        page_write("<tr>\n<input type=\"hidden\" name=\"actn" + n + "\" value=\"" + label + "\">\n");
        page_write(cell + ">" + label + "</td>\n");
        // The area starts read-only but already has its counting handlers. The row number ends
        // each id, and the Edit link hands the same number to editval.
        page_write(cell + (last ? "" : " id=\"asc" + n + "\"") + "><textarea name=\"txt" + n + "\" id=\"txt" + n +
                   "\" rows=\"1\" cols=\"20\" readonly onKeyDown=\"" + counter + "\" onKeyUp=\"" + counter + "\">" +
                   html(r[0]) + "</textarea><span id=\"acc" + n + "\"></span></td>\n");
        page_write(cell + " id=\"auth" + n + "\">" + (r[2] == "YES" ? "Enabled" : "Disabled") + "</td>\n");
        page_write(cell + " id=\"td" + n + "\"><a href=\"javascript:editval(" + n + ")\">Edit</a></td>\n</tr>\n");
    }
}

void gen_pre_conf_sms(int count, char** words) {
    if (!refresh_store("preconf_sms")) return;
    std::optional<std::vector<record>> records = read_records(preconf_store);
    if (!records) return;
    const std::string user_id = number(page_user_id());
    // Two fields are needed: r[0] is the message and r[1] its list of groups.
    const store_page layout{{"Pre-Configured SMS", "Pre-Configured Group", "Edit", "Delete"},
                            "Pre-Configured SMS", max_preconf_messages,
                            "Maximum configurable Pre-Configured-SMS is reached", "trigPreconfadd.html",
                            "trigPreconfsms.html", 2};
    print_store_page(*records, count, words, layout, [&](const std::string& n, const record& r) {
        page_write("<td class=\"normal\"><textarea name=\"preconf" + n + "\" rows=\"2\" cols=\"30\" readonly>" +
                   html(r[0]) + "</textarea></td>\n<td class=\"normal\">");
        // A message without groups still gets a select, empty and disabled, so the column is
        // filled in every row.
        print_group_select("name=\"grp" + n + "\"", list_items(r[1]));
        page_write("</td>\n<td class=\"normal\"><input type=\"radio\" name=\"rd\" id=\"rd" + n +
                   "\" onclick=\"window.location.href='trigPreconfedit.html?" + user_id + "&" + n + "'\"></td>\n");
        page_write("<td class=\"normal\"><input type=\"checkbox\" name=\"list\" id=\"list" + n +
                   "\" onclick=\"delelem(" + n + ")\"></td>\n");
    });
}

void gen_edit_pre_conf_sms(int count, char** words) {
    // asked_record tests this too, but testing here first spares the SMS server a query for a
    // request that cannot be answered.
    if (count < 3) return;
    // The same query as refresh_store("preconf_sms") sends, but the answer is not used: the page
    // goes on with the store file even when the server reports an error.
    sms_server_query("get-sms trigger preconf_sms^|^");
    std::optional<record> asked = asked_record(count, words, preconf_store, 2);
    if (!asked) return;
    const record& r = *asked;
    const int position = page_atoi(words[2]);
    const int user_id = page_user_id();
    page_write("<input type=\"hidden\" name=\"indexno\" value=\"" + number(position) + "\">\n");
    page_write("<tr><td class=\"normal\">Pre-Configured SMS</td><td class=\"normal\">");
    // The area gets the same limit as the broadcast texts, but no link to the extended characters.
    print_counted_area("preconfmsg", r[0], message_limit());
    page_write("</td></tr>\n<tr><td class=\"normal\">Groups</td><td class=\"normal\">"
               "<select name=\"togrps\" id=\"togrps\" multiple size=\"4\">\n");
    print_options(list_items(r[1]));
    page_write("</select> ");
    print_popup_link("viewGrp.html?" + number(user_id) + "&0&1", 450, 300, "[Groups]");
    page_write(" <a href=\"javascript:deleteOption('togrps')\">[Delete]</a></td></tr>\n");
}

void gen_pop_up_pre_conf_sms(int count, char** words) {
    // The answer is dropped here as well, so the popup shows what the store file holds.
    // gen_pre_conf_sms, in contrast, prints nothing after a failed refresh.
    sms_server_query("get-sms trigger preconf_sms^|^");
    std::optional<std::vector<record>> records = read_records(preconf_store);
    if (!records) return;
    const int start = page_start(count, words).value_or(1);
    const int total = static_cast<int>(records->size());
    const std::string close_button =
        "<input type=\"button\" class=\"button\" value=\"Close\" onclick=\"self.close()\">\n";
    // Returns before the heading and the paging bar, leaving just the message and the Close
    // button.
    if (total == 0) {
        page_write("<table width=\"100%\"><tr><td class=\"normal\">No Pre-Configured SMS.</td></tr>\n<tr><td>" +
                   close_button + "</td></tr></table>\n");
        return;
    }
    print_heading({"Preconfigured SMS", "Pre-Configured Group", "Select"});
    // Row n has the ids preconf, togroups and rd, each followed by n, and post_values receives the
    // same n when its radio button is clicked.
    print_page_rows(*records, start, trigger_page_size, 2, [](const std::string& n, const record& r) {
        page_write("<td class=\"normal\"><textarea id=\"preconf" + n + "\" name=\"preconf" + n +
                   "\" rows=\"2\" cols=\"30\" readonly>" + html(r[0]) + "</textarea></td>\n<td class=\"normal\">");
        print_group_select("id=\"togroups" + n + "\" name=\"togroups" + n + "\"", list_items(r[1]));
        page_write("</td>\n<td class=\"normal\"><input type=\"radio\" name=\"rd\" id=\"rd" + n +
                   "\" onclick=\"post_values(" + n + ")\"></td>\n");
    });
    page_write("</table>\n");
    print_trigger_page_bar(page_count(total, trigger_page_size), "NULL", "viewPreconfsms.html", start, total,
                           page_user_id());
    page_write(close_button);
}

namespace {

// The authenticated-sender rows of auth_users_list and pop_auth_list.
void print_auth_list(int count, char** words, bool popup) {
    if (!refresh_store("auth-list")) return;
    std::optional<std::vector<record>> records = read_records(auth_store);
    if (!records) return;
    const int start = page_start(count, words).value_or(1);
    const int total = static_cast<int>(records->size());
    const int user_id = page_user_id();
    const std::string close_button =
        "<input type=\"button\" class=\"button\" value=\"Close\" onclick=\"self.close()\">";
    // An empty list still has to offer a way on: the popup gets its Close button, the page an Add
    // button that opens the address book window.
    if (total == 0) {
        if (popup) {
            page_write("<table width=\"100%\"><tr><td class=\"normal\">Authentic List is Empty.</td></tr>\n<tr><td>" +
                       close_button + "</td></tr></table>\n");
        } else {
            // print_bar leaves a cell open for the button; the closing tags after the button
            // belong to it.
            print_bar("Authentic List");
            print_button("Add", "window.open('viewPhAuthusrs.html?" + number(user_id) +
                                    "&[null]&1','popup','width=450,height=450,scrollbars=yes')");
            page_write("</td></tr></table>\n");
        }
        return;
    }
    print_heading({"Name", "Number", "Select"});
    // The number of rows really printed is kept for the hidden counters below, as it can be lower
    // than the page size on the last page.
    const int rows = print_page_rows(*records, start, auth_page_size, 2, [](const std::string& n, const record& r) {
        page_write("<input type=\"hidden\" name=\"usrnm" + n + "\" value=\"" + html(r[0]) + "\">"
                   "<input type=\"hidden\" name=\"phno" + n + "\" value=\"" + html(r[1]) + "\">\n");
        page_write("<td class=\"normal\">" + html(r[0]) + "</td>\n<td class=\"normal\">" + html(r[1]) + "</td>\n");
        page_write("<td class=\"normal\"><input type=\"checkbox\" name=\"list\" id=\"list" + n + "\" value=\"" +
                   html(r[0]) + "\"></td>\n");
    });
    page_write("</table>\n");
    // With start 11 and 3 rows this is 14, one past the last row number when no record of the page
    // was skipped.
    page_write("<input type=\"hidden\" name=\"no_elements\" value=\"" + number(rows + start) + "\">\n");
    page_write("<input type=\"hidden\" name=\"noofusers\" value=\"" + number(rows) + "\">\n");
    page_write("<input type=\"hidden\" name=\"strtcount\" value=\"" + number(start) + "\">\n");
    page_write("<table width=\"100%\"><tr><td align=\"right\">");
    if (popup) {
        page_write("<input type=\"checkbox\" id=\"selall\" onclick=\"check(this.form.list)\">Select All ");
        print_button("Add", "post_value()");
        page_write(" " + close_button);
    } else {
        print_button("Add", "window.open('viewPhAuthusrs.html?" + number(user_id) +
                                "&[null]&1','popup','width=450,height=450,scrollbars=yes')");
        page_write(" ");
        print_button("Delete", "delelem()");
    }
    page_write("</td></tr></table>\n");
    // The size of the whole store, whereas noofusers counts the rows of this page.
    page_write("<input type=\"hidden\" name=\"no_usrs\" value=\"" + number(total) + "\">\n");
    // The page name follows the popup flag, so that paging stays in the view it started from.
    print_list_page_bar(page_count(total, auth_page_size), "NULL", popup ? "viewAuthlist.html" : "trigAuthlist.html",
                        start, total, user_id);
}

}  // namespace

void gen_auth_users_list(int count, char** words) { print_auth_list(count, words, false); }

void gen_pop_auth_list(int count, char** words) { print_auth_list(count, words, true); }

void gen_auth_list_broadcast(int, char**) {
    // Prints bare option elements with no select around them, and the whole store at once instead
    // of a page of it.
    if (!refresh_store("auth-list")) return;
    std::optional<std::vector<record>> records = read_records(auth_store);
    if (!records) return;
    for (const record& r : *records) {
        if (r.size() < 2) continue;
        page_write("<option value=\"" + html(r[0]) + "^|^" + html(r[1]) + "\">" + html(r[0]) + "</option>\n");
    }
}

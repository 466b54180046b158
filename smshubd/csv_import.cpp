/*
 * Turns an uploaded CSV file into address-book contacts. The column plan is read once and then
 * steers two passes over a single in-memory copy of the upload. The first pass parses and checks
 * each line, and one bad line sets a marker, empties the upload and ends the import. The second
 * pass parses the same lines again and adds the contacts, so a refused file leaves the book as it
 * was.
 */
#include "smshubd/csv_import.h"

#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/text_helpers.h"
#include "smshubd/address_book.h"
#include "smshubd/interpreter.h"
#include "smshubd/numbers.h"

#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// A longer name is cut to this size, but a longer number refuses the whole file.
constexpr std::size_t contact_text_max = 49;   // name, number
constexpr std::size_t description_max = 199;
constexpr std::size_t format_line_max = 9;     // characters of a format line that are read
constexpr std::size_t csv_upload_max = 64 << 20;

// The columns of a line, without its line end.
std::vector<std::string> split_csv_columns(std::string_view line) {
    // The LF has to go before the CR, or the CR of a CRLF line end would stay in the last column.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Starting with one empty column makes "a,,b" give three columns and an empty line give one.
    std::vector<std::string> columns(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            // Only inside quotes does a doubled quote stand for one: "a ""b""" gives a "b". Any
            // other quote switches the quoted state, and an unclosed one keeps the rest of the
            // line, commas included, in one column.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                columns.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            columns.emplace_back();
        } else {
            columns.back() += c;
        }
    }
    return columns;
}

// Creates an empty marker file (an existing one is kept; a link there is not followed).
void touch_marker(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

// The reason a line cannot be imported: the marker it sets, or null when it passes.
const char* line_fault(const csv_fields& fields) {
    const std::string& first = fields.value[csv_first_name];
    const std::string& number = fields.value[csv_phone_number];
    // A blank line fails here too, as does every line when the plan has no column for the first
    // name or the number.
    if (first.empty() || number.empty()) return csv_empty_marker_path;
    if (first.front() == ' ' || number.front() == ' ') return csv_invalid_marker_path;
    // A name is cut to its field; a number cut would be another number.
    if (number.size() > contact_text_max) return csv_invalid_marker_path;
    for (const std::string& value : fields.value) {
        if (value.find(field_separator) != std::string::npos) return csv_invalid_marker_path;
    }
    return nullptr;
}

// The upload's lines, each with its line end.
std::vector<std::string_view> split_lines(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        // Moving past the LF keeps it with its line, so "a\nb" gives "a\n" and "b". The views
        // point into the content, which must outlive them.
        end = end == std::string_view::npos ? content.size() : end + 1;
        lines.push_back(content.substr(0, end));
        content.remove_prefix(end);
    }
    return lines;
}

// The number needs no cut here because line_fault has already refused one that is too long.
// Blanking swaps one character for one, so the lengths still hold afterwards.
void add_line_contact(const csv_fields& fields) {
    const std::string& first = fields.value[csv_first_name];
    const std::string& last = fields.value[csv_last_name];
    std::string name = last.empty() ? first : first + " " + last;
    if (name.size() > contact_text_max) name.resize(contact_text_max);
    std::string number = fields.value[csv_phone_number];
    std::string description = fields.value[csv_description];
    if (description.size() > description_max) description.resize(description_max);
    blank_csv_specials(name);
    blank_csv_specials(number);
    blank_csv_specials(description);
    add_contact(name, number, description);
}

}  // namespace

std::optional<csv_plan> read_csv_format() {
    std::ifstream in(csv_format_file_path);
    if (!in) return std::nullopt;
    csv_plan plan;
    std::string line;
    for (int field = 0; field < csv_field_count && std::getline(in, line); ++field) {
        // "3" chooses the third column, while "-1" becomes 0 and leaves the field unchosen.
        int column = clamped_atoi(line.substr(0, format_line_max));
        plan.column[field] = column >= 1 ? column : 0;
    }
    return plan;
}

csv_fields parse_csv_line(std::string_view line, const csv_plan& plan) {
    std::vector<std::string> columns = split_csv_columns(line);
    csv_fields fields;
    for (int field = 0; field < csv_field_count; ++field) {
        int column = plan.column[field];
        if (column >= 1 && static_cast<std::size_t>(column) <= columns.size()) {
            fields.value[field] = columns[column - 1];
        }
    }
    return fields;
}

void blank_csv_specials(std::string& text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '"') c = ' ';
    }
}

void import_address_book_csv(const std::string& path) {
    std::optional<csv_plan> plan = read_csv_format();
    if (!plan) return;
    // Write access is needed because a refused upload is emptied through this same descriptor.
    int fd = open_regular_file(path, O_RDWR);
    if (fd < 0) return;
    std::optional<std::string> content = read_descriptor(fd, csv_upload_max);
    if (!content) {
        close(fd);
        return;
    }
    std::vector<std::string_view> lines = split_lines(*content);
    for (std::string_view line : lines) {
        if (const char* marker = line_fault(parse_csv_line(line, *plan))) {
            touch_marker(marker);
            int emptied = ftruncate(fd, 0);  // the marker refuses the import either way
            (void)emptied;
            close(fd);
            return;
        }
    }
    close(fd);
    for (std::string_view line : lines) {
        csv_fields fields = parse_csv_line(line, *plan);
        // The header row is skipped only here, so it must pass line_fault like the others.
        if (has_digit(fields.value[csv_phone_number])) add_line_contact(fields);
    }
}

#include "smshubd/csv_import.h"

#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/text_helpers.h"
#include "smshubd/address_book.h"
#include "smshubd/numbers.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t contact_text_max = 49;   // name, number
constexpr std::size_t description_max = 199;
constexpr std::size_t format_line_max = 9;     // characters of a format line that are read
constexpr std::size_t csv_upload_max = 64 << 20;
constexpr std::size_t format_file_max = 4096;

std::string_view without_line_end(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// A value whose kept characters are wrapped in (doubled) quotes loses the outer pair:
// """Bob""" reads as Bob, while """x" keeps its x.
void strip_wrapping_quotes(std::string& value) {
    if (value.empty() || value.front() != '"' || value.back() != '"') return;
    value.erase(0, 1);
    if (!value.empty()) value.pop_back();
}

// Creates an empty marker file (an existing one is kept; a link there is not followed).
void touch_marker(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

struct csv_contact {
    std::string name, number, description;
};

// The contact a line adds: "<first> <last>" cut to 49 characters, the description to 199, each
// value with its line ends and double quotes blanked.
csv_contact contact_of(const csv_fields& fields) {
    const std::string& first = fields.value[csv_first_name];
    const std::string& last = fields.value[csv_last_name];
    csv_contact contact{last.empty() ? first : first + " " + last, fields.value[csv_phone_number],
                        fields.value[csv_description]};
    if (contact.name.size() > contact_text_max) contact.name.resize(contact_text_max);
    if (contact.description.size() > description_max) contact.description.resize(description_max);
    blank_csv_specials(contact.name);
    blank_csv_specials(contact.number);
    blank_csv_specials(contact.description);
    return contact;
}

// Lines that hold a digit in their number add a contact; others (the header row) are skipped.
bool adds_contact(const csv_fields& fields) { return has_digit(fields.value[csv_phone_number]) != 0; }

// The reason a line cannot be imported: the marker it sets, or null when it passes.
const char* line_fault(const csv_fields& fields) {
    const std::string& first = fields.value[csv_first_name];
    const std::string& number = fields.value[csv_phone_number];
    if (first.empty() || number.empty()) return csv_empty_marker_path;
    if (first.front() == ' ' || number.front() == ' ') return csv_invalid_marker_path;
    // A name is cut to its field; a number cut would be another number.
    if (number.size() > contact_text_max) return csv_invalid_marker_path;
    // A contact the book would refuse for its values (a separator, a NUL, an item separator)
    // refuses the file, as the other checks do.
    if (adds_contact(fields)) {
        csv_contact contact = contact_of(fields);
        if (!valid_contact(contact.name, contact.number, contact.description)) return csv_invalid_marker_path;
    }
    return nullptr;
}

// Calls act for each line of the upload, with its line end, until it returns false; lines empty
// but for their line end are left out. A file without any LF ends its lines with a CR alone, as
// older spreadsheet programs save them.
template <typename Act>
void for_each_line(std::string_view content, Act act) {
    const char line_end = content.find('\n') == std::string_view::npos ? '\r' : '\n';
    while (!content.empty()) {
        std::size_t end = content.find(line_end);
        end = end == std::string_view::npos ? content.size() : end + 1;
        std::string_view line = content.substr(0, end);
        if (!without_line_end(line).empty() && !act(line)) return;
        content.remove_prefix(end);
    }
}

// The contents of a handed-over file: read only when it is a regular file reached without a link.
std::optional<std::string> read_handed_over(const char* path, std::size_t max_bytes) {
    int fd = open_regular_file(path);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content = read_descriptor(fd, max_bytes);
    close(fd);
    return content;
}

// Every line is checked before any contact is added; a failing line sets its marker instead.
void import_lines(std::string_view content, const csv_plan& plan) {
    const char* marker = nullptr;
    for_each_line(content, [&](std::string_view line) {
        marker = line_fault(parse_csv_line(line, plan));
        return marker == nullptr;
    });
    if (marker != nullptr) {
        touch_marker(marker);
        return;
    }
    for_each_line(content, [&](std::string_view line) {
        csv_fields fields = parse_csv_line(line, plan);
        if (adds_contact(fields)) {
            csv_contact contact = contact_of(fields);
            add_contact(contact.name, contact.number, contact.description);
        }
        return true;
    });
}

}  // namespace

std::optional<csv_plan> read_csv_format() {
    std::optional<std::string> content = read_handed_over(csv_format_file_path, format_file_max);
    if (!content) return std::nullopt;
    csv_plan plan;
    std::string_view rest = *content;
    for (int field = 0; field < csv_field_count && !rest.empty(); ++field) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        int column = clamped_atoi(line.substr(0, format_line_max));
        plan.column[field] = column >= 1 ? column : 0;
    }
    return plan;
}

csv_fields parse_csv_line(std::string_view line, const csv_plan& plan) {
    // One column's text at a time: a line of many columns costs no more than its longest one.
    line = without_line_end(line);
    const int last_chosen = *std::max_element(plan.column.begin(), plan.column.end());
    csv_fields fields;
    std::string value;
    int column = 1;
    auto finish_column = [&] {
        strip_wrapping_quotes(value);
        for (int field = 0; field < csv_field_count; ++field) {
            if (plan.column[field] == column) fields.value[field] = value;
        }
        value.clear();
        ++column;
    };
    bool quoted = false;
    for (std::size_t i = 0; i < line.size() && column <= last_chosen; ++i) {
        char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                value += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            finish_column();
        } else {
            value += c;
        }
    }
    if (column <= last_chosen) finish_column();
    return fields;
}

void blank_csv_specials(std::string& text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '"') c = ' ';
    }
}

void import_address_book_csv(const std::string& path) {
    // Markers of an earlier import must not turn this one into an error page.
    unlink(csv_empty_marker_path);
    unlink(csv_invalid_marker_path);
    std::optional<csv_plan> plan = read_csv_format();
    int fd = open_regular_file(path, O_RDWR);
    if (fd >= 0) {
        std::optional<std::string> content = read_descriptor(fd, csv_upload_max);
        if (plan && content) import_lines(*content, *plan);
        // The upload is used up either way.
        int emptied = ftruncate(fd, 0);
        (void)emptied;
        close(fd);
    }
    unlink(csv_format_file_path);
}

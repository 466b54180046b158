/*
 * Reads and edits line-based text of two kinds: files of headed sections ("config setup", "conn
 * NAME") and tables whose lines split at delimiters. The functions load the whole file as a list
 * of lines that keep their newlines; the editing ones change that list and write it back joined,
 * so untouched lines keep their bytes. A file that cannot be read gives 0 and is not created.
 */
#include "common/ipsec_sections.h"

#include "common/file_replace.h"

#include <optional>
#include <vector>

namespace {

// The file's lines, each with its newline when it had one.
std::optional<std::vector<std::string>> read_lines(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // The newline stays with its line: "a\nb" becomes "a\n" and "b", and joining them gives
        // the same bytes again.
        std::size_t next = end == std::string::npos ? text->size() : end + 1;
        lines.push_back(text->substr(start, next - start));
        start = next;
    }
    return lines;
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return replace_file_contents(path, text);
}

std::string_view without_newline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

std::string_view without_tab(std::string_view line) {
    if (!line.empty() && line.front() == '\t') line.remove_prefix(1);
    return line;
}

// A line that ends a section: it begins with a blank, a newline or a carriage return.
bool ends_section(std::string_view line) {
    // A line that begins with a TAB or any other character belongs to the section, even another
    // "conn" header that follows without a blank line.
    return line.empty() || line.front() == ' ' || line.front() == '\n' || line.front() == '\r';
}

// The line, after one optional TAB, begins with key '='.
bool is_key_line(std::string_view line, std::string_view key) {
    std::string_view body = without_tab(line);
    // The size test keeps the index in range, and the '=' must follow at once, so the key "ike"
    // does not match "ikelifetime=8h".
    return body.size() > key.size() && body.starts_with(key) && body[key.size()] == '=';
}

bool has_line_break(std::string_view text) {
    return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// Index of the first line equal to the header (without its newline), or lines.size().
std::size_t find_header(const std::vector<std::string>& lines, std::string_view header) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (without_newline(lines[i]) == header) return i;
    return lines.size();
}

// Index of the line that ends the section whose header is at index head (or lines.size()).
std::size_t section_end(const std::vector<std::string>& lines, std::size_t head) {
    std::size_t i = head + 1;
    while (i < lines.size() && !ends_section(lines[i])) ++i;
    return i;
}

}  // namespace

// Narrows the search to the range first to last, then scans it for the key. Gives 0 for an
// unreadable file, 1 with the value set, and 2 when the section or key is not found or the mode
// does not fit; value is untouched unless the result is 1.
int ipsec_conf_get(const std::string& path, int mode, std::string_view name,
                   std::string_view key, std::string& value) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    std::size_t first = 0;
    std::size_t last = lines->size();
    if (mode == ipsec_conn_section) {
        std::size_t head = find_header(*lines, std::string("conn ").append(name));
        if (head == lines->size()) return 2;
        first = head + 1;
        last = section_end(*lines, head);
        if (first == last) return 2;
        // Without a key the answer is the section's first line, whatever it holds, less its TAB
        // and newline.
        if (key.empty()) {
            value = without_tab(without_newline((*lines)[first]));
            return 1;
        }
    } else if (mode != ipsec_whole_file || key.empty()) {
        return 2;
    }
    // In whole-file mode the range covers all lines, so the first line of the key wins whichever
    // section it stands in.
    for (std::size_t i = first; i < last; ++i) {
        if (!is_key_line((*lines)[i], key)) continue;
        std::string_view body = without_newline(without_tab((*lines)[i]));
        value = body.substr(key.size() + 1);
        return 1;
    }
    return 2;
}

// Splits each line at ':' without merging runs, so "a::b" has the fields "a", "" and "b". The
// first line whose field 0 is the name answers, except that n = 10 ignores the name and counts
// lines over the whole file, leaving value untouched.
int ipsec_connection_field(const std::string& path, std::string_view name, int n,
                           std::string& value) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    int enabled = 0;
    for (const std::string& raw : *lines) {
        std::string_view line = without_newline(raw);
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (true) {
            std::size_t colon = line.find(':', start);
            fields.push_back(line.substr(start, colon == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        if (n == 10) {
            if (fields.size() > 1 && fields[1].starts_with('e')) ++enabled;
            continue;
        }
        if (fields[0] != name) continue;
        // A field the line does not have still counts as found: value becomes empty and the result
        // is 1.
        if (n < 0 || static_cast<std::size_t>(n) >= fields.size()) {
            value.clear();
        } else if (n == 1 || n == 3 || n == 8) {
            // These three fields are turned into "checked" when they begin with 'e' and into an
            // empty text otherwise; the others are returned as they stand.
            value = fields[n].starts_with('e') ? "checked" : "";
        } else {
            value = fields[n];
        }
        return 1;
    }
    return n == 10 ? enabled : 0;
}

int ipsec_conf_set(const std::string& path, int mode, std::string_view name,
                   std::string_view key, std::string_view value) {
    if (has_line_break(key) || has_line_break(value) || name.find('\n') != std::string_view::npos)
        return 0;
    if (mode != ipsec_whole_file && mode != ipsec_conn_section && mode != ipsec_conn_section_add)
        return 0;
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    // Here whole-file mode means the "config setup" section, whereas ipsec_conf_get searches all
    // lines in that mode.
    std::string header =
        mode == ipsec_whole_file ? std::string("config setup") : std::string("conn ").append(name);
    // The key "auth" with the value "esp" gives "\tauth=esp\n"; an empty key gives the TAB and the
    // value alone.
    std::string new_line = "\t";
    if (!key.empty()) new_line.append(key).append("=");
    new_line.append(value).append("\n");

    std::size_t head = find_header(*lines, header);
    if (head == lines->size()) {
        // Only the add mode may create a section; the other modes leave the file unchanged when
        // the header is absent.
        if (mode != ipsec_conn_section_add) return 0;
        // Without this newline the new header would be joined to the last line and could not be
        // found again.
        if (!lines->empty() && !lines->back().ends_with('\n')) lines->back() += '\n';
        lines->push_back(header + "\n");
        lines->push_back(new_line);
        // The blank line closes the section, so that a section appended later is not taken as part
        // of it.
        lines->push_back("\n");
        return write_lines(path, *lines) ? 1 : 0;
    }
    std::size_t end = section_end(*lines, head);
    if (key.empty()) {
        // A first line that already begins with the value counts as set and the file is not
        // rewritten; otherwise the new line goes in directly below the header.
        if (end > head + 1 && without_tab((*lines)[head + 1]).starts_with(value)) return 1;
        lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(head + 1), new_line);
        return write_lines(path, *lines) ? 1 : 0;
    }
    // Only the first line of the key is replaced; later duplicates in the section stay.
    for (std::size_t i = head + 1; i < end; ++i) {
        if (!is_key_line((*lines)[i], key)) continue;
        (*lines)[i] = new_line;
        return write_lines(path, *lines) ? 1 : 0;
    }
    // The section may run to the end of the file with its last line unterminated; the newline
    // keeps the added line separate. Otherwise the new line lands just before the line that ends
    // the section.
    if (end > head && !(*lines)[end - 1].ends_with('\n')) (*lines)[end - 1] += '\n';
    lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(end), new_line);
    return write_lines(path, *lines) ? 1 : 0;
}

// Drops at most count lines whose text before the first delimiter character equals the name; a
// line without a delimiter is compared whole. The file is rewritten and the result is 1 even when
// no line matched.
int ipsec_conf_drop_lines(const std::string& path, std::string_view name,
                          std::string_view delimiters, int count) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    std::vector<std::string> kept;
    int dropped = 0;
    for (std::string& line : *lines) {
        std::string_view body = without_newline(line);
        std::string_view first = body.substr(0, body.find_first_of(delimiters));
        if (dropped < count && first == name) {
            ++dropped;
            continue;
        }
        kept.push_back(std::move(line));
    }
    return write_lines(path, kept) ? 1 : 0;
}

/*
 * Reads and edits small line-based configuration files: key=value files, pppd options and secrets,
 * plain lists and blank-separated tables. Each operation loads the whole file, walks it with
 * for_each_line and, for an edit, builds the new content in memory before replace_file_contents
 * puts it in place. Lines an edit does not touch are copied back as read. Nothing is cached and no
 * lock is taken here, so two edits of one file that overlap can lose the earlier change. Results
 * are 1 or 0, a reply text, or 0 and -1 in replace_field_value, so check which form a function
 * uses.
 */
#include "common/config_file.h"

#include "common/file_replace.h"
#include "common/ipv4.h"

namespace {

// Calls f(line, had_newline) for each line of the content, the newline removed, until f
// returns false. A last line without newline is passed as it stands.
template <class F>
void for_each_line(std::string_view content, F&& f) {
    // The content "a\nb" gives "a" with a newline and then "b" without. "a\n" gives only "a", with
    // no empty line after it, and empty content gives no call.
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        bool has_newline = nl != std::string_view::npos;
        std::size_t end = has_newline ? nl : content.size();
        if (!f(content.substr(pos, end - pos), has_newline)) return;
        pos = has_newline ? nl + 1 : end;
    }
}

// Copies a line back as it was read.
void keep_line(std::string& out, std::string_view line, bool had_newline) {
    out.append(line);
    if (had_newline) out.push_back('\n');
}

// Appends a new line, first ending a last line that has no newline.
void append_line(std::string& out, std::string_view line) {
    // Without this the new line would run into the old last one: "a" plus "b" must become
    // "a\nb\n", not "ab\n".
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out.append(line);
    out.push_back('\n');
}

// Writers refuse texts for which this holds, since a break inside a value would put extra lines
// into the file.
bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The fields of a text split at the delimiter characters, runs counting as one.
std::vector<std::string_view> delimited_fields(std::string_view text, std::string_view delimiters,
                                               std::size_t max_fields) {
    // The fields are views into the text and are valid only as long as it lives. Leading
    // delimiters are skipped and no empty field appears: ",,a,b" split at "," gives "a" and "b".
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (fields.size() < max_fields) {
        pos = text.find_first_not_of(delimiters, pos);
        if (pos == std::string_view::npos) break;
        std::size_t end = text.find_first_of(delimiters, pos);
        if (end == std::string_view::npos) end = text.size();
        fields.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// The blank-separated words of a line.
std::vector<std::string_view> blank_words(std::string_view line) {
    // The cast of -1 is the largest size_t, so the number of words has no limit.
    return delimited_fields(line, " \t", static_cast<std::size_t>(-1));
}

// The value of a "key=value" line of the key, if the line is one.
std::optional<std::string_view> key_value_of(std::string_view line, std::string_view key) {
    // The '=' must follow the key directly, so the key "ip" does not take the line "ip6=x". The
    // size test comes first to keep the index in range. A line "ip=" yields an empty value, which
    // differs from no value.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
        return line.substr(key.size() + 1);
    return std::nullopt;
}

// Copies the lines of the content into out, each line for which hit(line) holds replaced by
// the new line. True when a line was replaced.
template <class Hit>
bool replace_lines(std::string_view content, Hit&& hit, std::string_view new_line, std::string& out) {
    bool replaced = false;
    for_each_line(content, [&](std::string_view line, bool nl) {
        if (hit(line)) {
            // Each hit is replaced, so a key that stood on two lines ends up on two equal lines.
            // The new line gets a newline even if the old one was an unfinished last line.
            out.append(new_line).push_back('\n');
            replaced = true;
        } else {
            keep_line(out, line, nl);
        }
        return true;
    });
    return replaced;
}

// Replaces the lines for which hit(line) holds by the new line, or appends it when none does;
// a missing file is created with it.
template <class Hit>
bool replace_or_append(const std::string& path, Hit&& hit, std::string_view new_line) {
    std::string out;
    auto content = read_file_contents(path);
    // When no line was hit, out already holds a full copy of the file, so appending adds to it.
    // For a missing file out is still empty and the new line becomes the whole content.
    if (!content || !replace_lines(*content, hit, new_line, out)) append_line(out, new_line);
    return replace_file_contents(path, out);
}

// The value pick(line) gives for the first line where it gives one.
template <class Pick>
std::optional<std::string_view> first_line_value(std::string_view content, Pick&& pick) {
    // The result points into the content, so callers must keep that string alive until they have
    // copied the value.
    std::optional<std::string_view> found;
    for_each_line(content, [&](std::string_view line, bool) {
        found = pick(line);
        return !found;
    });
    return found;
}

bool has_equal_line(std::string_view content, std::string_view text) {
    // The optional, not the text, carries the answer; an empty line that equals an empty text
    // therefore counts as present.
    return first_line_value(content, [&](std::string_view line) -> std::optional<std::string_view> {
               if (line == text) return line;
               return std::nullopt;
           }).has_value();
}

std::string result_text(bool ok) { return std::string(ok ? reply_success : reply_error); }

// Removes lines equal to the text: all of them, or only the first.
int delete_equal_lines(const std::string& path, std::string_view text, bool first_only) {
    auto content = read_file_contents(path);
    if (!content) return 0;
    std::string out;
    bool removed = false;
    for_each_line(*content, [&](std::string_view line, bool nl) {
        // With first_only set, later equal lines fall through to the copy once one has been
        // removed.
        if (line == text && !(first_only && removed)) {
            removed = true;
        } else {
            keep_line(out, line, nl);
        }
        return true;
    });
    // Finding nothing to remove counts as success and leaves the file unwritten; 0 means that it
    // could not be read or replaced.
    if (!removed) return 1;
    return replace_file_contents(path, out) ? 1 : 0;
}

}  // namespace

// ---- key=value files ----

int get_config_value(const std::string& path, std::string_view key, std::string& out) {
    auto content = read_file_contents(path);
    if (!content) return 0;
    auto value = first_line_value(*content, [&](std::string_view line) { return key_value_of(line, key); });
    if (!value) return 0;
    // The output is assigned only on success, so a default the caller put there survives a missing
    // file or key.
    out.assign(*value);
    return 1;
}

int get_config_values(const std::string& path, int count, const std::vector<std::string>& keys,
                      std::vector<std::string>& values) {
    if (count < 1) return 0;
    // The first empty key ends the list: {"a", "", "b"} looks up only "a".
    std::size_t used = 0;
    while (used < keys.size() && !keys[used].empty()) ++used;
    auto content = read_file_contents(path);
    if (!content) return 0;
    // The vector grows but never shrinks, and an entry whose key is not found keeps the text it
    // had.
    if (values.size() < used) values.resize(used);
    int found = 0;
    for_each_line(*content, [&](std::string_view line, bool) {
        // The count is of matching lines, not of different keys. A key on two lines uses up two,
        // and its later value overwrites the earlier one.
        if (found >= count) return false;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return true;
        std::string_view name = line.substr(0, eq);
        for (std::size_t i = 0; i < used; ++i) {
            if (name == keys[i]) {
                values[i].assign(line.substr(eq + 1));
                ++found;
                break;
            }
        }
        return true;
    });
    // 1 says that the file was read, not that a key was found; callers must look at the values
    // themselves.
    return 1;
}

int set_config_value(const std::string& path, std::string_view key, std::string_view value) {
    // An '=' inside the key would move the point where a reader splits the line: "a=b" with value
    // "c" would be read back by get_config_values as key "a" with value "b=c".
    if (key.find_first_of("=\r\n") != std::string_view::npos || has_line_break(value)) return 0;
    std::string new_line = std::string(key) + "=" + std::string(value);
    auto of_key = [&](std::string_view line) { return key_value_of(line, key).has_value(); };
    return replace_or_append(path, of_key, new_line) ? 1 : 0;
}

// The test asks whether the text is a beginning of either word: "en" and "disable" give 1,
// "enabled" gives 0, and an empty text gives 1.
int is_enable_disable(std::string_view text) {
    return std::string_view("enable").starts_with(text) ||
                   std::string_view("disable").starts_with(text)
               ? 1
               : 0;
}

// ---- "key value" and pppd options files ----

int get_option_value(const std::string& path, std::string_view key, std::string& out) {
    auto content = read_file_contents(path);
    if (!content) return 0;
    auto value = first_line_value(*content, [&](std::string_view line) -> std::optional<std::string_view> {
        // Exactly one blank after the key is removed, so with two blanks the value starts with the
        // second.
        if (line.size() > key.size() && line.starts_with(key) && is_blank(line[key.size()]))
            return line.substr(key.size() + 1);
        return std::nullopt;
    });
    if (!value) return 0;
    out.assign(*value);
    return 1;
}

std::string set_option_line(const std::string& path, std::string_view key,
                            std::optional<std::string_view> value, int mode) {
    if (has_line_break(key) || (value && has_line_break(*value))) return result_text(false);
    std::string new_line(key);
    if (value) new_line.append(" ").append(*value);
    // Mode 0 hits lines that begin with the key, without looking at the character after it. Mode 1
    // ignores the key and hits lines holding a ':', the form in which pppd options give the local
    // and remote address. Any other mode hits nothing, so the line is appended.
    auto hit = [&](std::string_view line) {
        if (mode == 0) return line.starts_with(key);
        if (mode == 1) return line.find(':') != std::string_view::npos;
        return false;
    };
    return result_text(replace_or_append(path, hit, new_line));
}

std::string replace_lines_containing(const std::string& path, std::string_view pattern,
                                     std::string_view text) {
    if (path.empty() || pattern.empty()) return result_text(false);
    std::string_view body = text;
    // One closing newline is accepted and removed, because replace_lines adds its own; a break
    // elsewhere is refused below.
    if (body.ends_with('\n')) body.remove_suffix(1);
    if (has_line_break(body)) return result_text(false);
    auto content = read_file_contents(path);
    if (!content) return result_text(false);
    std::string out;
    auto holds_pattern = [&](std::string_view line) { return line.find(pattern) != std::string_view::npos; };
    bool replaced = replace_lines(*content, holds_pattern, body, out);
    // If no line held the pattern, the file is not written and the reply is the error text.
    return result_text(replaced && replace_file_contents(path, out));
}

int split_multi_value_lines(const std::string& path, char delimiter) {
    auto content = read_file_contents(path);
    if (!content) return 0;
    int found = 0;
    for_each_line(*content, [&](std::string_view line, bool) {
        std::size_t word_end = 0;
        while (word_end < line.size() && !is_blank(line[word_end])) ++word_end;
        // The search starts after the blank that ends the first word, so with ',' the line "a x,y"
        // counts but "a,b x" does not. Lines that start with a blank or hold one word are passed
        // over.
        if (word_end > 0 && word_end < line.size() &&
            line.find(delimiter, word_end + 1) != std::string_view::npos) {
            found = 1;
            return false;
        }
        return true;
    });
    return found;
}

// ---- pppd secrets files ----

std::string pppd_secrets_edit(const std::string& path, std::string_view user, std::string_view secret,
                              std::optional<std::string_view> secret_to_write, int mode) {
    // Fields in a secrets file are separated by blanks, so a blank or line break inside one would
    // shift the fields after it.
    auto unsafe = [](std::string_view field) {
        return field.find_first_of(" \t\r\n") != std::string_view::npos;
    };
    if (path.empty() || (mode != 1 && mode != 2) || unsafe(user) || unsafe(secret) ||
        (secret_to_write && unsafe(*secret_to_write)))
        return result_text(false);

    // A missing file is treated as empty: mode 1 then creates it with one line, and mode 2 creates
    // it empty.
    std::string content = read_file_contents(path).value_or(std::string());
    std::string out;
    if (mode == 1) {
        out = std::move(content);
        // The placeholder is written unless both the secret and the text to write are non-empty,
        // so the third field is not left blank by an empty secret.
        std::string_view written = empty_secret_text;
        if (!secret.empty() && secret_to_write && !secret_to_write->empty()) written = *secret_to_write;
        // The order is user, "*", secret; the removal branch depends on it when it reads the user
        // from word 0 and the secret from word 2.
        std::string line = std::string(user) + "\t*\t" + std::string(written) + "\t";
        append_line(out, line);
    } else {
        bool dropped = false;
        for_each_line(content, [&](std::string_view line, bool nl) {
            auto words = blank_words(line);
            bool of_user = !words.empty() && words[0] == user;
            std::string_view field = words.size() >= 3 ? words[2] : std::string_view();
            bool drop = false;
            // An empty secret removes all of the user's placeholder lines, while a given secret
            // removes only the first line that matches. Lines with fewer than three words are
            // kept.
            if (of_user && words.size() >= 3) {
                if (secret.empty())
                    drop = field == empty_secret_text;
                else
                    drop = !dropped && field == secret;
            }
            if (drop)
                dropped = true;
            else
                keep_line(out, line, nl);
            return true;
        });
    }
    return result_text(replace_file_contents(path, out));
}

// ---- list files ----

int add_line_if_absent(const std::string& path, std::string_view text) {
    if (has_line_break(text)) return 0;
    // A missing file is a failure here and is not created, unlike in set_config_value.
    auto content = read_file_contents(path);
    if (!content) return 0;
    // A line already present counts as success and saves rewriting the file.
    if (has_equal_line(*content, text)) return 1;
    append_line(*content, text);
    return replace_file_contents(path, *content) ? 1 : 0;
}

int line_present(const std::string& path, std::string_view text) {
    auto content = read_file_contents(path);
    return content && has_equal_line(*content, text) ? 1 : 0;
}

int delete_matching_lines(const std::string& path, std::string_view text) {
    return delete_equal_lines(path, text, false);
}

int delete_first_matching_line(const std::string& path, std::string_view text) {
    return delete_equal_lines(path, text, true);
}

// ---- table files ----

std::string lookup_network_field(const std::string& path, std::string_view name, char mode) {
    std::string error(reply_error);
    if (mode != 'i' && mode != 'm' && mode != 'b') return error;
    auto content = read_file_contents(path);
    if (!content) return error;
    std::string result = error;
    for_each_line(*content, [&](std::string_view line, bool) {
        auto words = blank_words(line);
        // The first line with the name decides. If it has too few words, the walk still ends there
        // and the error text stays as the result.
        if (words.empty() || words[0] != name) return true;
        if (mode == 'i' && words.size() >= 2) {
            result.assign(words[1]);
        } else if (mode == 'm' && words.size() >= 3) {
            result.assign(words[2]);
        } else if (mode == 'b' && words.size() >= 3) {
            int prefix = netmask_to_prefix(words[2]);
            if (prefix > 0) result = std::string(words[1]) + "/" + std::to_string(prefix);
        }
        return false;
    });
    return result;
}

int field_value_present(std::string_view value, const field_reference& ref) {
    auto content = read_file_contents(std::string(ref.path));
    if (!content) return 0;
    // The stored form may wrap the value in one character on either side; a prefix or suffix of 0
    // means that there is none.
    std::string wanted;
    if (ref.prefix != 0) wanted.push_back(ref.prefix);
    wanted.append(value);
    if (ref.suffix != 0) wanted.push_back(ref.suffix);
    int found = 0;
    for_each_line(*content, [&](std::string_view line, bool) {
        bool hit = false;
        if (ref.delimiter.empty()) {
            hit = line == wanted;
        } else if (line.find_first_of(ref.delimiter) != std::string_view::npos && ref.field >= 1) {
            // Field numbers start at 1, and splitting stops at the wanted field. For field 2 of
            // "a,b,c" the split gives "a" and "b", and index 1 is compared. Runs of delimiters
            // count as one, so field 2 of "a,,b" is "b".
            auto fields = delimited_fields(line, ref.delimiter, static_cast<std::size_t>(ref.field));
            hit = static_cast<std::size_t>(ref.field) <= fields.size() && fields[ref.field - 1] == wanted;
        }
        if (hit) found = 1;
        return !hit;
    });
    return found;
}

int route_lookup(std::string_view name, std::string& gateway_out) {
    return route_lookup(routes_path, name, gateway_out);
}

int route_lookup(const std::string& path, std::string_view name, std::string& gateway_out) {
    auto content = read_file_contents(path);
    if (!content) return 0;
    auto gateway = first_line_value(*content, [&](std::string_view line) -> std::optional<std::string_view> {
        auto words = blank_words(line);
        // The name is looked for in the second word and the gateway taken from the third; shorter
        // lines are skipped.
        if (words.size() >= 3 && words[1] == name) return words[2];
        return std::nullopt;
    });
    if (!gateway) return 0;
    gateway_out.assign(*gateway);
    return 1;
}

std::vector<std::string> split_fields(std::string_view text, std::string_view delimiters,
                                      std::size_t max_fields) {
    std::vector<std::string> fields;
    // Only the first 255 characters are split, so a field crossing that point is cut. The fields
    // are copied into strings and do not depend on the caller's text.
    for (std::string_view field : delimited_fields(text.substr(0, 255), delimiters, max_fields))
        fields.emplace_back(field);
    return fields;
}

int replace_field_value(const std::string& path, std::string_view old_value,
                        std::string_view new_value, std::string_view delimiter) {
    constexpr std::size_t max_fields = 64;
    constexpr std::size_t max_field_length = 127;
    // A new value holding a delimiter would split into several fields and shift those after it, so
    // it is refused before the file is read.
    if (new_value.find_first_of(delimiter) != std::string_view::npos || has_line_break(new_value))
        return -1;
    auto content = read_file_contents(path);
    if (!content) return -1;
    std::string out;
    for_each_line(*content, [&](std::string_view line, bool nl) {
        // The search for the old value is only a quick filter, as it also finds the value inside a
        // longer field; the exact comparison is made per field when the line is put together
        // again. An empty delimiter leaves every line as it is.
        if (delimiter.empty() || line.find_first_of(delimiter) == std::string_view::npos ||
            line.find(old_value) == std::string_view::npos) {
            keep_line(out, line, nl);
            return true;
        }
        // Split at every delimiter character; empty fields between adjacent ones are kept.
        std::vector<std::string_view> fields;
        std::size_t pos = 0;
        bool fits = true;
        for (;;) {
            std::size_t end = line.find_first_of(delimiter, pos);
            std::string_view field = line.substr(pos, end == std::string_view::npos ? end : end - pos);
            fields.push_back(field);
            // A line with more than 64 fields or a field over 127 characters is copied back
            // unchanged rather than cut.
            if (fields.size() > max_fields || field.size() > max_field_length) fits = false;
            if (end == std::string_view::npos) break;
            pos = end + 1;
        }
        if (!fits) {
            keep_line(out, line, nl);
            return true;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out.append(delimiter);
            // Only whole fields are exchanged, and each one that is equal: with "," as the
            // delimiter, old "a" and new "x", the line "a,,ab,a" becomes "x,,ab,x".
            out.append(fields[i] == old_value ? new_value : fields[i]);
        }
        out.push_back('\n');
        return true;
    });
    // The file is written again even when no field matched, so 0 does not tell whether anything
    // changed.
    return replace_file_contents(path, out) ? 0 : -1;
}

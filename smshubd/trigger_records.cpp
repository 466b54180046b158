#include "smshubd/trigger_records.h"

#include "common/file_replace.h"
#include "smshubd/request_fields.h"

#include <cctype>
#include <cstddef>
#include <limits>

// For example, "7^|^a^|^" gives the body "^|^a^|^". The count needs no terminator because the body
// starts with "^", which is not a digit. Records read before a malformed one are still returned.
std::vector<std::string> parse_store_records(std::string_view content) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while (true) {
        // The count as "%d" reads it: white space, an optional sign, digits.
        while (at < content.size() && std::isspace(static_cast<unsigned char>(content[at]))) ++at;
        bool negative = false;
        if (at < content.size() && (content[at] == '+' || content[at] == '-')) {
            negative = content[at] == '-';
            ++at;
        }
        std::size_t digits = at;
        long long count = 0;
        while (at < content.size() && std::isdigit(static_cast<unsigned char>(content[at]))) {
            // Once the count passes the int maximum it stops growing, so a long run of digits
            // cannot overflow it. The remaining digits are still consumed.
            if (count <= std::numeric_limits<int>::max()) count = count * 10 + (content[at] - '0');
            ++at;
        }
        if (at == digits || negative || count < static_cast<long long>(field_separator.size())) break;
        std::size_t n = static_cast<std::size_t>(count);
        // Comparing with the bytes left avoids adding a huge count to the position, which could
        // wrap around.
        if (content.size() - at < n) break;
        std::string_view body = content.substr(at, n);
        if (!body.starts_with(field_separator)) break;
        records.emplace_back(body);
        at += n;
    }
    return records;
}

// No value means the file could not be read; an empty list means it was read but held no record.
// Callers rely on the difference.
std::optional<std::vector<std::string>> read_store_records(const std::string& path) {
    std::optional<std::string> content = read_file_contents(path);
    if (!content) return std::nullopt;
    return parse_store_records(*content);
}

std::vector<std::string_view> record_fields(std::string_view body) {
    std::vector<std::string_view> fields;
    if (!body.starts_with(field_separator)) return fields;
    body.remove_prefix(field_separator.size());
    for (token_step step = next_token(body, field_separator); step.found;
         step = next_token(step.rest, field_separator)) {
        fields.push_back(step.token);
    }
    return fields;
}

std::vector<std::string_view> list_items(std::string_view list) {
    std::vector<std::string_view> items;
    for (token_step step = next_token(list, item_separator); step.found;
         step = next_token(step.rest, item_separator)) {
        items.push_back(step.token);
    }
    return items;
}

std::string encode_store_record(std::string_view body) {
    // The count is in bytes, not characters, to match how the parser cuts the body out.
    std::string record = std::to_string(body.size());
    record += body;
    return record;
}

// The fields "a" and "b" give "^|^a^|^b^|^", which is stored with the count 11. Fields are copied
// unchecked, so a separator inside one would split it on reading.
std::string record_body(const std::vector<std::string_view>& fields) {
    std::string body(field_separator);
    for (std::string_view field : fields) {
        body += field;
        body += field_separator;
    }
    return body;
}

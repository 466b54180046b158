/*
 * Builds the binary files the send path takes in and decodes the ones it leaves behind, so that
 * tests compare plain fields instead of byte offsets. Readers load a whole file or take a buffer,
 * then walk it by fixed field sizes or stored lengths. They differ in strictness: jobs, outbox
 * records and sent messages give nothing when the sizes do not add up, while the queue reader
 * keeps the records found before a short tail. The status writer and its two readers share one
 * layout, and the readers need the same first id the file was written with.
 */
#include "tests/smshubd/support/send_requests.h"

#include "common/byte_codec.h"
#include "tests/smshubd/support/hub_support.h"

#include <cstring>

namespace hub {

// Items are closed rather than separated, so an empty list gives "" and a list of one empty string
// gives "^|^".
std::string items(const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& item : list) joined += item + "^|^";
    return joined;
}

std::string send_request::bytes() const {
    // 50 bytes of user and 160 of text, zero-filled so that shorter values end up NUL-padded.
    // Longer values are cut, and one that fills its field has no NUL.
    std::string out(210, '\0');
    std::memcpy(out.data(), user.data(), std::min<std::size_t>(user.size(), 50));
    std::memcpy(out.data() + 50, text.data(), std::min<std::size_t>(text.size(), 160));
    auto list = [&out](std::string_view tag, const std::optional<std::vector<std::string>>& values) {
        // A list not given leaves out its tag, while an empty one writes the tag and a length of
        // 0. For numbers {"5"} the bytes are "NUMBER:", the int32 4 and "5^|^".
        if (!values) return;
        std::string joined = items(*values);
        // A list given as one item "__ALL__" or "__GALL__" is written bare, as the form does.
        if (values->size() == 1 && ((*values)[0] == "__ALL__" || (*values)[0] == "__GALL__")) joined = (*values)[0];
        out += tag;
        append_int32(out, static_cast<std::int32_t>(joined.size()));
        out += joined;
    };
    list("NUMBER:", numbers);
    list("NAME:", names);
    list("GROUP:", groups);
    return out;
}

void write_request(const std::string& path, const send_request& request) { write_file(path, request.bytes()); }

std::vector<queued_record> queued_records(const std::string& path) {
    std::vector<queued_record> found;
    std::string bytes = exists(path) ? read_file(path) : "";
    // The header is 12 + 4 + 4 + 88 = 108 bytes and job_ln payload bytes follow it, so a first
    // record with job_ln 210 puts the next one at 318.
    for (std::size_t at = 0; at + 108 <= bytes.size();) {
        queued_record r;
        r.tag.assign(bytes.data() + at, strnlen(bytes.data() + at, 12));
        r.job_ln = load_int32(bytes.data() + at + 12);
        r.p_job_ln = load_int32(bytes.data() + at + 16);
        r.line.assign(bytes.data() + at + 20, strnlen(bytes.data() + at + 20, 88));
        r.payload = bytes.substr(at + 108, static_cast<std::size_t>(r.job_ln));
        found.push_back(r);
        at += 108 + static_cast<std::size_t>(r.job_ln);
    }
    return found;
}

std::optional<job_file> read_job(const std::string& path) {
    if (!exists(path)) return std::nullopt;
    std::string bytes = read_file(path);
    // 260 bytes hold two numbers; exactly 160 is a job without numbers and still reads.
    if (bytes.size() < 160 || (bytes.size() - 160) % 50 != 0) return std::nullopt;
    job_file job;
    job.text.assign(bytes.data(), strnlen(bytes.data(), 160));
    for (std::size_t at = 160; at < bytes.size(); at += 50) {
        job.numbers.emplace_back(bytes.data() + at, strnlen(bytes.data() + at, 50));
    }
    return job;
}

std::optional<outbox_fields> parse_outbox_record(std::string_view bytes) {
    outbox_fields fields;
    std::size_t at = 0;
    auto number = [&](std::int32_t& value) {
        if (at + 4 > bytes.size()) return false;
        value = load_int32(bytes.data() + at);
        at += 4;
        return true;
    };
    auto text = [&](std::string& value) {
        std::int32_t length = 0;
        if (!number(length) || length < 0 || at + static_cast<std::size_t>(length) > bytes.size()) return false;
        value.assign(bytes.substr(at, static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length);
        return true;
    };
    // The order of the calls is the order on disk, since both lambdas advance the same offset.
    // Bytes left over after the user make the record invalid.
    if (!text(fields.recipients) || !number(fields.slave) || !number(fields.api_id) || !text(fields.text) ||
        !text(fields.user) || at != bytes.size()) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::vector<sent_item>> sent_items(const std::string& path) {
    std::vector<sent_item> items;
    if (!exists(path)) return items;
    std::string file = read_file(path);
    if (file.size() < 4) return std::nullopt;
    std::size_t at = 4;
    for (std::int32_t left = load_int32(file.data()); left > 0; --left) {
        if (at + 12 > file.size()) return std::nullopt;
        std::int32_t length = load_int32(file.data() + at);
        sent_item item;
        item.id = load_int32(file.data() + at + 4);
        item.slave = load_int32(file.data() + at + 8);
        at += 12;
        if (length < 0 || at + static_cast<std::size_t>(length) > file.size()) return std::nullopt;
        std::string_view body(file.data() + at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        // In "ann^|^hi^|^" the separators are at 3 and 8, so the text starts at 6 and is 8 - 3 - 3
        // = 2 bytes long.
        std::size_t first = body.find("^|^");
        std::size_t second = first == std::string_view::npos ? first : body.find("^|^", first + 3);
        if (second == std::string_view::npos) return std::nullopt;
        item.destinations = body.substr(0, first);
        item.text = body.substr(first + 3, second - first - 3);
        items.push_back(std::move(item));
    }
    // The count in the first 4 bytes must account for the whole file.
    if (at != file.size()) return std::nullopt;
    return items;
}

void write_status_file(int first, int count, int status) {
    std::string file(4, '\0');
    for (int id = first; id < first + count; ++id) {
        std::string record(60, '\0');
        store_int32(record.data(), id);
        store_int16(record.data() + 4, static_cast<std::int16_t>(status));
        file += record;
    }
    write_file("/var/config/api_stat.st", file);
}

std::string recorded_record(int id, int first) {
    std::string file = read_file("/var/config/api_stat.st");
    // With first 5, id 7 is at 4 + 60 * 2 = 124.
    std::size_t at = 4 + 60 * static_cast<std::size_t>(id - first);
    return at + 60 <= file.size() ? file.substr(at, 60) : std::string();
}

std::optional<int> recorded_status(int id, int first) {
    std::string record = recorded_record(id, first);
    // The stored id is compared too, so a record out of its place is not taken for the wanted one.
    if (record.size() != 60 || load_int32(record.data()) != id) return std::nullopt;
    return load_int16(record.data() + 4);
}

}  // namespace hub

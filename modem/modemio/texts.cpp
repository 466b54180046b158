// The worker's pure text work: records, commands, conversions, answers and message headers.
#include "modem/modemio/modemio.h"

#include "common/byte_codec.h"
#include "common/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A character of the conversion table: its code page 437 byte and its ISO 8859-1 byte.
struct char_pair {
    unsigned char cp437;
    unsigned char latin1;
};
// Searched from either side, so the order doesn't matter, but a byte may appear only once per
// column or the two directions would no longer match. 0x15 is the only code page 437 byte here
// below 0x80, and convert_incoming_text has a special test for it.
constexpr char_pair conversion_table[] = {
    {0x9C, 0xA3}, {0x9D, 0xA5}, {0x8A, 0xE8}, {0x82, 0xE9}, {0x97, 0xF9}, {0x8D, 0xEC},
    {0x95, 0xF2}, {0x80, 0xC7}, {0x8F, 0xC5}, {0x86, 0xE5}, {0x92, 0xC6}, {0x91, 0xE6},
    {0xE1, 0xDF}, {0x90, 0xC9}, {0xAD, 0xA1}, {0x8E, 0xC4}, {0x99, 0xD6}, {0xA5, 0xD1},
    {0x9A, 0xDC}, {0x15, 0xA7}, {0xA8, 0xBF}, {0x84, 0xE4}, {0x94, 0xF6}, {0xA4, 0xF1},
    {0x81, 0xFC}, {0x85, 0xE0}, {0x83, 0xE2}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB},
    {0x8B, 0xEF}, {0x8C, 0xEE}, {0x93, 0xF4}, {0x96, 0xFB}, {0x98, 0xFF}, {0xA0, 0xE1},
    {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA},
};
static_assert(std::size(conversion_table) == 39);

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The blank-separated word at this position (0-based), or empty.
std::string word_at(std::string_view text, int position) {
    int index = 0;
    std::size_t i = 0;
    // A run of blanks counts as one separator, and leading blanks are skipped: position 2 of "cmd
    // set-sms-timer 30" is "30".
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        // Only trailing blanks were left, so there is no further word.
        if (start == i) break;
        if (index++ == position) return std::string(text.substr(start, i - start));
    }
    return {};
}

// atoi of a text, clamped to 32 bits.
int clamped_number(std::string_view text) {
    std::string copy(text);
    errno = 0;
    // strtoll needs a terminated string, hence the copy. It gives 0 for a text without a number
    // and saturates on overflow, so the clamp turns "99999999999" into 2147483647.
    long long value = std::strtoll(copy.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A field of a delimited record: no CR or LF, and no separator of the record or of the
// forwarder's list, which would split it.
std::string clean_field(std::string_view field) {
    std::string out(field);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    for (std::string_view separator : {std::string_view("^|^"), std::string_view("]|[")}) {
        for (std::size_t at = out.find(separator); at != std::string::npos; at = out.find(separator, at))
            out[at + 1] = ' ';
    }
    return out;
}

}  // namespace

smsg_record text_record(std::string_view text) {
    smsg_record record{};
    // At most 209 bytes are copied, so the record keeps at least one zero at its end.
    std::memcpy(record.data(), text.data(), std::min(text.size(), record.size() - 1));
    return record;
}

smsg_record received_record(std::string_view sender, std::string_view text) {
    smsg_record record{};
    std::memcpy(record.data(), "SMSG", 4);
    // The sender is cut to 49 bytes so that byte 53 stays zero and ends it.
    std::memcpy(record.data() + 4, sender.data(), std::min(sender.size(), smsg_sender_size - 1));
    // The text may fill its whole field and then has no terminating zero, so a reader must go by
    // the field size. A text of 160 characters loses its last 4.
    std::memcpy(record.data() + 4 + smsg_sender_size, text.data(), std::min(text.size(), smsg_text_size));
    return record;
}

bool acceptable_signal_command(std::string_view command) {
    auto starts_nocase = [&](std::string_view prefix) {
        if (command.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(command[i]);
            if (std::toupper(c) != prefix[i]) return false;
        }
        return true;
    };
    if (!starts_nocase("AT+CSQ")) return false;
    if (command.size() > job_path_max) return false;
    return std::none_of(command.begin(), command.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return c == ';' || b < 0x20 || b == 0x7F;
    });
}

modem_command parse_modem_command(std::string_view datagram) {
    std::string_view text = datagram.substr(0, std::min(datagram.find('\0'), datagram.size()));
    modem_command command;
    if (text.starts_with("cmd")) {
        if (contains(text, "reset_modem")) {
            command.what = modem_command::kind::reset;
            return command;
        }
        if (contains(text, "set-sms-timer")) {
            command.what = modem_command::kind::set_timer;
            command.number = clamped_number(word_at(text, 2));
            return command;
        }
        if (contains(text, "set-sms-status")) {
            command.what = modem_command::kind::set_status;
            command.text = word_at(text, 2);
            return command;
        }
        // The SMS server names the signal command "signal_strength_cmd"; "sigwatch_cmd" is
        // taken as well.
        if (contains(text, "sigwatch_cmd") || contains(text, "signal_strength_cmd")) {
            command.what = modem_command::kind::ignored;
            std::size_t at = 0;
            for (int word = 0; word < 2; ++word) {
                while (at < text.size() && text[at] == ' ') ++at;
                while (at < text.size() && text[at] != ' ') ++at;
            }
            std::string_view rest = text.substr(at);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
            if ((contains(rest, "AT") || contains(rest, "at")) && acceptable_signal_command(rest)) {
                command.what = modem_command::kind::signal_command;
                command.text = std::string(rest);
            }
            return command;
        }
    }
    if (text.empty()) return command;
    // Queued as it came, however long: a path that is not acceptable is dropped at the head.
    command.what = modem_command::kind::job;
    command.text = std::string(text);
    return command;
}

bool acceptable_job_path(std::string_view queued) {
    if (queued.size() > job_path_max) return false;
    if (queued.starts_with("api ")) queued.remove_prefix(4);
    if (!queued.starts_with(job_directory)) return false;
    std::string_view name = queued.substr(std::string_view(job_directory).size());
    if (name.empty() || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return c == '/' || b < 0x20 || b == 0x7F;
    });
}

int open_job_file(const std::string& path) {
    if (!acceptable_job_path(path) || path.starts_with("api ")) return -1;
    int fd = open_regular_file(path);
    if (fd < 0) return -1;
    struct stat status{};
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string convert_incoming_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char b = static_cast<unsigned char>(c);
        // Bytes below 0x80 pass unchanged, apart from 0x15, which has an entry in the table.
        if (b < 0x80 && b != 0x15) continue;
        // The blank is set first and stands unless the table has the byte: 0x82 becomes 0xE9,
        // while 0xE4 has no entry on this side and stays a blank.
        c = ' ';
        for (const char_pair& pair : conversion_table) {
            if (pair.cp437 == b) c = static_cast<char>(pair.latin1);
        }
    }
    return out;
}

std::string convert_outgoing_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 128) continue;
        // As in the other direction, a blank stands for a byte without an entry; 0xE9 becomes
        // 0x82. The length never changes, so a limit checked before the conversion still holds
        // after it.
        c = ' ';
        if (b < 160) continue;
        for (const char_pair& pair : conversion_table) {
            if (pair.latin1 == b) c = static_cast<char>(pair.cp437);
        }
    }
    return out;
}

std::string modem_safe_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char b = static_cast<unsigned char>(c);
        // In text entry 0x1A sends the message and 0x1B cancels it; both fall in the range blanked
        // here. CR and LF stay, so a text of several lines keeps its breaks.
        if ((b < 0x20 && c != '\r' && c != '\n') || b == 0x7F) c = ' ';
    }
    return out;
}

int checkresp(std::string_view answer) {
    // "OK" is tested first, so an answer holding both words counts as success. "ERROR" comes
    // before the scan for information answers, so an error report is never taken for one.
    if (contains(answer, "OK")) return 1;
    if (contains(answer, "ERROR")) return 2;
    for (std::size_t plus = answer.find('+'); plus != std::string_view::npos; plus = answer.find('+', plus + 1)) {
        std::size_t i = plus + 1;
        while (i < answer.size() && std::isalnum(static_cast<unsigned char>(answer[i]))) ++i;
        // The colon separates an answer from an echo: "+CSQ: 17,99" counts, while an echoed
        // "AT+CSQ" alone gives 0, as does an answer that has not fully arrived.
        if (i > plus + 1 && i < answer.size() && answer[i] == ':') return 1;
    }
    return 0;
}

std::optional<int> signal_level_after(std::string_view answer, std::string_view key) {
    std::size_t at = answer.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // The search starts at the key, so a key such as "CSQ:" finds its own colon. For "+CSQ: 17,99"
    // the scan starts at "17,99" and stops at the comma, giving 17.
    std::size_t colon = answer.find(": ", at);
    if (colon == std::string_view::npos) return std::nullopt;
    std::string rest(answer.substr(colon + 2));
    int level = 0;
    if (std::sscanf(rest.c_str(), "%d", &level) != 1) return std::nullopt;
    return level;
}

received_sms parse_received(std::string_view message, bool cmgr) {
    received_sms sms;
    std::string_view m = message.substr(0, std::min<std::size_t>(message.size(), 599));
    auto dropped = [&] {
        sms.result = received_sms::outcome::dropped;
        return sms;
    };
    std::size_t start = m.find(cmgr ? ',' : ' ');
    if (start == std::string_view::npos || start + 2 > m.size() || m[start + 1] != '"') return dropped();
    std::size_t p = start + 2;
    std::size_t q = m.find('"', p);
    if (q == std::string_view::npos) return dropped();
    sms.sender = std::string(m.substr(p, std::min<std::size_t>(q - p, smsg_sender_size - 1)));
    // The alpha field between the sender and the time stamp: empty or quoted.
    std::size_t at = q + 1;
    if (at >= m.size() || m[at] != ',') return dropped();
    ++at;
    if (at < m.size() && m[at] == '"') {
        std::size_t close = m.find('"', at + 1);
        if (close == std::string_view::npos) return dropped();
        at = close + 1;
    }
    if (at >= m.size() || m[at] != ',') return dropped();
    ++at;
    if (at >= m.size() || m[at] != '"') return dropped();
    std::size_t comma = m.find(',', at + 1);
    if (comma == std::string_view::npos) return dropped();
    // Date and time are kept as short as the sender, so a garbled stamp cannot outgrow a record.
    sms.date = std::string(m.substr(at + 1, std::min<std::size_t>(comma - at - 1, smsg_sender_size - 1)));
    std::size_t close = m.find('"', comma + 1);
    if (close == std::string_view::npos) return dropped();
    std::string_view time = m.substr(comma + 1, close - comma - 1);
    std::size_t zone = time.find('+');
    if (zone == std::string_view::npos) zone = time.find('-');
    sms.time = std::string(time.substr(0, std::min<std::size_t>(zone, smsg_sender_size - 1)));
    // The text: the line after the header. A header without it (or with an empty one) is
    // dropped.
    std::size_t first = m.find("\r\n");
    if (first == std::string_view::npos || close > first) return dropped();
    std::string_view text = m.substr(first + 2);
    text = text.substr(0, text.find("\r\n"));
    if (text.empty()) return dropped();
    sms.text = std::string(text);
    // The numeric fields, then the service centre between the next two quotes. Without it the
    // message is kept, and the caller restarts the modem that lost its header setting.
    sms.result = received_sms::outcome::ok;
    std::size_t sca_open = m.find('"', close + 1);
    if (sca_open == std::string_view::npos || sca_open > first) {
        sms.result = received_sms::outcome::no_service_centre;
        return sms;
    }
    std::size_t sca_close = m.find('"', sca_open + 1);
    if (sca_close == std::string_view::npos || sca_close > first || sca_close == sca_open + 1)
        sms.result = received_sms::outcome::no_service_centre;
    else if (m.find(',', sca_close + 1) > first)
        return dropped();
    return sms;
}

std::vector<std::string> split_cmt_messages(std::string_view data) {
    std::vector<std::string> messages;
    std::vector<int> stored;
    take_notices(data, messages, stored);
    return messages;
}

void clean_received(received_sms& sms) {
    for (std::string* field : {&sms.sender, &sms.date, &sms.time, &sms.text}) *field = clean_field(*field);
}

std::string take_notices(std::string_view answer, std::vector<std::string>& messages, std::vector<int>& stored,
                         std::string* unfinished) {
    // Line by line: a "+CMT:" line is a notice together with the line after it (its text), a
    // "+CMTI:" line a notice alone; the line after a "+CMGR:" or "+CMGL:" header is a stored
    // message's text and stays in the answer, whatever it holds.
    std::string rest;
    std::size_t at = 0;
    auto line_end = [&](std::size_t from) { return answer.find("\r\n", from); };
    while (at < answer.size()) {
        std::string_view line = answer.substr(at);
        std::size_t end = line_end(at);
        bool cmt = line.starts_with("+CMT:");
        bool cmti = line.starts_with("+CMTI:");
        if (cmt || cmti) {
            if (cmt && end != std::string_view::npos) end = line_end(end + 2);
            if (rest.ends_with("\r\n")) rest.resize(rest.size() - 2);
            if (end == std::string_view::npos) {
                // The notice's end has not come yet.
                if (unfinished != nullptr) *unfinished = std::string(line);
                else if (cmt) messages.emplace_back(line);
                return rest;
            }
            std::string_view notice = answer.substr(at, end + 2 - at);
            if (cmt) {
                messages.emplace_back(notice);
            } else {
                std::size_t comma = notice.find(',');
                if (comma != std::string_view::npos) stored.push_back(clamped_number(notice.substr(comma + 1, 12)));
            }
            at = end + 2;
            continue;
        }
        if ((line.starts_with("+CMGR:") || line.starts_with("+CMGL:")) && end != std::string_view::npos)
            end = line_end(end + 2);
        std::size_t next = end == std::string_view::npos ? answer.size() : end + 2;
        rest.append(answer.substr(at, next - at));
        at = next;
    }
    return rest;
}

bool blank_answer(std::string_view answer) {
    return answer.find_first_not_of(" \r\n") == std::string_view::npos;
}

bool ends_with_final_result(std::string_view data) {
    if (!data.ends_with("\r\n")) return false;
    data.remove_suffix(2);
    std::size_t line = data.rfind("\r\n");
    std::string_view last = line == std::string_view::npos ? data : data.substr(line + 2);
    if (last == "OK" || last == "ERROR") return true;
    if (!last.starts_with("+CMS ERROR: ") || last.size() == 12) return false;
    return std::all_of(last.begin() + 12, last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string inbox_record_text(const received_sms& sms, std::size_t limit) {
    std::string head = clean_field(sms.sender) + "^|^" + clean_field(sms.date) + "^|^" + clean_field(sms.time) + "^|^";
    std::string text = clean_field(sms.text);
    std::size_t room = limit > head.size() + 3 ? limit - head.size() - 3 : 0;
    if (text.size() > room) text.resize(room);
    return head + text + "^|^";
}

std::vector<int> cmgl_indexes(std::string_view listing) {
    std::vector<int> indexes;
    for (std::size_t at = listing.find("+CMGL:"); at != std::string_view::npos; at = listing.find("+CMGL:", at + 6)) {
        std::size_t colon = listing.find(": ", at);
        std::size_t comma = listing.find(',', at);
        // An entry without a number between colon and comma is skipped, not fatal. The test also
        // keeps the length below from wrapping, since the character after the colon is a blank and
        // the comma can come no earlier than colon + 2.
        if (colon == std::string_view::npos || comma == std::string_view::npos || comma < colon) continue;
        indexes.push_back(clamped_number(listing.substr(colon + 2, comma - colon - 2)));
    }
    return indexes;
}

std::string message_stamp(const received_sms& sms) {
    if (sms.result == received_sms::outcome::dropped) return {};
    return sms.sender + '\n' + sms.date + '\n' + sms.time + '\n' + sms.text;
}

std::string cmgl_stamp(std::string_view listing, int index) {
    for (std::size_t at = listing.find("+CMGL:"); at != std::string_view::npos; at = listing.find("+CMGL:", at + 6)) {
        std::size_t colon = listing.find(": ", at);
        std::size_t comma = listing.find(',', at);
        if (colon == std::string_view::npos || comma == std::string_view::npos || comma < colon) continue;
        if (clamped_number(listing.substr(colon + 2, comma - colon - 2)) != index) continue;
        // The entry's fields after the index, and its text line, read as a "+CMGR:" answer.
        std::string_view entry = listing.substr(comma + 1);
        std::size_t header_end = entry.find("\r\n");
        std::size_t text_end = header_end == std::string_view::npos ? header_end : entry.find("\r\n", header_end + 2);
        // An entry cut off by the end of the listing shows no stamp.
        if (text_end == std::string_view::npos) return {};
        entry = entry.substr(0, text_end);
        return message_stamp(parse_received("+CMGR: " + std::string(entry) + "\r\n", true));
    }
    return {};
}

std::string trimmed_inbox(std::string_view inbox, long long budget) {
    std::size_t at = 0;
    long long total = 0;
    // Walks from the newest record at the front and keeps whole records only. With a budget of 100
    // and records of 40 bytes, two are kept, because a third would bring the total to 120.
    while (at + 4 <= inbox.size()) {
        std::int32_t length = load_int32(inbox.data() + at);
        // A length that is zero, negative or longer than the remaining bytes means the record
        // borders are lost, so the walk ends and all from there on is dropped. The loop condition
        // ensures that the subtraction can't wrap.
        if (length <= 0 || static_cast<std::size_t>(length) > inbox.size() - at - 4) break;
        long long size = 4LL + length;
        if (total + size >= budget) break;
        total += size;
        at += static_cast<std::size_t>(size);
    }
    return std::string(inbox.substr(0, at));
}

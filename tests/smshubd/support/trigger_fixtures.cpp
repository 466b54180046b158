/*
 * Builds the byte layouts of stored trigger records and received messages for tests.
 */
#include "tests/smshubd/support/trigger_fixtures.h"

namespace hub {

std::string store_record(std::initializer_list<std::string_view> fields) {
    std::string body = "^|^";
    for (std::string_view field : fields) {
        body += field;
        body += "^|^";
    }
    // The count includes the leading separator but not its own digits: {"a", "b"} gives
    // "11^|^a^|^b^|^".
    return std::to_string(body.size()) + body;
}

std::string store_of(std::initializer_list<std::string> records) {
    std::string content;
    for (const std::string& record : records) content += record;
    return content;
}

std::string worker_record(std::string_view sender, std::string_view text) {
    std::string record = "SMSG";
    record += sender;
    // Padding to 4 + 50 bytes puts the text at offset 54.
    record.resize(54, '\0');
    record += text;
    record.resize(210, '\0');
    return record;
}

}  // namespace hub

#include "smshubd/reply.h"

#include "smshubd/request_fields.h"

namespace {

std::string result;

}  // namespace

void set_result_buffer(std::string_view text) { result.assign(text.substr(0, 255)); }

const std::string& result_buffer() { return result; }

void write_contact_record(std::FILE* out, std::string_view name, std::string_view number,
                          std::string_view description) {
    std::string record;
    for (std::string_view field : {name, number, description}) {
        record += field_separator;
        record += field;
    }
    record += field_separator;
    std::fprintf(out, "%zu", name.size() + number.size() + description.size() + 12);
    std::fwrite(record.data(), 1, record.size(), out);
}

void write_closing_record(std::FILE* out, int total) {
    std::string closing = std::string(field_separator) + "MAX_ELEMENTS=" + std::to_string(total);
    std::fprintf(out, "%zu%s", closing.size(), closing.c_str());
}

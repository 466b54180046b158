#include "smshubd/msgstore/outbox_record.h"

#include "common/byte_codec.h"

namespace {

// Reads fields from the front of a byte range; any read past the end fails the whole record.
class field_reader {
public:
    explicit field_reader(std::string_view bytes) : rest_(bytes) {}

    bool int32(std::int32_t& value) {
        if (rest_.size() < sizeof value) return false;
        value = load_int32(rest_.data());
        rest_.remove_prefix(sizeof value);
        return true;
    }

    // A length field and that many bytes; the length at most max.
    bool counted(std::string& out, std::size_t max) {
        std::int32_t length;
        if (!int32(length) || length < 0 || static_cast<std::size_t>(length) > max ||
            static_cast<std::size_t>(length) > rest_.size()) {
            return false;
        }
        out.assign(rest_.substr(0, static_cast<std::size_t>(length)));
        rest_.remove_prefix(static_cast<std::size_t>(length));
        return true;
    }

    bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

}  // namespace

std::optional<outbox_record> parse_outbox_record(std::string_view bytes) {
    field_reader in(bytes);
    outbox_record record;
    if (!in.counted(record.recipients, bytes.size()) || !in.int32(record.slave) || !in.int32(record.api_id) ||
        !in.counted(record.text, outbox_text_max) || !in.counted(record.user, outbox_user_max) || !in.at_end()) {
        return std::nullopt;
    }
    return record;
}

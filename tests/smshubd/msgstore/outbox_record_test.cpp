// Reading the outbox record files the SMS server hands over.
#include "smshubd/msgstore/outbox_record.h"
#include "tests/smshubd/msgstore/support/msgstore_support.h"

#include "common/byte_codec.h"

#include <gtest/gtest.h>

namespace {

using store_test::encode_record;

// The first record is put together by hand, so the byte layout is pinned independently of
// encode_record; the second goes through encode_record and so ties that helper to the same parser.
TEST(OutboxRecord, ReadsTheServersLayout) {
    // Two typed numbers from the administrator: recipients length 8, slave 0, API id 0, text
    // length 2, user length 5.
    std::string bytes;
    append_int32(bytes, 8);
    bytes += ",123,456";
    for (std::int32_t v : {0, 0, 2}) append_int32(bytes, v);
    bytes += "hi";
    append_int32(bytes, 5);
    bytes += "admin";

    std::optional<outbox_record> record = parse_outbox_record(bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recipients, ",123,456");
    EXPECT_EQ(record->slave, 0);
    EXPECT_EQ(record->api_id, 0);
    EXPECT_EQ(record->text, "hi");
    EXPECT_EQ(record->user, "admin");

    // 160 bytes of text and 50 of user are the longest that still parse; the next test has 161 and
    // 51 refused. Slave and API id differ and are not zero, so swapping the two fields would show.
    outbox_record api{",9", 3, 41, std::string(160, 't'), std::string(50, 'u')};
    record = parse_outbox_record(encode_record(api));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->slave, 3);
    EXPECT_EQ(record->api_id, 41);
    EXPECT_EQ(record->text.size(), 160u);
    EXPECT_EQ(record->user.size(), 50u);
}

TEST(OutboxRecord, RefusesAnythingButExactlyOneRecord) {
    const std::string good = encode_record({",1", 0, 0, "hi", "ann"});
    auto with_int32_at = [&](std::size_t at, std::int32_t value) {
        std::string bytes = good;
        store_int32(bytes.data() + at, value);
        return bytes;
    };
    const std::pair<const char*, std::string> rows[] = {
        {"empty", ""},
        {"cut inside the recipients length", good.substr(0, 3)},
        {"cut inside the user", good.substr(0, good.size() - 1)},
        {"a byte after the user", good + "x"},
        {"negative recipients length", with_int32_at(0, -1)},
        {"recipients length past the end", with_int32_at(0, 1000)},
        {"negative text length", with_int32_at(14, -2)},
        {"text over 160", encode_record({",1", 0, 0, std::string(161, 't'), "ann"})},
        {"user over 50", encode_record({",1", 0, 0, "hi", std::string(51, 'u')})},
        {"text", "hello world, this is not a record\n"},
    };
    for (const auto& [name, bytes] : rows) EXPECT_FALSE(parse_outbox_record(bytes)) << name;
}

}  // namespace

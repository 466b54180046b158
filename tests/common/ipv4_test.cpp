/*
 * Checks the IPv4 text helpers against tables of input and expected result, printing the input
 * beside a mismatch. Well-formed values stand next to malformed ones in the tables, so both the
 * result and the refusal are pinned. Further cases combine an address with a mask and turn text
 * into a number and back.
 */
#include "common/ipv4.h"

#include <gtest/gtest.h>

namespace {

// The edges lie in the first and last octet: a first octet of 223 passes and 224 fails, a last
// octet of 254 passes and 255 fails, while 255 is fine in between.
TEST(Ipv4Test, ValidHostIp) {
    const std::pair<const char*, int> rows[] = {
        {"0.1.2.3", 1},     {"10.0.0.1", 1},    {"223.255.255.254", 1}, {"10.0.0.255", 0},
        {"224.0.0.1", 0},   {"10.0.0.1x", 0},   {"10.0.0", 0},          {"10.0.0.1.", 0},
        {"256.0.0.1", 0},   {"10..0.1", 0},     {"", 0},                {"-1.0.0.1", 0},
        {" 10.0.0.1", 0},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(valid_host_ip(text), expected) << text;
}

TEST(Ipv4Test, NetmaskToPrefix) {
    const std::pair<const char*, int> rows[] = {
        {"255.255.255.0", 24},  {"255.255.255.255", 32}, {"128.0.0.0", 1},   {"255.255.254.0", 23},
        {"255.0.255.0", 0},     {"0.0.0.0", 0},          {"127.0.0.0", 0},   {"255.255.255.1", 0},
        {"255.255.255", 0},     {"255.255.255.0 ", 0},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(netmask_to_prefix(text), expected) << text;
}

// Numbers outside 0 to 32 are clamped, so -3 acts as 0 and 40 as 32.
TEST(Ipv4Test, PrefixToNetmask) {
    const std::pair<const char*, const char*> rows[] = {
        {"0", "0.0.0.0"},           {"-3", "0.0.0.0"},          {"1", "128.0.0.0"},
        {"24", "255.255.255.0"},    {"31", "255.255.255.254"},  {"32", "255.255.255.255"},
        {"40", "255.255.255.255"},  {"x", "0.0.0.0"},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(prefix_to_netmask(text), expected) << text;
}

TEST(Ipv4Test, NetworkArithmetic) {
    EXPECT_EQ(network_address("192.168.1.77", "255.255.255.0"), "192.168.1.0");
    // The mask need not be contiguous: octets 1 and 3 meet a 0 and vanish, 10 and 2 meet 255 and
    // stay.
    EXPECT_EQ(network_address("10.1.2.3", "255.0.255.0"), "10.0.2.0");
    EXPECT_EQ(has_host_bits("192.168.1.0", "255.255.255.0"), 0);
    EXPECT_EQ(has_host_bits("192.168.1.5", "255.255.255.0"), 1);
    EXPECT_EQ(mask_bit_count("255.0.255.0"), 16);
    EXPECT_EQ(mask_bit_count("255.255.255.255"), 32);
    // A text inet_aton cannot read counts as 0.0.0.0.
    EXPECT_EQ(mask_bit_count("junk"), 0);
    EXPECT_EQ(network_address("10.1.2.3", "junk"), "0.0.0.0");
    EXPECT_EQ(has_host_bits("junk", "255.255.255.0"), 0);
}

}  // namespace

TEST(Ipv4Test, AddressValueAndTextRoundTrip) {
    EXPECT_EQ(address_value("192.168.1.10"), 0xC0A8010Au);
    EXPECT_EQ(address_value("0.0.0.0"), 0u);
    EXPECT_EQ(address_value("255.255.255.255"), 0xFFFFFFFFu);
    // Stricter than inet_aton, which would take the three-part form "1.2.3".
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "1.2.3.4 ", "a.b.c.d"}) EXPECT_FALSE(address_value(bad)) << bad;
    EXPECT_EQ(address_text(0xC0A8010Au), "192.168.1.10");
    EXPECT_EQ(address_text(0xFFFFFFFFu), "255.255.255.255");
}

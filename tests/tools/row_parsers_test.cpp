/*
 * Checks how the tools read the rows of their configuration files and translate names. The parsers
 * work on text passed in directly, and the network lookup reads two small files from a scratch
 * directory, so no tool is started. The parsers differ in strictness: an alias row needs its
 * closing newline, while a route row is accepted without one.
 */
#include "tools/lib/network_objects.h"
#include "tools/lib/row_parsers.h"
#include "tools/lib/zone_map.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// Each incomplete row is skipped by itself: the sixth line is still found after three bad rows and
// a blank one. The final row has all four fields but no newline, so it does not count.
TEST(AliasRows, OnlyCompleteRowsEndedByANewlineCount) {
    std::string text =
        "eth1:1:10.1.1.1:255.255.255.0\n"   // complete
        "eth1:2:10.1.2.1\n"                 // three fields
        "eth1::10.1.3.1:255.0.0.0\n"        // empty alias number
        "eth1:3:10.1.4.1:\n"                // empty mask
        "\n"
        "eth2:4:10.1.5.1:255.255.0.0\n"     // complete
        "eth2:5:10.1.6.1:255.255.255.252";  // no newline at the end
    std::vector<alias_row> rows = parse_alias_rows(text);
    // Must stop the test on failure, since the lines below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].interface, "eth1");
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[0].address, "10.1.1.1");
    EXPECT_EQ(rows[0].mask, "255.255.255.0");
    EXPECT_EQ(rows[1].address, "10.1.5.1");
    EXPECT_EQ(rows[1].mask, "255.255.0.0");
    EXPECT_TRUE(parse_alias_rows("").empty());
}

TEST(RouteRows, TypeNameAndGatewayOfEachRow) {
    struct row_case {
        const char* line;
        bool found;
        const char* type;
        const char* name;
        const char* gateway;
    };
    // Runs of blanks and tabs separate the words, and anything after the third word is ignored. A
    // commented row, a row without a gateway and an empty line give no result.
    const row_case cases[] = {
        {"static OfficeNet 192.168.1.254\n", true, "static", "OfficeNet", "192.168.1.254"},
        {"static  OfficeNet\t192.168.1.254 extra", true, "static", "OfficeNet", "192.168.1.254"},
        {"dynamic Other 10.0.0.1", true, "dynamic", "Other", "10.0.0.1"},
        {"#static OfficeNet 192.168.1.254", false, "", "", ""},
        {"static OfficeNet", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const row_case& c : cases) {
        std::optional<route_row> row = parse_route_row(c.line);
        ASSERT_EQ(row.has_value(), c.found) << c.line;
        // Cases that expect no row have nothing further to compare.
        if (!row) continue;
        EXPECT_EQ(row->type, c.type) << c.line;
        EXPECT_EQ(row->name, c.name) << c.line;
        EXPECT_EQ(row->gateway, c.gateway) << c.line;
    }
}

// The first word is dropped without regard to its value and the rest of the first line is kept
// whole, so slave enable extra gives enable extra. A role alone or an empty text gives an empty
// state, and a second line is not read.
TEST(LoadBalancerLine, StateIsTheRestOfTheLineAfterTheRole) {
    const std::pair<const char*, const char*> cases[] = {
        {"master enable\n", "enable"}, {"master disable", "disable"}, {"slave enable extra\n", "enable extra"},
        {"master", ""},                {"", ""},                      {"master enable\nslave disable\n", "enable"},
    };
    for (const auto& [line, state] : cases) EXPECT_EQ(load_balancer_state(line), state) << line;
}

// One function serves both directions. The match is case sensitive, so lan finds nothing, and an
// unknown name such as br0 gives an empty text.
TEST(ZoneMap, InterfacesAndZonesMapBothWays) {
    const std::pair<const char*, const char*> cases[] = {
        {"eth1", "LAN"}, {"LAN", "eth1"}, {"eth0", "WAN1"}, {"WAN1", "eth0"}, {"eth2", "WAN2"},
        {"WAN2", "eth2"}, {"ra0", "WLAN"}, {"WLAN", "ra0"}, {"br0", ""},     {"lan", ""},
    };
    for (const auto& [name, mapped] : cases) EXPECT_EQ(interface_zone_map(name), mapped) << name;
}

TEST(NetworkLookup, LiveCopyIsSearchedAloneWhenItExists) {
    scratch_dir dir;
    // The commented LAN row and the Short row without a mask must both be passed over.
    std::string live = dir.write("live", "#LAN 1.1.1.1 255.0.0.0\nShort 10.0.0.1\nLAN 192.168.1.0 255.255.255.0\n");
    std::string config = dir.write("config", "LAN 10.0.0.0 255.0.0.0\nOnlyHere 172.16.0.0 255.240.0.0\n");

    network_record found;
    // The result is 1 when the name is found, 0 when a file was read but lacks a usable row, and
    // -1 when neither file exists.
    ASSERT_EQ(lookup_network_in(live, config, "LAN", found), 1);
    EXPECT_EQ(found.address, "192.168.1.0");
    EXPECT_EQ(found.mask, "255.255.255.0");
    // The configuration has this name, but it is not consulted while the live copy exists, even
    // though the search there fails.
    EXPECT_EQ(lookup_network_in(live, config, "OnlyHere", found), 0);
    EXPECT_EQ(lookup_network_in(live, config, "Short", found), 0);

    // Without a live copy the search falls back to the configuration.
    ASSERT_EQ(lookup_network_in(dir.path("missing"), config, "OnlyHere", found), 1);
    EXPECT_EQ(found.address, "172.16.0.0");
    EXPECT_EQ(lookup_network_in(dir.path("missing"), dir.path("none"), "LAN", found), -1);
}

}  // namespace

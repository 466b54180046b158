// The interface files: zone names, row readers and writers, WAN status rows and the overlap
// test of a new interface address.
#include "startScripts/interface_status.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using file_text::read_file;
using file_text::write_file;

// One function maps device to zone and zone to device. Names are matched whole and with case, and
// an unknown one gives an empty string, not a null pointer, which EXPECT_STREQ would tell apart.
TEST(InterfaceStatus, ZoneNamesMapBothWaysAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"eth1", "WAN1"}, {"eth0", "LAN"}, {"eth2", "WAN2"}, {"ra0", "WLAN"}, {"WAN1", "eth1"}, {"LAN", "eth0"},
        {"WAN2", "eth2"}, {"WLAN", "ra0"}, {"br0", ""}, {"lan", ""}, {"eth", ""}, {"", ""}};
    for (const auto& [name, expected] : cases) EXPECT_STREQ(interface_zone_name(name), expected) << name;
}

TEST(InterfaceStatus, WanStatusKeepsTheFormerCurrentRowAsPrevious) {
    const std::string path = iface_files::wan1_status;
    // A missing file gets both rows with the new values.
    EXPECT_EQ(update_wan_status(path, "eth1", "10.1.0.2", "255.255.255.0", "10.1.0.1"), 0);
    EXPECT_EQ(read_file(path), "PREV eth1 10.1.0.2 255.255.255.0 10.1.0.1\nCURR eth1 10.1.0.2 255.255.255.0 10.1.0.1\n");
    EXPECT_EQ(update_wan_status(path, "eth1", "10.1.9.2", "255.255.0.0", "0.0.0.0"), 0);
    EXPECT_EQ(read_file(path), "PREV eth1 10.1.0.2 255.255.255.0 10.1.0.1\nCURR eth1 10.1.9.2 255.255.0.0 0.0.0.0\n");

    std::string device, address, mask, gateway;
    EXPECT_EQ(read_status_row(path, "CURR", device, address, mask, gateway), 0);
    EXPECT_EQ(device + " " + address + " " + mask + " " + gateway, "eth1 10.1.9.2 255.255.0.0 0.0.0.0");
    std::string field;
    EXPECT_EQ(interface_field(path, "PREV", 'g', field), 0);
    EXPECT_EQ(field, "10.1.0.1");
    EXPECT_EQ(interface_field(path, "CURR", 'x', field), -1);
    EXPECT_EQ(read_status_row(path, "NEXT", device, address, mask, gateway), -1);

    // A value that would break the row changes nothing.
    EXPECT_EQ(update_wan_status(path, "eth1", "10.1.9.3 x", "255.255.0.0", "0.0.0.0"), -1);
    EXPECT_EQ(update_wan_status(path, "eth1", "10.1.9.3", "255.255.0.0", ""), -1);
    EXPECT_EQ(read_file(path), "PREV eth1 10.1.0.2 255.255.255.0 10.1.0.1\nCURR eth1 10.1.9.2 255.255.0.0 0.0.0.0\n");

    // An empty file or one of several CURR rows still ends as one PREV and one CURR row; a
    // gateway that is no address is written as none.
    for (const char* before : {"", "CURR eth1 1.1.1.1 255.0.0.0 1.1.1.9\nCURR eth1 2.2.2.2 255.0.0.0 2.2.2.9\n"}) {
        write_file(path, before);
        EXPECT_EQ(update_wan_status(path, "eth1", "10.1.9.4", "255.255.0.0", "gw;reboot"), 0);
        EXPECT_EQ(read_file(path), std::string(*before ? "PREV eth1 2.2.2.2 255.0.0.0 2.2.2.9\n" : "PREV eth1 10.1.9.4 255.255.0.0 0.0.0.0\n") +
                                       "CURR eth1 10.1.9.4 255.255.0.0 0.0.0.0\n");
    }
}

// A row needs device, address and mask. The eth1 row has no mask and is therefore not found, yet a
// rewrite of another row must keep it and the comment line as they are.
TEST(InterfaceStatus, InterfaceRowsAreReadAndRewrittenByDevice) {
    const std::string path = iface_files::interface_table;
    write_file(path, "# device address mask\neth0 192.168.1.1 255.255.255.0\neth1 10.1.0.2\neth2 10.2.0.2 255.255.255.0\n");
    std::string address, mask;
    EXPECT_EQ(find_interface_row(path, "eth2", address, mask), 0);
    EXPECT_EQ(address + " " + mask, "10.2.0.2 255.255.255.0");
    EXPECT_EQ(find_interface_row(path, "eth1", address, mask), -1);

    EXPECT_EQ(update_interface_row(path, "eth0", "192.168.7.1", "255.255.0.0"), 0);
    EXPECT_EQ(read_file(path),
              "# device address mask\neth0 192.168.7.1 255.255.0.0\neth1 10.1.0.2\neth2 10.2.0.2 255.255.255.0\n");
    // The line break would smuggle a second row, "eth9", into the table.
    EXPECT_EQ(update_interface_row(path, "eth0", "192.168.7.1\neth9", "255.255.0.0"), -1);
    EXPECT_EQ(update_interface_row("/var/config/none", "eth0", "192.168.7.1", "255.255.0.0"), -1);
    // Unlike the WAN status update, this one does not create a missing file.
    EXPECT_FALSE(file_text::exists("/var/config/none"));

    std::optional<std::vector<interface_row>> rows = read_interface_rows(path);
    ASSERT_TRUE(rows);
    // Of the four lines just eth0 and eth2 are complete rows, which makes eth2 the second.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1].device, "eth2");
    EXPECT_FALSE(read_interface_rows("/var/config/none"));
}

// A new address collides when its network and mask equal those of an object in the table, or when
// it is the other WAN's own address. Objects of the zone being changed do not count.
TEST(InterfaceStatus, NewAddressCollidesOnlyWithObjectsOfOtherZones) {
    model_record two_wans{};
    two_wans.wan_ports = 2;
    model_record one_wan{};
    one_wan.wan_ports = 1;
    // The blank line and the row with a name alone must be passed over without stopping the
    // search.
    write_file(iface_files::live_networks,
               "LANInterface 192.168.1.1 255.255.255.255\n"
               "LAN 192.168.1.0 255.255.255.0\n"
               "WAN2Interface 10.2.0.2 255.255.255.255\n"
               "WAN2 10.2.0.0 255.255.255.0\n"
               "Office 172.16.0.0 255.255.0.0\n"
               "\n"
               "Lonely\n");
    struct overlap_case {
        const char* name;
        const model_record* model;
        const char* zone;
        const char* address;
        const char* mask;
        const char* wan2_pppoe;  // pppoe_status of WAN2
        int expected;
    };
    const overlap_case cases[] = {
        {"the zone's own network", &two_wans, "LAN", "192.168.1.7", "255.255.255.0", "disable", 0},
        {"the LAN network from WAN1", &two_wans, "WAN1", "192.168.1.9", "255.255.255.0", "disable", 1},
        {"a network object", &two_wans, "WLAN", "172.16.4.4", "255.255.0.0", "disable", 1},
        {"same network, other mask", &two_wans, "WLAN", "172.16.4.4", "255.255.255.0", "disable", 0},
        {"the other WAN's network", &two_wans, "WAN1", "10.2.0.9", "255.255.255.0", "disable", 0},
        {"the other WAN's address", &two_wans, "WAN1", "10.2.0.2", "255.255.255.0", "disable", 1},
        {"the other WAN's address, WAN2 by PPPoE", &two_wans, "WAN1", "10.2.0.2", "255.255.255.0", "enable", 0},
        {"WAN2 objects on a one-WAN model", &one_wan, "WAN1", "10.2.0.2", "255.255.255.0", "disable", 0},
    };
    for (const overlap_case& c : cases) {
        // Rewritten for each case, so that no setting carries over from the one before.
        write_file(iface_files::wan2_pppoe, std::string("pppoe_status=") + c.wan2_pppoe + "\n");
        EXPECT_EQ(subnet_overlaps_interface(*c.model, c.zone, c.address, c.mask), c.expected) << c.name;
    }
    // WAN2 by DHCP counts as PPPoE does.
    write_file(iface_files::wan2_pppoe, "pppoe_status=disable\n");
    // PPPoE is off at this point, so the DHCP setting alone turns the earlier result of 1 for this
    // address into 0.
    write_file(iface_files::dhcp_client, "WAN2=enable\n");
    EXPECT_EQ(subnet_overlaps_interface(two_wans, "WAN1", "10.2.0.2", "255.255.255.0"), 0);
    std::remove(iface_files::live_networks);
    // The same address collided with the LAN network above; without the table there is nothing to
    // collide with.
    EXPECT_EQ(subnet_overlaps_interface(two_wans, "WAN1", "192.168.1.9", "255.255.255.0"), 0);
}

}  // namespace

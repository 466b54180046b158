/*
 * Checks how the model number is derived from a PCI listing and how the network files under
 * /var/config are adapted to it. The first test calls the detection directly with prepared
 * listings and compares each file it rewrites; the second runs the installed program and checks
 * its exit status and its effect. Both work on the real paths, so leftovers have to be removed
 * before a check that depends on them.
 */
#include "tools/cfgrestore/cfgrestore.h"

#include "tests/tools/support/tools_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(CfgRestore, ModelDetectionFromThePciListing) {
    struct model_case {
        const char* pci;
        const char* number;
        const char* lan;  // LAN of the interface mapping; empty without WLAN
    };
    // Two signs combine here: an Ethernet controller line turns 472-N1-GK into 476-N2-JZ, and
    // network controller 1814:0302 turns the final JZ into JV.
    const model_case cases[] = {
        {"Bus 0: Bridge\n", "472-N1-GK-JZ", ""},
        {"Bus 0: Ethernet controller: RealChip\n", "476-N2-JZ-JZ", ""},
        {"Bus 0: Network controller: 1814:0302\n", "472-N1-GK-JV", "br0"},
        {"Bus 0: Ethernet controller: RealChip\nBus 1: Network controller: 1814:0302\n", "476-N2-JZ-JV", "eth1"},
    };
    for (const model_case& c : cases) {
        SCOPED_TRACE(c.number);
        // A mapping left by the previous case would otherwise show up in this one's comparison.
        fs::remove_all("/var/config/interface_mapping");
        // With its own subnet the WLAN leaves the LAN on eth1; bridged, the LAN is br0.
        const std::string old_lan = std::string(c.lan) == "br0" ? "eth1" : "br0";
        // The files start with the LAN name that is not expected, so masq and if-aliases pass only
        // if they were rewritten. For br0 old_lan is eth1 and the wifi-ind-subnet line is left
        // out; for eth1 old_lan is br0 and the line is present.
        put_file("/var/config/wifi_ap_config", std::string("wifi-ipaddr=192.168.5.1\nwifi-subnet=255.255.255.0\n") +
                                                   (old_lan == "br0" ? "wifi-ind-subnet=enable\n" : ""));
        put_file("/var/config/interface", "eth0 10.0.0.1 255.0.0.0\n");
        put_file("/var/config/networks", "LAN 10.0.0.0 255.0.0.0\nA 1.0.0.0 255.0.0.0\nB 2.0.0.0 255.0.0.0\nC 3.0.0.0 255.0.0.0\n");
        put_file("/var/config/masq", old_lan + " WAN1 enable\n");
        put_file("/var/config/if-aliases", old_lan + ":0:10.1.1.1:255.255.255.0\n");
        put_file("/tmp/pci", c.pci);

        EXPECT_EQ(cfgrestore_detect_model("/tmp/pci"), c.number);
        EXPECT_EQ(file_content("/var/config/model-number"), std::string(c.number) + "\n");
        if (*c.lan == '\0') {
            EXPECT_EQ(file_content("/var/config/interface_mapping"), "");
            continue;
        }
        EXPECT_EQ(file_content("/var/config/interface_mapping"), "LAN=" + std::string(c.lan) + "\nWLAN=ra0\n");
        EXPECT_EQ(file_content("/var/config/interface"), "eth0 10.0.0.1 255.0.0.0\nra0 192.168.5.1 255.255.255.0\n");
        EXPECT_EQ(file_content("/var/config/networks"),
                  "LAN 10.0.0.0 255.0.0.0\nA 1.0.0.0 255.0.0.0\nB 2.0.0.0 255.0.0.0\nWLAN 192.168.5.0 255.255.255.0\n"
                  "WLANInterface 192.168.5.1 255.255.255.255\nC 3.0.0.0 255.0.0.0\n");
        EXPECT_EQ(file_content("/var/config/masq"), std::string(c.lan) + " WAN1 enable\n");
        EXPECT_EQ(file_content("/var/config/if-aliases"), std::string(c.lan) + ":0:10.1.1.1:255.255.255.0\n");
    }
}

TEST(CfgRestore, CommandLineDetectsTheModelAndRefusesMoreThanTwoArguments) {
    // The sandbox lists no PCI devices: the one-WAN model without WLAN.
    EXPECT_EQ(run_command({"/bin/cfgrestore", "-am"}), 0);
    EXPECT_EQ(file_content("/var/config/model-number"), "472-N1-GK-JZ\n");
    EXPECT_EQ(standin_calls("redboot_config").size(), 1u);

    // Removed so that the last check proves the refused call wrote no model number.
    fs::remove("/var/config/model-number");
    EXPECT_EQ(run_command({"/bin/cfgrestore", "-am", "upload", "extra"}), 255);
    EXPECT_FALSE(fs::exists("/var/config/model-number"));
}

}  // namespace

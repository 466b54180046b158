// The boot tool ifstart: /bin/ifstart run in the sandbox, its work read back with ip.
#include "tests/support/netdev_view.h"
#include "tests/tools/support/tools_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
namespace net = netdev_view;

const std::string aliases = "# device:number:address:mask\n"
                            "eth1:3:10.1.5.1:255.255.255.0\n"
                            "eth0:0:192.168.10.1:255.255.255.0\n"
                            "br0:0:192.168.11.1:255.255.255.0\n"
                            "ra0:2:192.168.20.1:255.255.255.0\n"
                            "eth2:1:10.2.5.1:255.255.255.0\n"
                            "eth1:7:10.1.6.1:255.255.255.0\n"
                            "eth2:1:10.2.6.1\n";

TEST(IfStart, RaisesEth0WithTheLanGatewayAndNumbersTheAliasesInFileOrder) {
    put_file("/var/config/model-number", "476-N2\n");
    put_file("/var/config/interface", "#eth0 192.168.9.1 255.255.255.0\neth0 192.168.1.1 255.255.255.0\n"
                                      "eth1 10.1.0.2 255.255.255.0\n");
    put_file("/var/config/def_gateway", "LAN=192.168.1.254\n");
    put_file("/var/config/if-aliases", aliases);

    EXPECT_EQ(run_command({"/bin/ifstart"}), 0);

    EXPECT_EQ(net::addresses("eth0"), (strings{"192.168.1.1/24 eth0", "192.168.10.1/24 eth0:0"}));
    EXPECT_EQ(net::addresses("eth1"), (strings{"10.1.5.1/24 eth1:0", "10.1.6.1/24 eth1:1"}));
    EXPECT_EQ(net::addresses("eth2"), strings{"10.2.5.1/24 eth2:0"});
    EXPECT_EQ(net::addresses("ra0"), strings{});
    EXPECT_EQ(net::output_of({"ip", "route", "show", "default"}), "default via 192.168.1.254 dev eth0 \n");
    // The stored file stays as it was.
    EXPECT_EQ(file_content("/var/config/if-aliases"), aliases);
}

TEST(IfStart, WlanModelsRaiseTheAliasesOfTheirLanDevices) {
    struct wlan_case {
        const char* model;
        const char* wifi_ap_config;  // empty: no file
        strings eth0, br0, ra0;      // the alias addresses each device ends with
    };
    const wlan_case cases[] = {
        {"472-N1-GK-JZ", "wifi-ind-subnet=enable\n", {"192.168.10.1/24 eth0:0"}, {}, {}},
        {"472-N1-JV", "wifi-ind-subnet=disable\n", {}, {"192.168.11.1/24 br0:0"}, {}},
        {"472-N1-JV", "", {}, {"192.168.11.1/24 br0:0"}, {}},
        {"472-N1-JV", "wifi-ind-subnet=enable\n", {"192.168.10.1/24 eth0:0"}, {}, {"192.168.20.1/24 ra0:0"}},
    };
    put_file("/var/config/if-aliases", aliases);
    // The bridge itself is the outside start scripts' work.
    run_command({"ip", "link", "add", "br0", "type", "bridge"});
    for (const wlan_case& c : cases) {
        const std::string name = std::string(c.model) + " " + c.wifi_ap_config;
        for (const char* device : {"eth0", "br0", "ra0", "eth1", "eth2"})
            run_command({"ip", "addr", "flush", "dev", device});
        put_file("/var/config/model-number", std::string(c.model) + "\n");
        std::filesystem::remove("/var/config/wifi_ap_config");
        if (*c.wifi_ap_config != '\0') put_file("/var/config/wifi_ap_config", c.wifi_ap_config);

        // No interface table: only the aliases come up.
        std::filesystem::remove("/var/config/interface");
        EXPECT_EQ(run_command({"/bin/ifstart"}), 0) << name;

        EXPECT_EQ(net::addresses("eth0"), c.eth0) << name;
        EXPECT_EQ(net::addresses("br0"), c.br0) << name;
        EXPECT_EQ(net::addresses("ra0"), c.ra0) << name;
        EXPECT_EQ(net::addresses("eth1"), (strings{"10.1.5.1/24 eth1:0", "10.1.6.1/24 eth1:1"})) << name;
    }
}

// A row without its mask is incomplete. The tool still ends with 0, but it sets no address and,
// although a LAN gateway is stored, no default route either.
TEST(IfStart, Eth0RowOfTwoWordsConfiguresNothing) {
    put_file("/var/config/interface", "eth0 192.168.1.1\n");
    put_file("/var/config/def_gateway", "LAN=192.168.1.254\n");

    EXPECT_EQ(run_command({"/bin/ifstart"}), 0);

    EXPECT_EQ(net::addresses("eth0"), strings{});
    EXPECT_EQ(net::output_of({"ip", "route", "show", "default"}), "");
}

}  // namespace

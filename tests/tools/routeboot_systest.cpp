/*
 * Checks the routes set at boot, from the stored files to the kernel's tables. The first two tests
 * run /bin/routeboot on sandbox devices that have addresses, and read the result back with ip. On
 * the model with two WANs the default route is one weighted route in the table named default; on
 * the model with one WAN it is a plain route in the main table. The remaining tests call single
 * steps under a command_script and compare the commands, which lets them try many settings without
 * real routes.
 */
#include "tools/routeboot/routeboot.h"

#include "tests/tools/support/tools_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Gives a sandbox device an address and brings it up, so routes through its subnet take.
void address_device(const std::string& device, const std::string& address) {
    run_command({"ip", "addr", "add", address, "dev", device});
    run_command({"ip", "link", "set", device, "up"});
}

// Puts back the newline that output_lines strips from each line, but keeps the trailing blanks ip
// prints, so expected texts must contain them. A command without output gives an empty string.
std::string routes_of(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& line : output_lines(argv)) text += line + "\n";
    return text;
}

TEST(RouteBoot, TwoWanModelGetsStaticRoutesAndTheWeightedDefaultRoute) {
    address_device("eth0", "10.1.0.2/24");
    address_device("eth2", "10.2.0.2/24");
    put_file("/var/config/model-number", "476-N2\n");
    put_file("/var/config/networks", "Branch 172.20.0.0 255.255.0.0\nLab 172.21.5.0 255.255.255.0\n");
    // Just the first row can become a route: Missing has no row in networks, the Lab row of type
    // dynamic is not static, and the last row has no gateway.
    put_file("/var/config/routes",
             "# type network gateway\n"
             "static Branch 10.1.0.1\n"
             "static Missing 10.1.0.1\n"
             "dynamic Lab 10.2.0.1\n"
             "static Lab\n");
    put_file("/var/config/def_gateway", "WAN1=10.1.0.1\nWAN2=10.2.0.1\n");

    EXPECT_EQ(run_command({"/bin/routeboot"}), 0);

    // This test writes no weights, and both hops get weight 1.
    EXPECT_EQ(routes_of({"ip", "route", "show", "table", "default"}),
              "default \n"
              "\tnexthop via 10.1.0.1 dev eth0 weight 1 \n"
              "\tnexthop via 10.2.0.1 dev eth2 weight 1 \n");
    std::string main_table = routes_of({"ip", "route", "show"});
    EXPECT_NE(main_table.find("172.20.0.0/16 via 10.1.0.1 dev eth0"), std::string::npos) << main_table;
    EXPECT_EQ(main_table.find("172.21.5.0"), std::string::npos) << main_table;
    EXPECT_EQ(main_table.find("default"), std::string::npos) << main_table;
}

TEST(RouteBoot, OneWanModelGetsPlainDefaultRoutes) {
    address_device("eth0", "10.1.0.2/24");
    put_file("/var/config/model-number", "472-N1-GK-JZ\n");
    put_file("/var/config/def_gateway", "WAN1=10.1.0.1\n");

    // No route table: the default routes are still installed.
    EXPECT_EQ(run_command({"/bin/routeboot"}), 0);

    // The reverse of the model with two WANs: the route is in the main table and the table named
    // default stays empty.
    EXPECT_EQ(routes_of({"ip", "route", "show", "default"}), "default via 10.1.0.1 dev eth0 \n");
    EXPECT_EQ(routes_of({"ip", "route", "show", "table", "default"}), "");
    // Called directly, the static step reports the missing route table with -1, yet the program
    // above still ended with 0 and went on to the default route.
    EXPECT_EQ(routeboot_static_routes(), -1);
}

TEST(RouteBoot, DefaultGatewaysRunOneRouteCommandPerWan) {
    put_file("/var/config/def_gateway", "WAN2=10.2.0.1\n");
    command_script script;
    routeboot_default_gateways();
    // WAN1 comes first and has no gateway in the file, so its command ends after gw; the WAN2
    // command carries its address.
    EXPECT_EQ(script.commands, (std::vector<std::vector<std::string>>{{"/bin/route", "add", "default", "gw"},
                                                                     {"/bin/route", "add", "default", "gw", "10.2.0.1"}}));
}

// A WAN takes part when it has a usable static gateway and runs neither DHCP nor PPPoE. Weights
// appear when both WANs take part; a lone hop is written without one.
TEST(RouteBoot, MultipathRouteTakesTheWansWithAStaticGateway) {
    struct wan_case {
        const char* name;
        const char* def_gateway;
        const char* dhcpcd_conf;
        const char* wan1_pppoe;
        const char* wan2_pppoe;
        const char* lb_config;
        std::vector<std::string> hops;  // the words after "table default"; empty: no command
    };
    const wan_case cases[] = {
        {"both, weights absent", "WAN1=10.1.0.1\nWAN2=10.2.0.1\n", "", "", "", "",
         {"nexthop", "via", "10.1.0.1", "dev", "eth0", "weight", "1", "nexthop", "via", "10.2.0.1", "dev", "eth2",
          "weight", "1"}},
        {"both, weights set, empty and cut", "WAN1=10.1.0.1\nWAN2=10.2.0.1\n", "", "", "",
         "WEIGHT_WAN1=123456\nWEIGHT_WAN2=\n",
         {"nexthop", "via", "10.1.0.1", "dev", "eth0", "weight", "1234", "nexthop", "via", "10.2.0.1", "dev", "eth2",
          "weight", "1"}},
        {"WAN1 on DHCP", "WAN1=10.1.0.1\nWAN2=10.2.0.1\n", "WAN1=enable\nWAN2=disable\n", "", "",
         "WEIGHT_WAN2=3\n", {"nexthop", "via", "10.2.0.1", "dev", "eth2"}},
        {"WAN2 on PPPoE", "WAN1=10.1.0.1\nWAN2=10.2.0.1\n", "", "", "pppoe_status=enable\n", "",
         {"nexthop", "via", "10.1.0.1", "dev", "eth0"}},
        {"WAN1 PPPoE off, broadcast WAN2 gateway", "WAN1=10.1.0.1\nWAN2=10.0.0.255\n", "",
         "pppoe_status=disable\n", "", "", {"nexthop", "via", "10.1.0.1", "dev", "eth0"}},
        {"no gateways", "", "", "", "", "", {}},
        {"empty and multicast gateways", "WAN1=\nWAN2=224.0.0.1\n", "", "", "", "", {}},
        {"both on their own clients", "WAN1=10.1.0.1\nWAN2=10.2.0.1\n", "WAN1=enable\n", "",
         "pppoe_status=enable\n", "", {}},
    };
    for (const wan_case& c : cases) {
        // All five files are rewritten for each case, so no setting carries over from the case
        // before; an empty text stands for no setting.
        put_file(def_gateway_path, c.def_gateway);
        put_file(dhcpcd_conf_path, c.dhcpcd_conf);
        put_file(wan1_pppoe_conf_path, c.wan1_pppoe);
        put_file(wan2_pppoe_conf_path, c.wan2_pppoe);
        put_file(lb_config_path, c.lb_config);
        // Declared inside the loop, so each case starts with an empty record and the hook is
        // released at the end of the round, also on continue.
        command_script script;
        int result = routeboot_multipath_route();
        // With no usable WAN the step must return -1 and run nothing, rather than issue a route
        // without hops.
        if (c.hops.empty()) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_TRUE(script.commands.empty()) << c.name;
            continue;
        }
        std::vector<std::string> expected{"/bin/ip", "route", "add", "default", "table", "default"};
        expected.insert(expected.end(), c.hops.begin(), c.hops.end());
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(script.commands, std::vector<std::vector<std::string>>{expected}) << c.name;
    }
}

}  // namespace

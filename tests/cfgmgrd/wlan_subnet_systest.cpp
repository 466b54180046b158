// The WLAN's own subnet through the configuration channel: /bin/cfgmgrd in a sandbox of its
// own, the interface, object and DHCP files read back, the rules that name the WLAN zone read
// back from the sandbox's iptables, the scripts recording stand-ins. And the row rewrite of the
// three-column files, called in the sandbox.
#include "cfgmgrd/handlers/wlan_subnet.h"
#include "support/config_channel.h"
#include "support/network_daemon.h"

#include "common/runner.h"
#include "tools/lib/three_column_rows.h"
#include "common/text_lines.h"
#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

const std::string driver_file = "/var/config/wifi_ap_config";
// The LAN and WAN rows that must survive each change; the WLAN's own row, ra0, is expected right
// behind them.
const std::string interfaces = "eth0 192.168.1.1 255.255.255.0\neth1 198.51.100.2 255.255.255.0\n";
// The DHCP settings of the old network, which enabling a new subnet has to rewrite.
const char* const wlan_dhcp =
    "subnet 192.168.2.0 netmask 255.255.255.0{\n"
    "range 192.168.2.2 192.168.2.100;\n"
    "default-lease-time 600;\n"
    "option routers 192.168.2.1;\n"
    "}\n";

// The daemon of the model with the WLAN bridged into the LAN, its objects live, and a
// masquerade row of the WLAN zone.
std::unique_ptr<daemon_process> subnet_daemon(const char* model_number, const std::string& wifi_settings) {
    // These files are written before the daemon starts, so each test and each table row begins
    // from the same state whatever the previous one left.
    write_file("/var/run/networks", nettest::networks);
    write_file("/var/config/interface", interfaces);
    write_file("/var/config/dhcpd_wlan.conf", wlan_dhcp);
    write_file("/var/config/masq", "WLAN eth0\n");
    write_file(driver_file, wifi_settings);
    auto daemon = nettest::network_daemon(model_number);
    // The calls made while starting are dropped, so the exact comparisons below see only what the
    // requests cause.
    forget_calls();
    return daemon;
}

std::string masquerade_of(const std::string& source) { return "-A IP_MASQUERADE -s " + source + " -o eth1+ -j MASQUERADE"; }

// For scripts whose record may come after the reply. The wait ends on the exact text; the
// comparison after it reports what was recorded if the limit ran out.
void wait_for_calls(const std::string& standin, const std::string& text) {
    polling::wait_until([&] { return calls(standin) == text; }, 30);
    EXPECT_EQ(calls(standin), text) << standin;
}

// The prefix picks up both the WLAN row and the WLANInterface row, in file order.
std::string wlan_rows(const std::string& path) {
    std::string rows;
    for (const std::string& line : split_lines(read_file(path)))
        if (line.starts_with("WLAN")) rows += line + "\n";
    return rows;
}

TEST(WlanSubnet, EnablingMovesTheWlanAndItsRulesToTheNewNetwork) {
    auto daemon = subnet_daemon("476-N2-JV", "SSID=x\nwifi-ind-subnet=disable\n");
    EXPECT_EQ(request("set wifi independent-sub enable 10.9.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file(driver_file), "SSID=x\nwifi-ind-subnet=enable\nwifi-ipaddr=10.9.0.1\nwifi-subnet=255.255.255.0\n");
    EXPECT_EQ(read_file("/var/config/interface"), interfaces + "ra0 10.9.0.1 255.255.255.0\n");
    // The stored table and the one of the running system must agree.
    for (const char* path : {"/var/config/networks", "/var/run/networks"}) {
        EXPECT_EQ(wlan_rows(path), "WLAN 10.9.0.0 255.255.255.0\nWLANInterface 10.9.0.1 255.255.255.255\n") << path;
    }
    EXPECT_TRUE(read_file("/var/config/dhcpd_wlan.conf").starts_with("subnet 10.9.0.0 netmask 255.255.255.0{\n"
                                                                      "range 10.9.0.2 10.9.0.100;\n"));
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{masquerade_of("10.9.0.0/24")});
    // Compared without waiting, so these calls must be recorded before the reply; the two scripts
    // below may finish later.
    EXPECT_EQ(calls("dns_init"), "delete_rules\nrestart\n");
    wait_for_calls("setting_wlan_parameters", "\n");
    wait_for_calls("dhcp_server_init", "\n");
    const std::string journal = journal_text();
    // The journal must hold both the request as sent and the DHCP range that the daemon worked out
    // from it. Both are searched for rather than compared with the whole text.
    EXPECT_NE(journal.find("set wifi independent-sub enable 10.9.0.1 255.255.255.0\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("set dhcp_wlan range 10.9.0.0 255.255.255.0 10.9.0.2 10.9.0.100\n"), std::string::npos) << journal;

    // The same address again re-runs the script and the restarts but no rule: a rule taken out
    // by hand stays out.
    run_command({"/bin/iptables", "-t", "nat", "-F", "IP_MASQUERADE"});
    EXPECT_EQ(request("set wifi independent-sub enable 10.9.0.1 255.255.255.0"), "SUCCESS");
    EXPECT_TRUE(of_chain("nat", "IP_MASQUERADE").empty());
    // Only one more "restart" and no "delete_rules", which belongs to a change of address.
    EXPECT_EQ(calls("dns_init"), "delete_rules\nrestart\nrestart\n");
    wait_for_calls("setting_wlan_parameters", "\n\n");

    // A new address deletes the rules of the old one and adds those of the new.
    run_command({"/bin/iptables", "-t", "nat", "-A", "IP_MASQUERADE", "-s", "10.9.0.0/24", "-o", "eth1+", "-j", "MASQUERADE"});
    EXPECT_EQ(request("set wifi independent-sub enable 10.9.128.1 255.255.128.0"), "SUCCESS");
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{masquerade_of("10.9.128.0/17")});
    EXPECT_EQ(read_file("/var/config/interface"), interfaces + "ra0 10.9.128.1 255.255.128.0\n");
    EXPECT_EQ(wlan_rows("/var/run/networks"), "WLAN 10.9.128.0 255.255.128.0\nWLANInterface 10.9.128.1 255.255.255.255\n");
}

TEST(WlanSubnet, DisablingBridgesTheWlanIntoTheLanAgain) {
    auto daemon = subnet_daemon("472-N1-JV", "wifi-ind-subnet=enable\nwifi-ipaddr=192.168.2.1\nwifi-subnet=255.255.255.0\n");
    // The interface row and the masquerade rule of an enabled subnet are set up by hand, so that
    // disabling has both to deal with.
    write_file("/var/config/interface", interfaces + "ra0 192.168.2.1 255.255.255.0\n");
    run_command({"/bin/iptables", "-t", "nat", "-A", "IP_MASQUERADE", "-s", "192.168.2.0/24", "-o", "eth1+", "-j", "MASQUERADE"});
    EXPECT_EQ(request("set wifi independent-sub disable NULL NULL"), "SUCCESS");
    EXPECT_TRUE(of_chain("nat", "IP_MASQUERADE").empty());
    // Only the switch changes; the address and mask stay stored, although the request sends NULL
    // for both.
    EXPECT_EQ(read_file(driver_file), "wifi-ind-subnet=disable\nwifi-ipaddr=192.168.2.1\nwifi-subnet=255.255.255.0\n");
    EXPECT_EQ(calls("dns_init"), "delete_rules\nrestart\n");
    // The LAN port comes up again as the bridge of eth0 and the radio.
    EXPECT_NE(calls("brctl").find("addbr br0\n"), std::string::npos) << calls("brctl");
    wait_for_calls("setting_wlan_parameters", "\n");
    wait_for_calls("dhcp_server_init", "\n");
}

TEST(WlanSubnet, AnAddressInAnotherInterfacesNetworkIsRefusedAfterTheSwitchIsStored) {
    struct row {
        const char* model;
        const char* address;
        const char* reply;
    };
    const row rows[] = {
        {"472-N1-GK-JZ", "192.168.1.7", "ERROR:Network Already Present with same IP and Mask"},
        {"472-N1-GK-JZ", "192.0.2.7", "SUCCESS"},  // WAN2's network: no second WAN port
        {"476-N2", "192.0.2.7", "ERROR:Network Already Present with same IP and Mask"},
        {"476-N2-JV", "192.168.1.7", "ERROR:Network Already Present with same IP and Mask"},
        {"476-N2-JV", "10.1.0.1", "SUCCESS"},
    };
    for (const row& r : rows) {
        const std::string label = std::string(r.model) + " " + r.address;
        auto daemon = subnet_daemon(r.model, "wifi-ind-subnet=disable\nwifi-ipaddr=192.168.2.1\n");
        EXPECT_EQ(request(std::string("set wifi independent-sub enable ") + r.address + " 255.255.255.0"), r.reply) << label;
        const bool refused = std::string(r.reply) != "SUCCESS";
        EXPECT_EQ(read_file(driver_file), refused ? "wifi-ind-subnet=enable\nwifi-ipaddr=192.168.2.1\n"
                                                  : "wifi-ind-subnet=enable\nwifi-ipaddr=" + std::string(r.address) +
                                                        "\nwifi-subnet=255.255.255.0\n")
            << label;
        EXPECT_EQ(read_file("/var/config/interface"), refused ? interfaces : interfaces + "ra0 " + r.address + " 255.255.255.0\n")
            << label;
    }
    // Words that are no address and mask change nothing, not even the switch.
    auto daemon = subnet_daemon("476-N2-JV", "wifi-ind-subnet=disable\n");
    for (const char* refused : {"set wifi independent-sub enable NULL 255.255.255.0", "set wifi independent-sub enable 10.1.0.1",
                                "set wifi independent-sub enable office lan", "set wifi independent-sub enable 10.1.0.300 255.255.255.0",
                                "set wifi independent-sub enable 10.1.0.1 255.0.255.0"}) {
        EXPECT_EQ(request(refused), "ERROR") << refused;
        EXPECT_EQ(read_file(driver_file), "wifi-ind-subnet=disable\n") << refused;
        EXPECT_EQ(read_file("/var/config/interface"), interfaces) << refused;
    }
    EXPECT_EQ(calls("dhcp_server_init"), "");
}

TEST(WlanSubnet, RowRewritePlacesAMissingRowAndReplacesAPresentOneInPlace) {
    struct row {
        const char* label;
        const char* before;
        int row_number;
        const char* after;
    };
    // The number counts rows from 1 and skips comments: as row 2 the new row lands behind "LAN"
    // and "# note", ahead of "X". 0, or a number beyond the end, appends. A row that is already
    // present is replaced where it stands, whatever the number.
    const row rows[] = {
        {"present elsewhere", "LAN a m\nX b m\nWLAN old old\n", 1, "LAN a m\nX b m\nWLAN n k\n"},
        {"missing, placed as row 2", "LAN a m\n# note\nX b m\nY c m\n", 2, "LAN a m\n# note\nWLAN n k\nX b m\nY c m\n"},
        {"missing, appended", "LAN a m\nX b m\n", 0, "LAN a m\nX b m\nWLAN n k\n"},
        {"fewer rows than the number", "LAN a m\n", 4, "LAN a m\nWLAN n k\n"},
        {"empty file", "", 4, "WLAN n k\n"},
        {"longer name is another row", "WLANInterface h 255.255.255.255\n", 0, "WLANInterface h 255.255.255.255\nWLAN n k\n"},
    };
    const std::string path = "/var/config/rows.test";
    for (const row& r : rows) {
        write_file(path, r.before);
        EXPECT_EQ(update_three_column_row(path, "WLAN", "n", "k", r.row_number), 0) << r.label;
        EXPECT_EQ(read_file(path), r.after) << r.label;
    }
    fs::remove(path);
    // A missing file is reported and not created.
    EXPECT_EQ(update_three_column_row(path, "WLAN", "n", "k", 0), -1);
    EXPECT_FALSE(fs::exists(path));
    write_file(path, "LAN a m\n");
    // A blank inside a value would make four columns of three, so it is refused before the file is
    // touched.
    EXPECT_EQ(update_three_column_row(path, "WLAN", "n x", "k", 0), -1);
    EXPECT_EQ(read_file(path), "LAN a m\n");
}

}  // namespace

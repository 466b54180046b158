// The DNS proxy switch of the LAN and the WLAN through the configuration channel: /bin/cfgmgrd in
// a sandbox of its own, with the project's command language.
#include "support/config_channel.h"

#include "tests/support/polling.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace cfgtest;

// The tests switch the DNS proxy for one zone and follow the effect through the zone list, the
// DHCP zone files, the PPTP options and the scripts that are run. With the proxy on, a zone's
// clients are given the router's own address in that zone; with it off, they get the servers from
// resolv.conf. daemon_for writes all input files first and then starts the daemon, whose lifetime
// is that of the returned pointer.
const std::string proxy_config = "/var/config/dns_proxy_config";
const std::string lan_conf = "/var/config/dhcpd_lan.conf";
const std::string wlan_conf = "/var/config/dhcpd_wlan.conf";
const std::string pptp_options = "/var/config/options.pptpd";
const char* const zone_before = "option domain-name-servers 9.9.9.9;\ndefault-lease-time 600;\n";

// A daemon started for a model, with the name servers, interfaces and zone files in place.
std::unique_ptr<daemon_process> daemon_for(const char* model_number) {
    write_file("/var/config/model-number", std::string(model_number) + "\n");
    write_file("/var/config/interface", "eth1 192.168.2.1 255.255.255.0\nra0 192.168.3.1 255.255.255.0\n");
    write_file("/var/config/resolv.conf", "nameserver 8.8.8.8\nnameserver 8.8.4.4\n");
    write_file(lan_conf, zone_before);
    write_file(wlan_conf, zone_before);
    write_file(pptp_options, "lock\nms-dns 192.168.2.1\nms-dns 8.8.8.8\n");
    return std::make_unique<daemon_process>();
}

bool dhcp_server_started() {
    // The DHCP server is started in the background, so its record needs a wait. The exact
    // comparison accepts one call without arguments and no more.
    return polling::wait_until([] { return calls("dhcp_server_init") == "\n"; }, 30);
}

TEST(DnsProxy, SwitchingTheLanRewritesItsNameServerAndRestartsTheServers) {
    auto daemon = daemon_for("472-N1-GK-JZ");
    // The factory configuration lists no zone.
    EXPECT_EQ(read_file(proxy_config), "");
    EXPECT_EQ(request("get dns-proxy status"), "");
    // A shortened word is enough, here en and later d.
    EXPECT_EQ(request("set dns-proxy status en"), "SUCCESS");
    EXPECT_EQ(read_file(proxy_config), "LAN\n");
    EXPECT_EQ(request("get dns-proxy status"), "checked");
    EXPECT_EQ(read_file(lan_conf), "option domain-name-servers 192.168.2.1;\ndefault-lease-time 600;\n");
    // Both ms-dns lines go, the router's own address as well as the outside server.
    EXPECT_EQ(read_file(pptp_options), "lock\n");
    EXPECT_EQ(calls("dns_init"), "start LAN\n");
    EXPECT_EQ(calls("pptp_server_init"), "upd_dns\n");
    EXPECT_TRUE(dhcp_server_started());

    // Clears the start recorded above, so that the next checks see only what switching off runs.
    forget_calls();
    EXPECT_EQ(request("set dns-proxy status d"), "SUCCESS");
    EXPECT_EQ(read_file(proxy_config), "");
    // With the proxy off, the two servers from resolv.conf are listed in their order, joined by a
    // comma and a space.
    EXPECT_EQ(read_file(lan_conf), "option domain-name-servers 8.8.8.8, 8.8.4.4;\ndefault-lease-time 600;\n");
    EXPECT_EQ(calls("dns_init"), "stop LAN\n");
    EXPECT_TRUE(dhcp_server_started());
}

TEST(DnsProxy, TheWlanZoneFileIsRewrittenOnlyOnAModelWithWlan) {
    struct row {
        const char* model;
        const char* wlan_after;
    };
    // The models differ in the last letter only. The first has no WLAN, so its WLAN file must stay
    // exactly as it was.
    const row rows[] = {
        {"472-N1-GK-JZ", zone_before},
        {"472-N1-GK-JV", "option domain-name-servers 192.168.3.1;\ndefault-lease-time 600;\n"},
    };
    for (const row& r : rows) {
        forget_calls();
        // The pass before left WLAN in the list, which would make this switch a repeat.
        write_file(proxy_config, "");
        auto daemon = daemon_for(r.model);
        EXPECT_EQ(request("set dns-proxy_wlan status enable"), "SUCCESS") << r.model;
        // The zone is recorded on both models, even where there is no WLAN file to rewrite.
        EXPECT_EQ(read_file(proxy_config), "WLAN\n") << r.model;
        EXPECT_EQ(request("get dns-proxy_wlan status"), "checked") << r.model;
        EXPECT_EQ(request("get dns-proxy status"), "") << r.model;
        // The LAN keeps the name servers, the WLAN names itself where it exists.
        EXPECT_EQ(read_file(lan_conf), "option domain-name-servers 8.8.8.8, 8.8.4.4;\ndefault-lease-time 600;\n")
            << r.model;
        EXPECT_EQ(read_file(wlan_conf), r.wlan_after) << r.model;
        EXPECT_EQ(calls("dns_init"), "start WLAN\n") << r.model;
        EXPECT_TRUE(dhcp_server_started()) << r.model;
    }
}

TEST(DnsProxy, RefusesOtherStatesAndWordCountsAndAMissingZoneList) {
    auto daemon = daemon_for("472-N1-GK-JZ");
    // A short form such as en is accepted, but a longer word like enabled is not. One word too few
    // or too many and another verb are refused too.
    for (const char* sent : {"set dns-proxy status on", "set dns-proxy status enabled", "set dns-proxy status",
                             "get dns-proxy status now", "del dns-proxy status enable"}) {
        EXPECT_EQ(request(sent), "ERROR") << sent;
    }
    EXPECT_EQ(read_file(proxy_config), "");
    // A missing list is an error, unlike an empty one, and the request must stop before it touches
    // the zone file or runs a script.
    fs::remove(proxy_config);
    EXPECT_EQ(request("set dns-proxy status enable"), "ERROR");
    EXPECT_EQ(read_file(lan_conf), zone_before);
    EXPECT_EQ(calls("dns_init"), "");
}

}  // namespace

// Network and service objects and the allowed networks through the configuration channel:
// /bin/cfgmgrd in a sandbox of its own, the object files and the rebuilt rules read back.
#include "support/config_channel.h"
#include "support/network_daemon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

// The daemon with the live copy of the networks file beside the configured one.
std::unique_ptr<daemon_process> objects_daemon(const char* model = "472-N1") {
    auto daemon = nettest::network_daemon(model);
    // Both copies are needed: a network change is written to both files, and lookups go to the
    // live one when it exists.
    write_file("/var/run/networks", nettest::networks);
    return daemon;
}

// The newline is part of the match, so a row with more text behind it does not count.
bool has_row(const std::string& path, const std::string& row) { return read_file(path).find(row + "\n") != std::string::npos; }

TEST(ObjectHandlers, NetworkObjectsAreAddedOnceAndDeletedWhenUnused) {
    auto daemon = objects_daemon();
    EXPECT_EQ(request("set network LA 10.5.0.0 255.255.0.0"), "ERROR:Network already present with same name");
    EXPECT_EQ(request("set network branch 10.5.0.1 255.255.0.0"), "ERROR:Invalid IP and Mask Pair");
    EXPECT_EQ(request("set network twin 10.0.0.1 255.255.255.255"), "ERROR:Network already present with same IP and Mask");
    // WAN2's objects do not exist on one WAN port; WAN1's do not count while it takes its
    // address by DHCP.
    EXPECT_EQ(request("set network far 192.0.2.0 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(request("set network near 198.51.100.0 255.255.255.0"), "ERROR:Network already present with same IP and Mask");
    write_file("/var/config/dhcpcd_conf", "WAN1=enable\n");
    EXPECT_EQ(request("set network near 198.51.100.0 255.255.255.0"), "SUCCESS");
    for (const char* path : {"/var/config/networks", "/var/run/networks"}) {
        EXPECT_TRUE(has_row(path, "far 192.0.2.0 255.255.255.0")) << path;
        EXPECT_TRUE(has_row(path, "near 198.51.100.0 255.255.255.0")) << path;
    }

    write_file("/var/config/routes", "static srv1 10.1.0.254\n");
    write_file("/var/config/snat", "srv1 web Any pub 0\n");
    // Both the route and the SNAT row use srv1, but the expected reply names just ROUTES.
    EXPECT_EQ(request("del network srv1 10.0.0.1 255.255.255.255"), "ERROR:Network used in ROUTES,  rules. Can not Delete");
    write_file("/var/config/ipsec.connections", "tunnel:e:i:d:WAN1Interface:LAN:far:branch:d:0.0.0.0\n");
    EXPECT_EQ(request("del network far 192.0.2.0 255.255.255.0"), "ERROR:Network used in IPSEC CONNECTIONS,  rules. Can not Delete");
    EXPECT_EQ(request("del network near 198.51.100.0 255.255.255.0"), "SUCCESS");
    EXPECT_FALSE(has_row("/var/config/networks", "near 198.51.100.0 255.255.255.0"));
    EXPECT_FALSE(has_row("/var/run/networks", "near 198.51.100.0 255.255.255.0"));
    // The mask is missing here, and the new mask in the edit below; incomplete requests get a bare
    // ERROR without a reason.
    EXPECT_EQ(request("del network near 198.51.100.0"), "ERROR");
    EXPECT_EQ(request("edit network srv1 10.0.0.1 255.255.255.255 srv1 10.0.0.9"), "ERROR");
}

TEST(ObjectHandlers, ObjectsNoRuleCouldUseAreRefusedAndChangeNothing) {
    auto daemon = objects_daemon();
    write_file("/var/config/allowed_networks", "192.168.1.0 255.255.255.0\n");
    // The text of four files is joined, so one comparison with the text read before the requests
    // shows a partial write in one of them even when the reply is right.
    const auto files = [] {
        return read_file("/var/config/networks") + read_file("/var/run/networks") + read_file("/var/config/services") +
               read_file("/var/config/allowed_networks");
    };
    const std::string before = files();
    const std::pair<const char*, const char*> refused[] = {
        {"set network bad 10.0.0.300 255.255.255.255", "ERROR:Invalid IP and Mask Pair"},
        {"set network bad office 255.255.255.255", "ERROR:Invalid IP and Mask Pair"},
        {"set network bad 10.9.0.0 255.0.255.0", "ERROR:Invalid IP and Mask Pair"},
        {"set network ba:d 10.9.0.0 255.255.0.0", "ERROR"},
        {"set network #bad 10.9.0.0 255.255.0.0", "ERROR"},
        {"edit network srv1 10.0.0.1 255.255.255.255 srv1 10.0.0.256 255.255.255.255", "ERROR:Invalid IP and Mask Pair"},
        {"edit network srv1 10.0.0.1 255.255.255.255 srv1 10.0.0.9 255.255.127.255", "ERROR:Invalid IP and Mask Pair"},
        // An edit of a row that is not there, and a rename of an object that rules use.
        {"edit network ghost 10.4.0.1 255.255.255.255 ghost 10.4.0.2 255.255.255.255", "ERROR"},
        {"edit network srv1 10.0.0.5 255.255.255.255 srv1 10.0.0.9 255.255.255.255", "ERROR"},
        {"edit network srv3 10.0.0.3 255.255.255.255 srv2 10.0.0.9 255.255.255.255", "ERROR:Network already present with same name"},
        {"set service big tcp 1:65535 65536", "ERROR"},
        {"set service odd tcpp 1:65535 80", "ERROR"},
        {"set service odd TCP 1:65535 80", "ERROR"},
        {"set service span tcp 1:65535 1000-2000", "ERROR"},
        {"set service neg udp -1 53", "ERROR"},
        {"edit service web tcp 1:65535 80 web tcp 1:65535 70000", "ERROR"},
        {"edit service nope tcp 1:65535 80 nope tcp 1:65535 81", "ERROR"},
        {"set allowed-network 10.1.1.300 255.255.255.0", "ERROR"},
        {"set allowed-network 10.1.1.0 255.255.0.255", "ERROR"},
    };
    for (const auto& [request_text, reply] : refused) {
        EXPECT_EQ(request(request_text), reply) << request_text;
        // The files are compared after each request, so a change shows up next to the request that
        // made it.
        EXPECT_EQ(files(), before) << request_text;
    }
    // This row refers to srv1 and web by name, so a rename would leave it pointing to objects that
    // no longer exist. Changing the address under the same name is allowed, as the next test
    // shows.
    write_file("/var/config/packetfilt", "srv1 web Any ACCEPT\n");
    EXPECT_EQ(request("edit network srv1 10.0.0.1 255.255.255.255 moved 10.0.0.9 255.255.255.255"),
              "ERROR:Network used in FILTER,  rules. Can not Delete");
    EXPECT_EQ(request("edit service web tcp 1:65535 80 www tcp 1:65535 80"), "ERROR:Service used in FILTER,  rules. Can not Delete");
    EXPECT_EQ(files(), before);
    // These two show that the checks are not too strict: an esp service may carry 4096 in both
    // fields, and a port range with a colon is accepted.
    EXPECT_EQ(request("set service ipsec esp 4096 4096"), "SUCCESS");
    EXPECT_EQ(request("set service ports udp 1000:2000 53"), "SUCCESS");
}

TEST(ObjectHandlers, EditingANetworkRebuildsTheRulesThatUseIt) {
    auto daemon = objects_daemon();
    // The row with srv1 is sent second, between two rows without it, so the test can see whether
    // the rebuild keeps the order: its rule has to stay at index 1.
    EXPECT_EQ(request("set packetfilter srv2 web srv3 ACCEPT"), "SUCCESS");
    EXPECT_EQ(request("set packetfilter srv1 web srv1 DROP"), "SUCCESS");
    EXPECT_EQ(request("set packetfilter srv3 web srv2 REJECT"), "SUCCESS");
    EXPECT_EQ(request("set dnat Any pub web srv1 web81"), "SUCCESS");
    EXPECT_EQ(request("set masquerade srv1 ppp0"), "SUCCESS");

    EXPECT_EQ(request("edit network srv1 10.0.0.1 255.255.255.255 srv1 10.0.0.9 255.255.255.255"), "SUCCESS");
    EXPECT_TRUE(has_row("/var/config/networks", "srv1 10.0.0.9 255.255.255.255"));
    EXPECT_TRUE(has_row("/var/run/networks", "srv1 10.0.0.9 255.255.255.255"));
    const lines forward = of_chain("filter", "USER_FORWARD");
    ASSERT_EQ(forward.size(), 3u);
    EXPECT_EQ(forward[1], "-A USER_FORWARD -s 10.0.0.9/32 -d 10.0.0.9/32 -p tcp -m tcp --sport 1:65535 --dport 80 -j LOGDROP_FORWARD");
    EXPECT_NE(forward[2].find("-s 10.0.0.3/32 -d 10.0.0.2/32"), std::string::npos);
    EXPECT_EQ(of_chain("nat", "USER_DNAT"),
              lines{"-A USER_DNAT -d 203.0.113.7/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination 10.0.0.9:81"});
    EXPECT_EQ(of_chain("nat", "IP_MASQUERADE"), lines{"-A IP_MASQUERADE -s 10.0.0.9/32 -o ppp0 -j MASQUERADE"});

    // A host that a DNAT rule uses as its address stays a host.
    EXPECT_EQ(request("edit network pub 203.0.113.7 255.255.255.255 pub 203.0.113.0 255.255.255.0"),
              "ERROR:Cannot change to Network, as host used as IP in DNAT, ");
    EXPECT_TRUE(has_row("/var/config/networks", "pub 203.0.113.7 255.255.255.255"));
    EXPECT_EQ(request("edit network srv2 10.0.0.2 255.255.255.255 srv2 10.0.0.9 255.255.255.255"),
              "ERROR:Network already present with same IP and Mask");
}

TEST(ObjectHandlers, NarrowingThePptpNetworkDropsTheClientsOutsideIt) {
    auto daemon = objects_daemon();
    write_file("/var/config/networks", std::string(nettest::networks) + "dialin 10.20.0.0 255.255.255.0\n");
    write_file("/var/run/networks", read_file("/var/config/networks"));
    write_file("/var/config/pptp_config", "networkname=dialin\n");
    write_file("/var/config/chap-secrets.pptp", "alice\t*\tpw1\t10.20.0.5\nbob\t*\tpw2\t10.20.0.200\ncarol\t*\tpw3\t*\n");
    write_file("/var/config/pptpstaticip", "10.20.0.5\n10.20.0.200\n");
    write_file("/var/config/process_status", "PPTP_SERVER\n");

    EXPECT_EQ(request("edit network dialin 10.20.0.0 255.255.255.0 dialin 10.20.0.1 255.255.255.255"),
              "ERROR:Cannot change to Host, as Network used in PPTP");
    EXPECT_EQ(calls("pptp_server_init"), "");
    EXPECT_EQ(request("edit network dialin 10.20.0.0 255.255.255.0 dialin 10.20.0.0 255.255.255.128"),
              "ERROR:Static IP within the network will be deleted");
    EXPECT_TRUE(has_row("/var/config/networks", "dialin 10.20.0.0 255.255.255.128"));
    EXPECT_EQ(read_file("/var/config/chap-secrets.pptp"), "alice\t*\tpw1\t10.20.0.5\ncarol\t*\tpw3\t*\n");
    EXPECT_EQ(read_file("/var/config/pptpstaticip"), "10.20.0.5\n");
    // One restart is expected, stop before start. It comes from the accepted edit, because no call
    // was recorded after the refused one.
    EXPECT_EQ(calls("pptp_server_init"), "stop\nstart\n");

    // Nothing outside: the change is plain.
    EXPECT_EQ(request("edit network dialin 10.20.0.0 255.255.255.128 dialin 10.20.0.0 255.255.255.0"), "SUCCESS");
}

TEST(ObjectHandlers, ServicesAreKeptOutOfUseBeforeDeletingAndRebuiltWhenEdited) {
    auto daemon = objects_daemon();
    // The name alone decides: web is taken, although port 8080 differs from its stored 80.
    EXPECT_EQ(request("set service web tcp 1:65535 8080"), "ERROR:Service already present");
    EXPECT_EQ(request("set service smtp tcp 1:65535 25"), "SUCCESS");
    EXPECT_TRUE(has_row("/var/config/services", "smtp tcp 1:65535 25"));
    EXPECT_EQ(request("set snat srv1 smtp Any pub 0"), "SUCCESS");
    EXPECT_EQ(request("set packetfilter srv1 smtp Any ACCEPT"), "SUCCESS");
    EXPECT_EQ(request("set dnat Any pub smtp srv2 smtp"), "SUCCESS");
    // DNAT appears twice because that row names smtp twice, as the service to match and as the one
    // to translate to.
    EXPECT_EQ(request("del service smtp tcp 1:65535 25"), "ERROR:Service used in SNAT, DNAT, DNAT, FILTER,  rules. Can not Delete");

    // The name stays the same, so the edit is allowed while rules use the service, and the SNAT,
    // DNAT and filter rules are rebuilt with port 587. In the DNAT rule both the matched port and
    // the target port move, as both come from smtp.
    EXPECT_EQ(request("edit service smtp tcp 1:65535 25 smtp tcp 1:65535 587"), "SUCCESS");
    EXPECT_TRUE(has_row("/var/config/services", "smtp tcp 1:65535 587"));
    EXPECT_EQ(of_chain("nat", "USER_SNAT"), lines{"-A USER_SNAT -s 10.0.0.1/32 -p tcp -m tcp --dport 587 -j SNAT --to-source 203.0.113.7"});
    EXPECT_EQ(of_chain("nat", "USER_DNAT"),
              lines{"-A USER_DNAT -d 203.0.113.7/32 -p tcp -m tcp --dport 587 -j DNAT --to-destination 10.0.0.2:587"});
    EXPECT_EQ(of_chain("filter", "USER_FORWARD"),
              lines{"-A USER_FORWARD -s 10.0.0.1/32 -p tcp -m tcp --sport 1:65535 --dport 587 -j LOGACCEPT_FORWARD"});

    EXPECT_EQ(request("set service unused udp 1:65535 9"), "SUCCESS");
    EXPECT_EQ(request("del service unused udp 1:65535 9"), "SUCCESS");
    EXPECT_FALSE(has_row("/var/config/services", "unused udp 1:65535 9"));
    EXPECT_EQ(request("del service unused udp"), "ERROR");
    // The verb get is not one of those that service takes, and it brings the usage text instead of
    // a bare ERROR.
    EXPECT_EQ(request("get service smtp tcp 1:65535 587"), "ERROR:Usage: (set/del/edit) service  <name> <type> <s_port> <d_port>");
}

TEST(ObjectHandlers, AllowedNetworksCoverTheirHosts) {
    auto daemon = objects_daemon();
    write_file("/var/config/allowed_networks", "192.168.1.0 255.255.255.0\n10.0.0.7 255.255.255.255\n");
    EXPECT_EQ(request("set allowed-network 10.0.0.0 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/allowed_networks"), "192.168.1.0 255.255.255.0\n10.0.0.0 255.255.255.0\n");
    EXPECT_EQ(request("set allowed-network 10.0.0.9 255.255.255.255"), "ERROR:Network already exists");
    EXPECT_EQ(request("set allowed-network 10.0.0.0 255.255.255.0"), "ERROR:Network already exists");
    EXPECT_EQ(request("edit allowed-network 10.0.0.0 255.255.255.0 10.3.0.0 255.255.0.0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/allowed_networks"), "192.168.1.0 255.255.255.0\n10.3.0.0 255.255.0.0\n");
    EXPECT_EQ(request("del allowed-network 10.3.0.0 255.255.0.0"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/allowed_networks"), "192.168.1.0 255.255.255.0\n");
    EXPECT_EQ(request("del allowed-network 10.3.0.0"), "ERROR");
    EXPECT_EQ(request("get allowed-network 10.3.0.0 255.255.0.0"), "SUCCESS");
}

}  // namespace

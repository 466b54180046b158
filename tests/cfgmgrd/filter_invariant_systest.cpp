// The packet filter, MAC filter and masquerading stay in step with their rule files: after
// every request of a mixed table (adds, edits, moves, deletes, stale row numbers, refused
// values, objects iptables cannot use) each chain equals the expansion of its rule file in file
// order, and the rule-count table holds what each row installed. Real iptables in the sandbox.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "cfgmgrd/network/nat_rules.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/packet_filter_engine.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "tests/cfgmgrd/support/network_fixture.h"
#include "tests/support/full_filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace nettest;
using lines = std::vector<std::string>;

// Objects that look right in their files but that iptables refuses in a rule.
constexpr const char* broken_objects_networks = "badnet 10.0.0.300 255.255.255.255\n";
// 70000 is above 65535, the highest port number, though the row has the same four fields as a good
// one.
constexpr const char* broken_objects_services = "badport tcp 1:65535 70000\n";

// Runs a handler inside the test process, without the daemon or its channel. argv points into
// words, which must stay unchanged until the handler returns. As in a real request, argv[0] is the
// verb, such as "set" or "del".
std::string call(config_handler handler, const std::string& request) {
    std::vector<std::string> words = split_fields(request, " ");
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return handler(argv.data(), static_cast<int>(argv.size()));
}

// A file that cannot be read counts as having no rows. The expansion relies on this for rule files
// that no request has created yet.
std::vector<std::string> rows_of(const char* path) { return read_rows(path).value_or(lines{}); }

// The result borrows the strings of its argument, so the words must outlive every use of it.
std::vector<const char*> pointers(const std::vector<std::string>& words) {
    std::vector<const char*> out;
    for (const std::string& w : words) out.push_back(w.c_str());
    return out;
}

// What the chains hold now, then what a fresh expansion of every rule file in file order gives
// (which also leaves the chains and the table in that state).
struct state {
    lines forward, mac_forward, mac_input, masquerade, snat, dnat;
    std::vector<int> counts;
    // Compares the chains as ordered lists, so a right rule in the wrong position is a difference
    // too; in iptables the first matching rule with a final target decides.
    bool operator==(const state&) const = default;
};

// GoogleTest finds this function by its name and argument type and calls it when a comparison of
// two states fails. Chains are printed in field order, without their names.
void PrintTo(const state& s, std::ostream* out) {
    for (const lines* chain : {&s.forward, &s.mac_forward, &s.mac_input, &s.masquerade, &s.snat, &s.dnat})
        for (const std::string& rule : *chain) *out << "\n  " << rule;
    *out << "\n  counts:";
    for (int c : s.counts) *out << ' ' << c;
}

// The values must stand in the order of the fields: six of them have the same type, so a swap
// would compile and only mislabel the chains.
state now() {
    return {of_chain("filter", "USER_FORWARD"), of_chain("filter", "MAC_CHAIN_FORWARD"),
            of_chain("filter", "MAC_CHAIN_INPUT"), of_chain("nat", "IP_MASQUERADE"), of_chain("nat", "USER_SNAT"),
            of_chain("nat", "USER_DNAT"),           rule_count_table};
}

// Builds the expected state with the program's own rule builders, but always by appending to empty
// chains. Incremental inserts, deletes and moves must arrive at the same result. It destroys the
// state it is compared with, so a caller has to take now() first.
state expansion() {
    run_iptables({"-F", "USER_FORWARD"});
    run_iptables({"-F", "MAC_CHAIN_FORWARD"});
    run_iptables({"-F", "MAC_CHAIN_INPUT"});
    for (const char* chain : {"IP_MASQUERADE", "USER_SNAT", "USER_DNAT"}) run_iptables({"-t", "nat", "-F", chain});
    // Cleared together with the chains, so the counts compared afterwards come from this expansion
    // alone and not from earlier requests.
    rule_count_table.clear();
    for (const std::string& row : rows_of(packetfilt_path)) {
        std::vector<std::string> words = split_fields(row, " ");
        append_filter_rule(static_cast<int>(words.size()), pointers(words).data());
    }
    // One MAC row stands for rules in two chains, and both are built from the same text.
    for (const std::string& row : rows_of(macfilter_path)) {
        mac_rule_from_line(row, "MAC_CHAIN_FORWARD", "-A", 0);
        mac_rule_from_line(row, "MAC_CHAIN_INPUT", "-A", 0);
    }
    // The row holds a network name, which is resolved here at expansion time, so a changed address
    // shows up in the expected rule. A row with an unknown network or a wrong number of fields
    // adds nothing.
    for (const std::string& row : rows_of(masq_path)) {
        std::vector<std::string> words = split_fields(row, " ");
        network_record network;
        if (words.size() == 2 && lookup_network(words[0], network) == 1)
            masquerade_rule(1, network.address, network.mask, words[1], 0);
    }
    // Rows of one-protocol services: an inserted tcp/udp row stands in the reverse order of an
    // appended one, which the expansion would not give.
    for (const std::string& row : rows_of(snat_path)) {
        // The fifth field may be absent or "0"; a row with any other value there is left out of
        // the expected chain.
        std::vector<std::string> w = split_fields(row, " ");
        if (w.size() >= 4 && (w.size() < 5 || w[4] == "0")) apply_snat_rule(1, w[0], w[1], w[2], w[3], 0, 0, 0);
    }
    for (const std::string& row : rows_of(dnat_path)) {
        // The builder takes the third field before the second: a row "Any pub web srv2 web81" is
        // passed as Any, web, pub, srv2, web81.
        std::vector<std::string> w = split_fields(row, " ");
        if (w.size() == 5) apply_dnat_rule(1, w[0], w[2], w[1], w[3], w[4], 0);
    }
    return now();
}

struct step {
    const char* request;
    config_handler handler;
    const char* reply;
};

TEST(FilterInvariant, EveryChainFollowsItsRuleFileAfterEveryRequest) {
    set_up();
    // Adds the two unusable objects to the usual ones. A request can then name an object that is
    // found in its file but whose rule iptables refuses, which is where file, chain and counts
    // could drift apart.
    write_file("/var/config/networks", std::string(networks) + broken_objects_networks);
    write_file("/var/config/services", std::string(services) + broken_objects_services);
    write_file(network_groups_path, "-----\n");
    write_file(service_groups_path, "-----\n");
    const config_handler pf = packetfilter_handler, mac = adv_pktfilt_rules_handler, masq = masquerade_handler,
                         net = network_handler, svc = service_handler, zone = interface_ip_handler, snat = snat_handler,
                         dnat = dnat_handler;
    // The steps share one growing state, so their order matters. For example, MAC row 55 becomes
    // 77, which is why changing 66 into the same 77 row is then a duplicate, and the later delete
    // names 77. Rows that refer to srv2, web81 or LAN must already exist when those objects are
    // edited. A new step may change what later ones find, and the packet filter steps also fix the
    // final row list checked at the end.
    const step steps[] = {
        {"set packetfilter badnet web srv1 ACCEPT", pf, "SUCCESS"},
        {"set packetfilter LAN dns srv2 DROP", pf, "SUCCESS"},
        {"set packetfilter LAN badport srv3 ACCEPT", pf, "SUCCESS"},
        {"set packetfilter srv1 web Any REJECT", pf, "SUCCESS"},
        {"set packetfilter srv2 all Any DROP", pf, "SUCCESS"},
        // Deleting the first row by its own number must not take the DROP row's rules.
        {"del packetfilter badnet web srv1 ACCEPT 1", pf, "SUCCESS"},
        // A stale number: the row named is the REJECT row, the number is another row's.
        {"del packetfilter srv1 web Any REJECT 1", pf, "SUCCESS"},
        {"del packetfilter srv9 web Any REJECT 2", pf, "SUCCESS"},
        {"set packetfilter srv3 web81 Any ACCEPT", pf, "SUCCESS"},
        {"edit packetfilter srv2 all Any DROP srv2 ping Any DROP 1", pf, "SUCCESS"},
        {"edit packetfilter srv8 all Any DROP srv1 dns Any ACCEPT 2", pf, "SUCCESS"},
        {"move packetfilter x x x x srv3 web81 Any ACCEPT 9 1", pf, "SUCCESS"},
        {"move packetfilter x x x x LAN dns srv2 DROP 1 99", pf, "SUCCESS"},
        {"move packetfilter x x x x srv7 web Any DROP 1 2", pf, "ERROR"},
        {"set adv_packetfilter 00:11:22:33:44:zz LAN web ACCEPT", mac, "ERROR"},
        {"set adv_packetfilter 00:11:22:33:44:55 LAN web ACCEPT", mac, "SUCCESS"},
        {"set adv_packetfilter 00:11:22:33:44:66 LAN dns DROP", mac, "SUCCESS"},
        {"edit adv_packetfilter 00:11:22:33:44:55 LAN web ACCEPT 00:11:22:33:44:77 LAN web ACCEPT", mac, "SUCCESS"},
        {"edit adv_packetfilter 00:11:22:33:44:66 LAN dns DROP 00:11:22:33:44:77 LAN web ACCEPT", mac,
         "ERROR:MAC filter Rule already present"},
        {"edit adv_packetfilter 00:11:22:33:44:66 LAN dns DROP 00:11:22:33:44:88 LAN dns DROP", mac, "SUCCESS"},
        // Object and zone changes rebuild the rules that hang on them, in place.
        {"edit network srv2 10.0.0.2 255.255.255.255 srv2 10.0.0.12 255.255.255.255", net, "SUCCESS"},
        {"edit network srv3 10.0.0.3 255.255.255.255 srv3 10.0.0.256 255.255.255.255", net, "ERROR:Invalid IP and Mask Pair"},
        {"set network srv4 10.0.0.4; 255.255.255.255", net, "ERROR:Invalid IP and Mask Pair"},
        {"edit service web81 tcp 1:65535 81 web81 tcp 1:65535 8081", svc, "SUCCESS"},
        {"edit service dns tcp/udp 1:65535 53 dns tcp/udp 1:65535 99999", svc, "ERROR"},
        {"set interface_ip LAN 192.168.1.0 255.255.255.0", zone, "SUCCESS"},
        {"set interface_ip LAN 192.168.1.0 255.255.255.0", zone, "SUCCESS"},
        {"set masquerade LAN eth0", masq, "SUCCESS"},
        {"set masquerade srv1 eth0123456", masq, "ERROR:Interface should have only 8 characters"},
        {"set masquerade srv3 -j", masq, "SUCCESS"},
        {"set masquerade srv2 !eth1", masq, "SUCCESS"},
        {"set masquerade srv1 eth2", masq, "SUCCESS"},
        {"del masquerade LAN eth0", masq, "SUCCESS"},
        {"edit masquerade srv1 eth2 srv1 eth1", masq, "SUCCESS"},
        {"del adv_packetfilter 00:11:22:33:44:77 LAN web ACCEPT", mac, "SUCCESS"},
        {"set snat badnet web Any WAN1Interface 0", snat, "SUCCESS"},
        {"set snat LAN web Any WAN1Interface 0", snat, "SUCCESS"},
        {"set snat srv1 all Any WAN1Interface 0", snat, "SUCCESS"},
        {"edit snat LAN web Any WAN1Interface 0 LAN web81 Any WAN1Interface 0", snat, "SUCCESS"},
        {"edit snat badnet web Any WAN1Interface 0 srv2 web Any WAN1Interface 0", snat, "SUCCESS"},
        {"del snat srv1 all Any WAN1Interface 0", snat, "SUCCESS"},
        {"set dnat badnet pub web srv1 web", dnat, "SUCCESS"},
        {"set dnat Any pub badport srv1 web", dnat, "SUCCESS"},
        {"set dnat Any pub web srv2 web81", dnat, "SUCCESS"},
        {"set dnat Any pub web81 srv3 web", dnat, "SUCCESS"},
        {"edit dnat Any pub web srv2 web81 Any pub web srv3 web81", dnat, "SUCCESS"},
        {"del dnat badnet pub web srv1 web", dnat, "SUCCESS"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.request);
        EXPECT_EQ(call(s.handler, s.request), s.reply);
        // Must be read before expansion(), which flushes and refills the chains. Since that refill
        // leaves the correct state behind, a mismatch in one step does not by itself make the next
        // ones fail.
        const state held = now();
        const state expected = expansion();
        EXPECT_EQ(held, expected) << "USER_FORWARD rules " << held.forward.size() << " vs " << expected.forward.size();
    }
    // Rows are found by their content, not by the number sent. "srv2 all" was edited as number 1
    // while it stood third, and the edit of the absent srv8 row still added "srv1 dns". Moving
    // srv3 to 1 puts it first; moving "LAN dns" to 99, past the end, puts it last. The badport row
    // keeps its place in the file although iptables refuses its rule.
    EXPECT_EQ(rows_of(packetfilt_path), (lines{"srv3 web81 Any ACCEPT", "LAN badport srv3 ACCEPT", "srv2 ping Any DROP",
                                              "srv1 dns Any ACCEPT", "LAN dns srv2 DROP"}));
}

// What the invariant cannot see: SNAT values refused before anything is written.
TEST(FilterInvariant, RefusedNatValuesChangeNothing) {
    set_up();
    // Written straight to the file, so no rule for this row is in the chain. USER_SNAT must
    // therefore stay empty in the loop below: a rule there could only come from a request that was
    // refused.
    write_file(snat_path, "LAN all Any WAN1Interface 0\n");
    // The last SNAT field takes 0 or 1, so x and 2 are refused. An edit of an unknown row is an
    // error here, unlike a packet filter edit, which adds the new row. For snat_failover the first
    // number is a row counted from 1: with one row stored, 0 and 2 are both out of range, and 1x
    // is not a number.
    const step steps[] = {
        {"set snat srv1 all Any WAN1Interface x", snat_handler, "ERROR"},
        {"set snat srv1 all Any WAN1Interface 2", snat_handler, "ERROR"},
        {"edit snat srv9 all Any WAN1Interface 0 srv1 all Any WAN1Interface 0", snat_handler, "ERROR"},
        {"set snat_failover 2 1", snat_failover, "ERROR"},
        {"set snat_failover 0 1", snat_failover, "ERROR"},
        {"set snat_failover 1 x", snat_failover, "ERROR"},
        {"set snat_failover 1x 1", snat_failover, "ERROR"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.request);
        EXPECT_EQ(call(s.handler, s.request), s.reply);
        EXPECT_EQ(read_file(snat_path), "LAN all Any WAN1Interface 0\n");
        EXPECT_TRUE(of_chain("nat", "USER_SNAT").empty());
    }
    // The same request with a valid row and value goes through and changes only the last field of
    // row 1, from 0 to 1.
    EXPECT_EQ(call(snat_failover, "set snat_failover 1 1"), "SUCCESS");
    EXPECT_EQ(read_file(snat_path), "LAN all Any WAN1Interface 1\n");
}

// A tenth row is edited like any other (its number must not read as a failure of the file).
TEST(FilterInvariant, TheTenthSnatRowIsEditedLikeAnyOther) {
    set_up();
    // Ten sources, with srv3 last, so that its row is number 10. Adding or removing a name would
    // move the edit below to another row number.
    const char* sources[] = {"LAN", "LANInterface", "WLAN", "WLANInterface", "WAN2", "WAN2Interface", "srv1", "srv2", "pub", "srv3"};
    for (const char* source : sources)
        ASSERT_EQ(call(snat_handler, std::string("set snat ") + source + " all Any WAN1Interface 0"), "SUCCESS");
    EXPECT_EQ(call(snat_handler, "edit snat srv3 all Any WAN1Interface 0 srv3 web Any WAN1Interface 0"), "SUCCESS");
    EXPECT_EQ(rows_of(snat_path).back(), "srv3 web Any WAN1Interface 0");
    // srv3 is 10.0.0.3. The old row covered all services and has no port match, while the new one
    // is for web and carries --dport 80. Finding none of the first kind and exactly one of the
    // second shows that the rule was replaced, neither doubled nor left behind.
    int old_rules = 0, new_rules = 0;
    for (const std::string& rule : of_chain("nat", "USER_SNAT")) {
        if (rule.find("-s 10.0.0.3/32") == std::string::npos) continue;
        (rule.find("--dport 80") == std::string::npos ? old_rules : new_rules)++;
    }
    EXPECT_EQ(old_rules, 0);
    EXPECT_EQ(new_rules, 1);
}

// With /var/config full a row cannot be written: the request answers an error and leaves every
// chain as its (unchanged) rule file gives it.
TEST(FilterInvariant, ARowThatCannotBeStoredChangesNoRule) {
    // Has to come before set_up(): a mount hides what the directory held, so fixture files written
    // earlier would no longer be visible.
    full_filesystem config("/var/config");
    ASSERT_TRUE(config.mounted());
    set_up();
    write_file(network_groups_path, "-----\n");
    write_file(service_groups_path, "-----\n");
    const config_handler pf = packetfilter_handler, mac = adv_pktfilt_rules_handler, masq = masquerade_handler;
    // Stored while there is still room. These are assertions because the requests after the fill
    // name these rows, and would be refused for another reason if they were missing.
    const step before[] = {
        {"set packetfilter LAN web srv1 ACCEPT", pf, "SUCCESS"},
        {"set packetfilter LAN dns srv2 DROP", pf, "SUCCESS"},
        {"set adv_packetfilter 00:11:22:33:44:55 LAN web ACCEPT", mac, "SUCCESS"},
        {"set adv_packetfilter 00:11:22:33:44:99 LAN all DROP", mac, "SUCCESS"},
        {"set masquerade LAN eth1", masq, "SUCCESS"},
        {"set masquerade srv3 eth1", masq, "SUCCESS"},
    };
    for (const step& s : before) ASSERT_EQ(call(s.handler, s.request), s.reply) << s.request;
    // Copied before the fill, as the text that each rule file must still hold after every refused
    // request.
    const std::string packetfilt = read_file(packetfilt_path), macfilter = read_file(macfilter_path),
                      masqrows = read_file(masq_path);
    config.fill();
    // Adds, deletes, edits and moves for the filters, then a first SNAT row and two object edits.
    // The deletes and edits name rows stored above, so the error comes from the storing and not
    // from a row that was not found. A delete fails as well, although it would make the file
    // shorter.
    const step steps[] = {
        {"set packetfilter srv1 web Any REJECT", pf, "ERROR"},
        {"del packetfilter LAN web srv1 ACCEPT 1", pf, "ERROR"},
        {"edit packetfilter LAN dns srv2 DROP srv3 dns Any DROP 2", pf, "ERROR"},
        {"move packetfilter x x x x LAN dns srv2 DROP 2 1", pf, "ERROR"},
        {"set adv_packetfilter 00:11:22:33:44:66 LAN dns DROP", mac, "ERROR"},
        {"del adv_packetfilter 00:11:22:33:44:55 LAN web ACCEPT", mac, "ERROR"},
        {"edit adv_packetfilter 00:11:22:33:44:55 LAN web ACCEPT 00:11:22:33:44:77 LAN web ACCEPT", mac, "ERROR"},
        {"set masquerade srv1 eth1", masq, "ERROR"},
        {"del masquerade LAN eth1", masq, "ERROR"},
        {"edit masquerade LAN eth1 srv2 eth1", masq, "ERROR"},
        {"set snat LAN all Any WAN1Interface 0", snat_handler, "ERROR"},
        {"edit network srv2 10.0.0.2 255.255.255.255 srv2 10.0.0.12 255.255.255.255", network_handler, "ERROR"},
        {"edit service dns tcp/udp 1:65535 53 dns tcp/udp 1:65535 54", service_handler, "ERROR"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.request);
        EXPECT_EQ(call(s.handler, s.request), s.reply);
        EXPECT_EQ(read_file(packetfilt_path), packetfilt);
        EXPECT_EQ(read_file(macfilter_path), macfilter);
        EXPECT_EQ(read_file(masq_path), masqrows);
        // The object files are compared with the fixture's own text, since no request in this test
        // has changed them.
        EXPECT_EQ(read_file("/var/config/networks"), networks);
        EXPECT_EQ(read_file("/var/config/services"), services);
        // No SNAT row was stored before the fill, so the refused set must not leave even an empty
        // file behind.
        EXPECT_FALSE(std::filesystem::exists(snat_path));
        EXPECT_TRUE(of_chain("nat", "USER_SNAT").empty());
        // The rule files are unchanged, so the expansion rebuilds the same chains each time and
        // every step starts from the same state. A handler that touched iptables before it failed
        // to store the row would show up here as a difference.
        const state held = now();
        EXPECT_EQ(held, expansion());
    }
}

}  // namespace

// The DHCP server's command handlers, called in-process inside a sandbox of their own so that
// they work on the real /var/config and /var/run paths and the recording start scripts.
#include "cfgmgrd/handlers/dhcp_server_handlers.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using namespace cfgtest;
using handler = handler_function;

// Calls the handler functions directly with complete command lines and checks both the reply and
// the exact text left in the zone files, host lists, journal and scheduler. The functions share no
// objects with the tests, only these files, so a test first puts them in a known state, mostly
// through set_up_files, and then reads them back after each step. The functions ending in set,
// edit, delete or add are tested for their edits, while the ones ending in handler are also tested
// for choosing by the verb and restarting the server.
const std::string lan_conf = "/var/config/dhcpd_lan.conf";
const std::string wlan_conf = "/var/config/dhcpd_wlan.conf";
const std::string lan_hosts = "/var/config/dhcpfixedhostlan.conf";
const std::string journal = "/var/config/buildrun";
// The recording script adds one line of arguments for each run, so "\n\n" stands for two restarts
// without arguments, and a missing file for none.
const std::string restarts = "/var/standin/dhcp_server_init.calls";

// The range spans the whole network, from .1 to .254. The range tests depend on that, because such
// a range is treated as a default that the first range set by hand replaces.
const std::string lan_block =
    "subnet 192.168.2.0 netmask 255.255.255.0{\n"
    "range 192.168.2.1 192.168.2.254;\n"
    "default-lease-time 600;\n"
    "max-lease-time 86400;\n"
    "option routers 192.168.2.1;\n"
    "option domain-name \"lan\";\n"
    "option domain-name-servers 192.168.2.1;\n"
    "}\n";

std::string call(handler h, const std::string& text) { return call_handler(h, text); }

// Keeps a file that was never created apart from one that is empty, which read_file alone would
// not show in a comparison.
std::string text_of(const std::string& path) { return fs::exists(path) ? read_file(path) : "<missing>"; }

// Puts the LAN files and the interface table in a known state and sets the restart count back to
// nothing. The journal, the host counter and the WLAN's files are not touched, so a test that
// depends on them has to prepare them itself.
void set_up_files(const std::string& lan = lan_block) {
    fs::create_directories("/var/config");
    fs::create_directories("/var/run");
    fs::remove(restarts);
    write_file(lan_conf, lan);
    write_file(lan_hosts, "");
    write_file("/var/run/interface", "eth0 192.168.2.1 255.255.255.0\nra0 192.168.3.1 255.255.255.0\n");
}

TEST(DhcpServerHelpers, LeaseSecondsCounterAndRangeCheck) {
    struct lease_row {
        const char *days, *hours, *minutes;
        int seconds;
    };
    // One day, one hour and one minute are 86400 + 3600 + 60 = 90060 seconds. Days go up to 364,
    // hours to 23 and minutes to 59, so the longest lease is a minute short of 365 days. A total
    // of zero, a negative part or trailing letters give -1.
    const lease_row leases[] = {
        {"1", "1", "1", 90060}, {"0", "0", "1", 60},    {"364", "23", "59", 31535940},
        {"0", "0", "0", -1},    {"365", "0", "0", -1},  {"0", "24", "0", -1},
        {"0", "0", "60", -1},   {"-1", "0", "0", -1},   {"1x", "0", "0", -1},
    };
    for (const lease_row& r : leases)
        EXPECT_EQ(lease_seconds(r.days, r.hours, r.minutes), r.seconds) << r.days << " " << r.hours << " " << r.minutes;

    fs::create_directories("/var/config");
    fs::remove("/var/config/dhcpval");
    // Without its file the counter reads as 0, so numbering can start on a fresh system.
    EXPECT_EQ(fixed_host_counter(), 0);
    write_file("/var/config/dhcpval", "9");
    EXPECT_EQ(raise_fixed_host_counter(), 10);  // decimal past one digit
    EXPECT_EQ(fixed_host_counter(), 10);

    struct range_row {
        const char *network, *mask, *first, *last;
        int inside;
    };
    // The first address must lie above the network address and the last must be greater than the
    // first, so a range of one address is refused. The last may be the broadcast address, here
    // .255. A mask with a gap in its one bits is refused whatever the addresses are.
    const range_row ranges[] = {
        {"192.168.2.0", "255.255.255.0", "192.168.2.1", "192.168.2.255", 1},
        {"192.168.2.0", "255.255.255.0", "192.168.2.0", "192.168.2.9", 0},
        {"192.168.2.0", "255.255.255.0", "192.168.2.9", "192.168.3.1", 0},
        {"192.168.2.0", "255.255.255.0", "192.168.2.9", "192.168.2.9", 0},
        {"192.168.2.0", "255.255.255.0", "192.168.2.9", "192.168.2.5", 0},
        {"192.168.2.0", "255.255.0.255", "192.168.2.1", "192.168.2.5", 0},
    };
    for (const range_row& r : ranges)
        EXPECT_EQ(dhcp_range_in_subnet(r.network, r.mask, r.first, r.last), r.inside) << r.first << "-" << r.last;
}

TEST(DhcpServerSubnet, SetReplacesEveryBlockAndRefusesBadValuesUntouched) {
    set_up_files(lan_block + "subnet 10.0.0.0 netmask 255.0.0.0{\n}\nhost hostname1{\nfixed-address 192.168.2.9;\n}\n");
    // Two entries belong to the LAN, for different networks, and one to the WLAN for the LAN's own
    // network. This shows that the zone word decides what a new subnet removes, not the network.
    write_file(journal, "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.1 192.168.2.254\n"
                        "set dhcp range 10.0.0.0 255.0.0.0 10.0.0.1 10.0.0.9\nset dhcp_wlan range 192.168.2.0 "
                        "255.255.255.0 1 2\n");
    const std::string before = read_file(lan_conf);
    // In turn: a mask with a gap, a quote and a semicolon that would break the syntax of the zone
    // file, and a command without its domain. Each must be refused before the file is written.
    for (const char* bad : {"set dhcp subnet 192.168.4.0 255.0.255.0 1 0 0 NULL NULL",
                            "set dhcp subnet 192.168.4.0 255.255.255.0 1 0 0 NULL a\"b",
                            "set dhcp subnet 192.168.4.0 255.255.255.0 1 0 0 NULL a;b",
                            "set dhcp subnet 192.168.4.0 255.255.255.0 1 0 0 NULL"}) {
        EXPECT_EQ(call(dhcp_subnet_set, bad), "ERROR") << bad;
        EXPECT_EQ(read_file(lan_conf), before) << bad;
    }

    ASSERT_EQ(call(dhcp_subnet_set, "set dhcp subnet 192.168.4.0 255.255.255.0 1 2 3 192.168.4.1 home"), "SUCCESS");
    EXPECT_EQ(read_file(lan_conf), "host hostname1{\nfixed-address 192.168.2.9;\n}\n"
                                   "subnet 192.168.4.0 netmask 255.255.255.0{\n"
                                   "max-lease-time 93780;\n"
                                   "option routers 192.168.4.1;\n"
                                   "option domain-name \"home\";\n"
                                   "option domain-name-servers 192.168.2.1;\n"
                                   "}\n");
    EXPECT_EQ(read_file(journal), "set dhcp_wlan range 192.168.2.0 255.255.255.0 1 2\n");

    // An invalid lease time is a year, "NULL" leaves out the router and empties the domain; the
    // WLAN's name server comes from ra0, a zone without an interface row gets empty quotes.
    ASSERT_EQ(call(dhcp_subnet_set, "set dhcp subnet 192.168.4.0 255.255.255.0 0 0 0 NULL NULL"), "SUCCESS");
    // The lease line directly after the brace and directly before the domain proves that no router
    // line was written between them.
    EXPECT_NE(read_file(lan_conf).find("{\nmax-lease-time 31536000;\noption domain-name \"\";\n"), std::string::npos);
    write_file(wlan_conf, "");
    ASSERT_EQ(call(dhcp_subnet_set, "set dhcp_wlan subnet 192.168.3.0 255.255.255.0 1 0 0 300.1.1.1 w"), "SUCCESS");
    EXPECT_EQ(read_file(wlan_conf), "subnet 192.168.3.0 netmask 255.255.255.0{\nmax-lease-time 86400;\n"
                                    "option domain-name \"w\";\noption domain-name-servers 192.168.3.1;\n}\n");
    write_file("/var/run/interface", "");
    ASSERT_EQ(call(dhcp_subnet_set, "set dhcp_wlan subnet 192.168.3.0 255.255.255.0 1 0 0 NULL w"), "SUCCESS");
    EXPECT_NE(read_file(wlan_conf).find("option domain-name-servers \"\";\n"), std::string::npos);
}

TEST(DhcpServerSubnet, EditKeepsRangesAndNameServerDeleteDropsTheBlock) {
    set_up_files(lan_block + "host hostname1{\n}\n");
    EXPECT_EQ(call(dhcp_subnet_edit, "edit dhcp subnet 192.168.9.0 255.255.255.0 1 0 0 NULL x"), "ERROR");
    // An edit rewrites the block where it stands. One hour gives 3600, the router and domain are
    // new, and default-lease-time is dropped, while the range and the name server are carried over
    // from the old block.
    ASSERT_EQ(call(dhcp_subnet_edit, "edit dhcp subnet 192.168.2.0 255.255.255.0 0 1 0 192.168.2.254 new"), "SUCCESS");
    EXPECT_EQ(read_file(lan_conf), "subnet 192.168.2.0 netmask 255.255.255.0{\n"
                                   "range 192.168.2.1 192.168.2.254;\n"
                                   "max-lease-time 3600;\n"
                                   "option routers 192.168.2.254;\n"
                                   "option domain-name \"new\";\n"
                                   "option domain-name-servers 192.168.2.1;\n"
                                   "}\nhost hostname1{\n}\n");

    write_file(journal, "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.1 192.168.2.254\nset x y\n");
    EXPECT_EQ(call(dhcp_subnet_delete, "del dhcp subnet 192.168.9.0 255.255.255.0"), "ERROR");
    ASSERT_EQ(call(dhcp_subnet_delete, "del dhcp subnet 192.168.2.0 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file(lan_conf), "host hostname1{\n}\n");
    EXPECT_EQ(read_file(journal), "set x y\n");
}

TEST(DhcpServerSubnet, HandlersRestartOnlyAfterAChangeAndAnswerItsResult) {
    set_up_files();
    // None of these four may restart the server: get is no verb of the subnet handler, edit is
    // none of the range or fixed-host handlers, and the deleted subnet does not exist.
    EXPECT_EQ(call(dhcp_subnet_handler, "get dhcp subnet 192.168.2.0 255.255.255.0"), "ERROR");
    EXPECT_EQ(call(dhcp_subnet_handler, "del dhcp subnet 192.168.9.0 255.255.255.0"), "ERROR");
    EXPECT_EQ(call(dhcp_range_handler, "edit dhcp range 192.168.2.0 255.255.255.0 192.168.2.5 192.168.2.9"), "ERROR");
    EXPECT_EQ(call(dhcp_fixed_host_handler, "edit dhcp fixed 00:11:22:33:44:55 192.168.2.9"), "ERROR");
    EXPECT_EQ(text_of(restarts), "<missing>");
    EXPECT_EQ(call(dhcp_range_handler, "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.5 192.168.2.9"), "SUCCESS");
    EXPECT_EQ(call(dhcp_subnet_handler, "del dhcp subnet 192.168.2.0 255.255.255.0"), "SUCCESS");
    EXPECT_EQ(read_file(restarts), "\n\n");

    // The direct restart goes through a different script, so it has a record of its own.
    EXPECT_EQ(restart_dhcpd_directly(), 1);
    EXPECT_EQ(read_file("/var/standin/dhcpd_init.calls"), "\n");
}

TEST(DhcpServerRange, SetReplacesTheWholeNetworkDefaultAndRefusesDuplicates) {
    set_up_files();
    const std::string before = read_file(lan_conf);
    struct row {
        const char* request;
        const char* reply;
    };
    const row refused[] = {
        {"set dhcp range 192.168.2.0 255.255.255.0 192.168.2.1 192.168.2.254", "ERROR"},  // already there
        {"set dhcp range 192.168.9.0 255.255.255.0 192.168.9.5 192.168.9.9", "ERROR"},    // no such block
        {"set dhcp range 192.168.2.0 255.255.255.0 192.168.2.5 192.168.2.300", "ERROR"},
        {"set dhcp range 192.168.2.0 255.255.255.0 192.168.2.5", "ERROR"},
    };
    for (const row& r : refused) {
        EXPECT_EQ(call(dhcp_range_set, r.request), r.reply) << r.request;
        EXPECT_EQ(read_file(lan_conf), before) << r.request;
    }
    // The first range takes the place of the whole-network default; the second joins it, since the
    // range it finds is no longer that default.
    ASSERT_EQ(call(dhcp_range_set, "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.10 192.168.2.20"), "SUCCESS");
    ASSERT_EQ(call(dhcp_range_set, "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.30 192.168.2.40"), "SUCCESS");
    const std::string two_ranges = "subnet 192.168.2.0 netmask 255.255.255.0{\n"
                                   "range 192.168.2.10 192.168.2.20;\n"
                                   "range 192.168.2.30 192.168.2.40;\n"
                                   "default-lease-time 600;\n";
    EXPECT_EQ(read_file(lan_conf).substr(0, two_ranges.size()), two_ranges);
    // The whole-network default itself is not added back.
    EXPECT_EQ(call(dhcp_range_set, "set dhcp range 192.168.2.0 255.255.255.0 192.168.2.1 192.168.2.254"), "SUCCESS");
    // The same request was refused above while the default was in the file. Now it succeeds but
    // writes nothing, so the two chosen ranges are not widened to the whole network.
    EXPECT_EQ(read_file(lan_conf).substr(0, two_ranges.size()), two_ranges);

    EXPECT_EQ(call(dhcp_range_delete, "del dhcp range 192.168.9.0 255.255.255.0 192.168.2.10 192.168.2.20"), "ERROR");
    ASSERT_EQ(call(dhcp_range_delete, "del dhcp range 192.168.2.0 255.255.255.0 192.168.2.10 192.168.2.20"), "SUCCESS");
    // The space after the address keeps the search from matching a longer one such as
    // 192.168.2.100.
    EXPECT_EQ(read_file(lan_conf).find("192.168.2.10 "), std::string::npos);
    EXPECT_NE(read_file(lan_conf).find("range 192.168.2.30 192.168.2.40;\ndefault"), std::string::npos);
}

TEST(DhcpServerFixedHosts, AddNumbersHostsAndRefusesTakenOrMalformedValues) {
    set_up_files();
    fs::remove("/var/config/dhcpval");
    // With the counter file gone the names start at hostname1. Each host is stored twice under
    // that name, as a row in the host list and as a block in the zone file, and deleting relies on
    // the name to link the two.
    ASSERT_EQ(call(dhcp_fixed_host_add, "set dhcp fixed 00:11:22:33:44:55 192.168.2.5"), "SUCCESS");
    ASSERT_EQ(call(dhcp_fixed_host_add, "set dhcp fixed 00:11:22:33:44:66 192.168.2.50"), "SUCCESS");
    EXPECT_EQ(read_file(lan_hosts), "hostname1 00:11:22:33:44:55 192.168.2.5\nhostname2 00:11:22:33:44:66 192.168.2.50\n");
    EXPECT_EQ(read_file(lan_conf), lan_block +
                                       "host hostname1{\nhardware ethernet 00:11:22:33:44:55;\nfixed-address 192.168.2.5;\n}\n"
                                       "host hostname2{\nhardware ethernet 00:11:22:33:44:66;\nfixed-address 192.168.2.50;\n}\n");
    EXPECT_EQ(read_file(restarts), "\n\n");

    const std::string hosts = read_file(lan_hosts), conf = read_file(lan_conf);
    struct row {
        const char* request;
        const char* reply;
    };
    // A taken address or MAC has its own message. A MAC with a one-digit last byte, a MAC with a
    // letter beyond f and an octet of 256 give the plain error.
    const row refused[] = {
        {"set dhcp fixed 00:11:22:33:44:AA 192.168.2.5", "ERROR:IP Address is already assigned"},
        {"set dhcp fixed 00:11:22:33:44:55 192.168.2.7", "ERROR:MAC Address is already assigned"},
        {"set dhcp fixed 00:11:22:33:44:5 192.168.2.7", "ERROR"},
        {"set dhcp fixed 00:11:22:33:44:5g 192.168.2.7", "ERROR"},
        {"set dhcp fixed 00:11:22:33:44:77 192.168.2.256", "ERROR"},
        {"set dhcp_wlan fixed 00:11:22:33:44:77 192.168.3.7", "ERROR"},  // no WLAN list
    };
    for (const row& r : refused) EXPECT_EQ(call(dhcp_fixed_host_add, r.request), r.reply) << r.request;
    EXPECT_EQ(call(dhcp_fixed_host_add, "set dhcp fixed 00:11:22:33:44:5A 192.168.2.9"), "SUCCESS") << "other MAC";
    EXPECT_EQ(call(dhcp_fixed_host_add, "set dhcp fixed 00:11:22:33:44:5a 192.168.2.8"),
              "ERROR:MAC Address is already assigned")
        << "case of the MAC";
    // Refused requests use up no number and cause no restart: three hosts were added, so the
    // counter is 3 and the server was restarted three times.
    EXPECT_EQ(fixed_host_counter(), 3);
    EXPECT_EQ(read_file(restarts), "\n\n\n");
}

TEST(DhcpServerFixedHosts, DeleteRemovesExactlyThatHostEverywhere) {
    // hostname1 is a prefix of hostname10, and the longer name comes first, so a deletion matching
    // by prefix would take the wrong block.
    set_up_files(lan_block + "host hostname10{\nfixed-address 192.168.2.10;\n}\n"
                             "host hostname1{\nhardware ethernet 00:11:22:33:44:55;\nfixed-address 192.168.2.5;\n}\n");
    write_file(lan_hosts, "hostname10 00:11:22:33:44:10 192.168.2.10\nhostname1 00:11:22:33:44:55 192.168.2.5\n");
    write_file("/var/run/dhcpd.fixedhosts", "00:11:22:33:44:55 x\n192.168.2.5 y\n192.168.2.50 z\nab\n00:11:22:33:44:10\n");
    // The MAC is from one row and the address from the other. Both have to match in the same row,
    // so nothing is deleted or restarted.
    EXPECT_EQ(call(dhcp_fixed_host_delete, "del dhcp fixed 00:11:22:33:44:55 192.168.2.10"), "ERROR") << "not one row";
    EXPECT_EQ(text_of(restarts), "<missing>");

    ASSERT_EQ(call(dhcp_fixed_host_delete, "del dhcp fixed 00:11:22:33:44:55 192.168.2.5"), "SUCCESS");
    EXPECT_EQ(read_file(lan_hosts), "hostname10 00:11:22:33:44:10 192.168.2.10\n");
    EXPECT_EQ(read_file(lan_conf), lan_block + "host hostname10{\nfixed-address 192.168.2.10;\n}\n");
    EXPECT_EQ(read_file("/var/run/dhcpd.fixedhosts"), "192.168.2.50 z\n00:11:22:33:44:10\n");
    EXPECT_EQ(read_file(restarts), "\n");
}

TEST(DhcpServerSettings, BlockValuesAndSubnetRows) {
    set_up_files(lan_block + "subnet 10.0.0.0 netmask 255.0.0.0{\nmax-lease-time 60;\n}\n");
    struct row {
        handler h;
        const char* request;
        const char* reply;
    };
    // The two blocks have different lease times, so a value read from the wrong block would show.
    // An option or a block that is not found gives an empty reply, while a bad mask or a missing
    // zone file is an error.
    const row rows[] = {
        {dhcp_lease_time_get, "get dhcp lease 192.168.2.0 255.255.255.0", "86400"},
        {dhcp_lease_time_get, "get dhcp lease 10.0.0.0 255.0.0.0", "60"},
        {dhcp_routers_get, "get dhcp routers 192.168.2.0 255.255.255.0", "192.168.2.1"},
        {dhcp_routers_get, "get dhcp routers 10.0.0.0 255.0.0.0", ""},
        {dhcp_domain_name_get, "get dhcp domain 192.168.2.0 255.255.255.0", "lan"},
        {dhcp_domain_name_get, "get dhcp domain 192.168.9.0 255.255.255.0", ""},
        {dhcp_domain_name_get, "get dhcp domain 192.168.9.0 255.255.0.255", "ERROR"},
        {dhcp_domain_name_get, "get dhcp_wlan domain 192.168.2.0 255.255.255.0", "ERROR"},  // no WLAN file
    };
    for (const row& r : rows) EXPECT_EQ(call(r.h, r.request), r.reply) << r.request;

    // The network and mask come from the LAN row, the interface address from the LANInterface row.
    // The WLAN has no row here and gives an error, unlike an unknown item, which gives an empty
    // reply.
    write_file("/var/run/networks", "LAN 192.168.2.0 255.255.255.0\nLANInterface 192.168.2.1 255.255.255.255\n");
    const row subnet_rows[] = {
        {dhcp_subnet_get, "get dhcp subnet subnet", "192.168.2.0"},
        {dhcp_subnet_get, "get dhcp subnet mask", "255.255.255.0"},
        {dhcp_subnet_get, "get dhcp subnet interface", "192.168.2.1"},
        {dhcp_subnet_get, "get dhcp subnet other", ""},
        {dhcp_subnet_get, "get dhcp_wlan subnet subnet", "ERROR"},
    };
    for (const row& r : subnet_rows) EXPECT_EQ(call(r.h, r.request), r.reply) << r.request;
}

TEST(DhcpServerStatus, ZonesAreListedAndTheLeaseJobStaysWhileOneIsServed) {
    set_up_files();
    const std::string zones = "/var/config/dhcpd_conf", scheduler = "/var/config/scheduler";
    const std::string job = "(ln -sf /bin/dhcpd-updleases /var/cron/cron.tenmins/dhcpd-updleases)\n";
    fs::remove(zones);
    fs::remove(scheduler);
    EXPECT_EQ(call(dhcp_server_status_handler, "set dhcp status enable"), "ERROR") << "no zone list";
    write_file(zones, "");
    EXPECT_EQ(call(dhcp_server_status_handler, "get dhcp status"), "");
    ASSERT_EQ(call(dhcp_server_status_handler, "set dhcp status enable"), "SUCCESS");
    // The word enabled is accepted as well as enable.
    ASSERT_EQ(call(dhcp_server_status_handler, "set dhcp_wlan status enabled"), "SUCCESS");
    EXPECT_EQ(read_file(zones), "LAN\nWLAN\n");
    // Two zones are on, yet the job is listed once.
    EXPECT_EQ(read_file(scheduler), job);
    struct stat info {};
    ASSERT_EQ(stat(scheduler.c_str(), &info), 0);
    // The scheduler file holds a shell command, so its owner must be able to execute it.
    EXPECT_EQ(info.st_mode & 0100, 0100u);
    EXPECT_EQ(call(dhcp_server_status_handler, "get dhcp_wlan status"), "checked");

    // The WLAN is still served, so the job has to stay; it goes when the last zone is switched
    // off, leaving an empty file.
    ASSERT_EQ(call(dhcp_server_status_handler, "set dhcp status disable"), "SUCCESS");
    EXPECT_EQ(read_file(zones), "WLAN\n");
    EXPECT_EQ(read_file(scheduler), job);
    ASSERT_EQ(call(dhcp_server_status_handler, "set dhcp_wlan status disable"), "SUCCESS");
    EXPECT_EQ(read_file(scheduler), "");
    EXPECT_EQ(call(dhcp_server_status_handler, "get dhcp status"), "");
    EXPECT_EQ(call(dhcp_server_status_handler, "del dhcp status"), "ERROR");
    // One restart for each of the four successful set requests; the failed set, the get requests
    // and the refused del add none.
    EXPECT_EQ(read_file(restarts), "\n\n\n\n");
}

}  // namespace

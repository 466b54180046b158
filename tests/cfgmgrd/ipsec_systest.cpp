// The IPsec connection store and its handlers, called in-process inside a sandbox of their
// own so that they work on the real /var/config and /var/run paths.
#include "cfgmgrd/handlers/ipsec_handlers.h"
#include "cfgmgrd/handlers/ipsec_store.h"
#include "cfgmgrd/journal.h"
#include "common/ipsec_sections.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace cfgtest;
using handler = handler_function;

// Lays down one known state for the configuration files and their runtime copies, so a test can
// call this again to drop whatever an earlier step stored. process_status is not among them; the
// tests that depend on it write it themselves.
void set_up_files() {
    std::filesystem::create_directories("/var/config");
    std::filesystem::create_directories("/var/run/ipsecfiles");
    // These four files supply the addresses that a stored section is built from. For eth1, lan,
    // peer and remote, left comes from the interface row, the two subnets and right from the
    // networks rows, and leftnexthop from def_gateway, found through the mapping of LAN to eth1.
    // Changing a value here changes the section text expected below.
    write_file("/var/config/interface", "eth1 192.168.1.1 255.255.255.0\n");
    write_file("/var/config/networks",
               "lan 192.168.1.0 255.255.255.0\nremote 10.0.0.0 255.255.255.0\n"
               "peer 5.6.7.8 255.255.255.255\n");
    write_file("/var/config/interface_mapping", "LAN=eth1\n");
    write_file("/var/config/def_gateway", "LAN=192.168.1.254\n");
    write_file("/var/config/buildrun", "");
    for (const char* path : {ipsec::conf_path, ipsec::run_conf_path})
        write_file(path, "config setup\n\tplutodebug=none\n\n");
    for (const char* path : {ipsec::secrets_path, ipsec::run_secrets_path, ipsec::connections_path,
                             ipsec::run_connections_path})
        write_file(path, "");
}

// Serves one request text with the handler.
std::string call(handler h, const std::string& text) { return call_handler(h, text); }

// Reads the saved configuration, not the runtime copy. The result of the lookup is dropped, so
// when nothing is put into the value the caller just gets an empty string and cannot tell a
// missing key from an empty one.
std::string section_value(const std::string& name, const std::string& key) {
    std::string value;
    ipsec_conf_get(ipsec::conf_path, ipsec_conn_section, name, key, value);
    return value;
}

// The name stands between the field words and their values, so the defaults give "set ipsec conn
// local_gw subnet_l remote_ip subnet_r vpn eth1 lan peer remote". The tail must keep the order of
// the four field words.
std::string add_vpn(const std::string& name, const std::string& verb = "set",
                    const std::string& tail = "eth1 lan peer remote") {
    return call(ipsec::ipsec_conn_handler,
                verb + " ipsec conn local_gw subnet_l remote_ip subnet_r " + name + " " + tail);
}

TEST(IpsecStore, AddWritesRowAndSectionAndRefusesDuplicates) {
    set_up_files();
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    // A new row starts disabled: the second field is d here and turns to e once the status is
    // enabled. Fields five to eight hold the names as requested, not the addresses they resolve
    // to.
    EXPECT_EQ(read_file(ipsec::connections_path), "vpn:d:m:d:eth1:lan:peer:remote:d:0.0.0.0\n");
    EXPECT_EQ(read_file(ipsec::run_connections_path), read_file(ipsec::connections_path));
    EXPECT_EQ(read_file(ipsec::conf_path),
              "config setup\n\tplutodebug=none\n\n"
              "conn vpn\n\tleft=192.168.1.1\n\tleftsubnet=192.168.1.0/24\n\tright=5.6.7.8\n"
              "\tleftnexthop=192.168.1.254\n\trightsubnet=10.0.0.0/24\n\n");
    EXPECT_EQ(add_vpn("vpn"), "ERROR:Connection by this name already exists");
    // A new name is not enough. The four tail values are the same as those of vpn, and that
    // combination may be stored once.
    EXPECT_EQ(add_vpn("vpn2"), "ERROR:Connection with the given attributes already exists");
    EXPECT_EQ(add_vpn("vpn", "edit"), "SUCCESS");  // the edit removes the old one first
    EXPECT_EQ(ipsec::edit_connection_record(ipsec::connections_path, {}, 'c'), 1);
    EXPECT_EQ(ipsec::connection_attributes_exist("eth1", "lan", "peer", "remote"), 'y');

    // Any and none have no row in the networks file, yet they are accepted as remote values. The
    // local half repeats that of vpn, so it is the whole combination that has to differ.
    ASSERT_EQ(add_vpn("far", "set", "eth1 lan Any none"), "SUCCESS");
    EXPECT_EQ(ipsec::connection_attributes_exist("eth1", "lan", "Any", "none"), 'y');
    // Neither connection has been enabled, so "all" counts disabled rows too.
    EXPECT_EQ(call(ipsec::ipsec_conn_count_get, "get ipsec conn count all"), "2");
}

TEST(IpsecStore, ConnectionNamesAndRefusedAddsBlockTheSettings) {
    set_up_files();
    // One name for each rule: 16 characters where 15 is the longest accepted below, a leading
    // digit, and a colon, which separates the fields of a stored row.
    for (const char* bad : {"abcdefghijklmnop", "1vpn", "vp:n"})
        EXPECT_EQ(add_vpn(bad), "ERROR") << bad;
    EXPECT_EQ(add_vpn("vpn", "set", "eth1 lan nosuch remote"), "ERROR");  // unknown remote object
    // The add of vpn was just refused, so a setting that follows for that name must fail too.
    // After the accepted add below, the same kind of setting goes through.
    EXPECT_EQ(call(ipsec::ipsec_compress_handler, "set ipsec conn compress vpn enable"), "ERROR");
    ASSERT_EQ(add_vpn("abcdefghijklmno"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_compress_handler, "set ipsec conn compress abcdefghijklmno enable"),
              "SUCCESS");
}

TEST(IpsecStore, RefusedValuesRemoveTheConnection) {
    struct row {
        handler h;
        std::string request;  // the connection name is "vpn"
        // Selects the checks: a kept row compares one stored key, a refused one expects every
        // trace of the connection to be gone, so its key and stored stay empty.
        bool kept;
        std::string key, stored;
    };
    // The values sit on the edges of the ranges: a keylife of 299 is refused and 300 stored, an
    // spi of 0x0ff is refused, 0x100 stored and 0x1000 refused. Trailing text as in 300x refuses
    // the whole value, and 0 keying tries is stored as %forever. The quote in the last key would
    // end the quoted string that the secrets file keeps it in.
    const row rows[] = {
        {ipsec::ipsec_keylife_handler, "set ipsec conn ike keylife vpn 299", false, "", ""},
        {ipsec::ipsec_keylife_handler, "set ipsec conn ike keylife vpn 86401", false, "", ""},
        {ipsec::ipsec_keylife_handler, "set ipsec conn ike keylife vpn 300x", false, "", ""},
        {ipsec::ipsec_keylife_handler, "set ipsec conn ike keylife vpn 300", true, "keylife", "300"},
        {ipsec::ipsec_spi_handler, "set ipsec conn manual spi vpn 0x0ff", false, "", ""},
        {ipsec::ipsec_spi_handler, "set ipsec conn manual spi vpn 0x1000", false, "", ""},
        {ipsec::ipsec_spi_handler, "set ipsec conn manual spi vpn 0x100", true, "spi", "0x100"},
        {ipsec::ipsec_keyingtries_handler, "set ipsec conn ike keyingtries vpn 0", true,
         "keyingtries", "%forever"},
        {ipsec::ipsec_psk_handler, "set ipsec conn ike psk_secret vpn a\"b", false, "", ""},
    };
    for (const row& r : rows) {
        // Each row needs a fresh start, because a refused value deletes the connection the next
        // row works on.
        set_up_files();
        // Of these journal lines a refusal may remove only the one for vpn. The vpn2 line shows
        // that the name is compared as a whole and not as a prefix.
        write_file("/var/config/buildrun", "set ipsec conn compress vpn enable\n"
                                           "set ipsec conn compress vpn2 enable\n");
        ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
        EXPECT_EQ(call(r.h, r.request), r.kept ? "SUCCESS" : "ERROR") << r.request;
        if (r.kept) {
            EXPECT_EQ(section_value("vpn", r.key), r.stored) << r.request;
        } else {
            EXPECT_EQ(read_file(ipsec::connections_path), "") << r.request;
            EXPECT_EQ(read_file(ipsec::conf_path), "config setup\n\tplutodebug=none\n\n");
            EXPECT_EQ(read_file("/var/config/buildrun"), "set ipsec conn compress vpn2 enable\n");
        }
    }
}

TEST(IpsecStore, ManualKeysAreStoredInHexAndNeverAnswered) {
    set_up_files();
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    ASSERT_EQ(call(ipsec::ipsec_manual_algos_handler,
                   "set ipsec conn manual encrypt_auth_algos vpn 3DES MD5-96"),
              "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_algo_get, "get ipsec conn manual algo_auth vpn"), "MD5-96");
    const std::string key24 = "abcdefghijklmnopqrstuvwx";
    ASSERT_EQ(call(ipsec::ipsec_enckey_handler, "set ipsec conn manual esp_enckey vpn " + key24),
              "SUCCESS");
    std::string hex = section_value("vpn", "espenckey");
    // 24 characters at two hex digits each plus the leading 0x make 50; the first two, a and b,
    // are 61 and 62.
    EXPECT_EQ(hex.size(), 50u);
    EXPECT_EQ(hex.substr(0, 6), "0x6162");
    // The reply is empty rather than an error, although a key is stored.
    EXPECT_EQ(call(ipsec::ipsec_enckey_handler, "get ipsec conn manual esp_enckey vpn"), "");

    // Dropping the first character leaves 23, too short for 3DES. The refusal removes the whole
    // connection, including the key accepted before.
    EXPECT_EQ(call(ipsec::ipsec_enckey_handler,
                   "set ipsec conn manual esp_enckey vpn " + key24.substr(1)),
              "ERROR");
    EXPECT_EQ(read_file(ipsec::connections_path), "");
}

TEST(IpsecStore, PreSharedKeyIsReplacedKeptPrivateAndNeverAnswered) {
    set_up_files();
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    const std::string set = "set ipsec conn ike psk_secret vpn ";
    EXPECT_EQ(call(ipsec::ipsec_psk_handler, set + "first"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_psk_handler, set + "second"), "SUCCESS");
    // The second key replaces the first instead of adding a line. The line is headed by LAN, the
    // mapped name of eth1, and the name of the remote object.
    EXPECT_EQ(read_file(ipsec::secrets_path), "LAN peer: PSK \"second\"\n");
    EXPECT_EQ(read_file(ipsec::run_secrets_path), "LAN peer: PSK \"second\"\n");
    struct stat st {};
    ASSERT_EQ(stat(ipsec::secrets_path, &st), 0);
    // The mask strips the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(call(ipsec::ipsec_psk_handler, "get ipsec conn ike psk_secret vpn"), "");

    EXPECT_EQ(call(ipsec::ipsec_conn_delete_handler, "del ipsec conn vpn"), "SUCCESS");
    EXPECT_EQ(read_file(ipsec::secrets_path), "");
}

TEST(IpsecStore, NetbiosNeedsARemoteSubnet) {
    set_up_files();
    ASSERT_EQ(add_vpn("far", "set", "eth1 lan Any none"), "SUCCESS");
    // Unlike the refused values above, this refusal must leave the connection in place, and
    // disabling what is already off must not alter the row either.
    const std::string before = read_file(ipsec::connections_path);
    EXPECT_EQ(call(ipsec::ipsec_netbios_handler, "set ipsec conn net_bios far enable"),
              "ERROR:Netbios cannot be enabled when Remote Subnet is 'none'");
    EXPECT_EQ(call(ipsec::ipsec_netbios_handler, "set ipsec conn net_bios far disable"), "SUCCESS");
    EXPECT_EQ(read_file(ipsec::connections_path), before);
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_netbios_handler, "set ipsec conn net_bios vpn enable"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_netbios_handler, "get ipsec conn net_bios vpn"), "checked");
}

TEST(IpsecStore, RemoteHostNameIsAMarkerInSectionAndSecrets) {
    set_up_files();
    ASSERT_EQ(call(ipsec::ipsec_conn_handler,
                   "set ipsec conn local_gw subnet_l remote_fqdn subnet_r gw eth1 lan gw.example none"),
              "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_remote_get, "get ipsec conn remote_fqdn gw"), "gw.example");
    EXPECT_EQ(call(ipsec::ipsec_remote_get, "get ipsec conn remote_ip gw"), "");
    // With a host name as the remote end, the secrets file gets a marker line even though no key
    // was set. Deleting the connection has to clear it from both copies.
    EXPECT_EQ(read_file(ipsec::secrets_path), "#gw.example\n");
    EXPECT_EQ(call(ipsec::ipsec_conn_delete_handler, "del ipsec conn gw"), "SUCCESS");
    EXPECT_EQ(read_file(ipsec::secrets_path), "");
    EXPECT_EQ(read_file(ipsec::run_secrets_path), "");
}

TEST(IpsecStore, GlobalSwitchAndTunnelScripts) {
    set_up_files();
    write_file("/var/config/process_status", "");
    struct row {
        handler h;
        std::string request, reply;
    };
    // The order matters, since each request works on the state left by those before it: the count
    // of enabled connections is 1 only after the status request, and the delete finds a running
    // connection to stop.
    const row rows[] = {
        {ipsec::ipsec_debug_handler, "get ipsec debug_ike debug", ""},
        {ipsec::ipsec_debug_handler, "set ipsec debug_ike debug enable", "SUCCESS"},
        {ipsec::ipsec_debug_handler, "get ipsec debug_ike debug", "checked"},
        {ipsec::ipsec_debug_handler, "get ipsec debug_ipsec debug", "ERROR"},  // key missing
        {ipsec::ipsec_debug_handler, "get ipsec debug_other debug", "ERROR"},
        {ipsec::ipsec_status_handler, "get ipsec status", ""},
        {ipsec::ipsec_status_handler, "set ipsec status enable", "SUCCESS"},
        {ipsec::ipsec_status_handler, "get ipsec status", "checked"},
        {ipsec::ipsec_conn_status_handler, "set ipsec conn status vpn enable", "SUCCESS"},
        {ipsec::ipsec_conn_status_handler, "get ipsec conn status vpn", "checked"},
        {ipsec::ipsec_conn_status_handler, "get ipsec conn status nosuch", "ERROR"},
        {ipsec::ipsec_conn_count_get, "get ipsec conn count enabled", "1"},
        {ipsec::ipsec_conn_delete_handler, "del ipsec conn vpn", "SUCCESS"},
    };
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    for (const row& r : rows) EXPECT_EQ(call(r.h, r.request), r.reply) << r.request;
    EXPECT_EQ(read_file("/var/config/process_status"), "IPSEC\n");
    // The helper searches connection sections only, so the plutodebug key in the setup section is
    // not found.
    EXPECT_EQ(section_value("", "plutodebug"), "");
    // Each line holds the arguments of one call. The global enable passes none and leaves the
    // blank line; enabling vpn then passes its name, the third field of its row and an empty
    // netbios state.
    EXPECT_EQ(read_file("/var/standin/ipsec_start.calls"), "\nvpn m ''\n");
    EXPECT_EQ(read_file("/var/standin/ipsec_stop.calls"), "vpn m ''\n");
}

TEST(IpsecStore, IdentitiesNeedALeftIdAndMustBeFree) {
    set_up_files();
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    // vpn2 needs other remote values than vpn, or the add itself would be refused as a duplicate.
    ASSERT_EQ(add_vpn("vpn2", "set", "eth1 lan Any none"), "SUCCESS");
    const std::string uid = "set ipsec conn ike ";
    EXPECT_EQ(call(ipsec::ipsec_uid_handler, uid + "uid_l vpn 1.2.3.4"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_uid_handler, uid + "uid_r vpn far.example"), "SUCCESS");
    // A host name is stored with a leading @, which the getter takes off again.
    EXPECT_EQ(section_value("vpn", "rightid"), "@far.example");
    EXPECT_EQ(call(ipsec::ipsec_uid_handler, "get ipsec conn ike uid_r vpn"), "far.example");
    EXPECT_EQ(call(ipsec::ipsec_uid_present_get, "get ipsec conn ike uid_r vpn"), "checked");
    // Sharing the left identity alone is allowed. The clash arises when the right one completes
    // the same pair, and then vpn2 is removed while vpn stays.
    EXPECT_EQ(call(ipsec::ipsec_uid_handler, uid + "uid_l vpn2 1.2.3.4"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_uid_handler, uid + "uid_r vpn2 far.example"),
              "ERROR:Connection with these UIDs already exists");
    EXPECT_EQ(read_file(ipsec::connections_path), "vpn:d:m:d:eth1:lan:peer:remote:d:0.0.0.0\n");
}

TEST(IpsecStore, CompressJournalsTheConnectionStatus) {
    set_up_files();
    write_file("/var/config/buildrun", "set ipsec conn status vpn2 enable\n");
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    set_current_journal_mode(journal_mode_set);
    EXPECT_EQ(call(ipsec::ipsec_compress_handler, "set ipsec conn compress vpn enable"), "SUCCESS");
    EXPECT_EQ(call(ipsec::ipsec_compress_handler, "get ipsec conn compress vpn"), "checked");
    // What is added is the status of vpn, still disabled, and not the compress request itself. The
    // line for vpn2 must survive.
    EXPECT_EQ(read_file("/var/config/buildrun"),
              "set ipsec conn status vpn2 enable\nset ipsec conn status vpn disable\n");
}

TEST(IpsecStore, EditOfAnEnabledConnectionRestartsItAfterTheSettings) {
    set_up_files();
    write_file("/var/config/process_status", "IPSEC\n");
    ASSERT_EQ(add_vpn("vpn"), "SUCCESS");
    ASSERT_EQ(call(ipsec::ipsec_netbios_handler, "set ipsec conn net_bios vpn enable"), "SUCCESS");
    ASSERT_EQ(call(ipsec::ipsec_conn_status_handler, "set ipsec conn status vpn enable"), "SUCCESS");
    ASSERT_EQ(add_vpn("vpn", "edit"), "SUCCESS");
    // The edit carries the enabled state over but not netbios, which has to be set again. The
    // connection is not started yet; the ipsec_update file marks that as pending until the update
    // request.
    EXPECT_EQ(read_file(ipsec::connections_path), "vpn:e:m:d:eth1:lan:peer:remote:d:0.0.0.0\n");
    EXPECT_TRUE(std::filesystem::exists("/var/run/ipsec_update"));
    EXPECT_EQ(call(ipsec::ipsec_conn_update_handler, "set ipsec conn update vpn"), "SUCCESS");
    EXPECT_FALSE(std::filesystem::exists("/var/run/ipsec_update"));
    // The stop still carries the netbios state from before the edit. Of the two starts, the first
    // comes from enabling the connection and the second, with netbios now empty, from the update.
    EXPECT_EQ(read_file("/var/standin/ipsec_stop.calls"), "vpn m checked\n");
    EXPECT_EQ(read_file("/var/standin/ipsec_start.calls"), "vpn m checked\nvpn m ''\n");
}

}  // namespace

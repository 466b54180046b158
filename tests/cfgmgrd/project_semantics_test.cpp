// The project's semantics file, loaded with the real loader and bound to the real table: its
// form, the requests of every entry as the clients send them, and the journal keys.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/semantics_loader.h"
#include "common/split_command_words.h"
#include "support/cfgmgrd_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using namespace cfgtest;

// The entry number is a position in the handler table and equally in the loaded lines. Inserting a
// line in the middle of the semantics file shifts the numbers of all later samples.
struct sample {
    int entry;
    const char* request;
};

// Requests as the pages and programs send them, with their real word counts; each must reach
// exactly the node of its entry's line. Rows and keyed settings come in pairs that differ in
// their last keyed word, so that the journal checks see two settings of one line.
const sample routing_samples[] = {
    {0, "set http-proxy network LAN"}, {0, "set http-proxy network DMZ"},
    {0, "del http-proxy network LAN"},
    {1, "get http-proxy status"}, {1, "set http-proxy status enable"},
    {2, "get http-proxy filter default"}, {2, "set http-proxy filter default allow"},
    {3, "set http-proxy url-list news"}, {3, "set http-proxy url-list sport"},
    {3, "del http-proxy url-list news"},
    {4, "set http-proxy url-entry news a.example.com"}, {4, "set http-proxy url-entry news b.example.com"},
    {4, "del http-proxy url-entry news a.example.com"},
    {5, "set http-proxy filter rule LAN news deny"},
    {5, "edit http-proxy filter rule LAN news deny LAN news allow"},
    {6, "get sntp status"}, {6, "set sntp status enable"},
    {7, "set sntp general pool.ntp.org 60 CET +01:00 enable +60"}, {7, "get sntp general ntp-server-name"},
    {8, "set sntp others last 3 0 02:00 last 10 0 03:00"}, {8, "get sntp others start-time"},
    {9, "get sntp time"},
    {10, "set sntp restart enable"},
    {11, "set ddns-failover WAN1 enable"}, {11, "get ddns-failover WAN1"},
    {12, "set ddns-client WAN1 ddns-status enable"}, {12, "set ddns-client WAN2 ddns-status disable"},
    {12, "get ddns-client WAN2 ddns-status"},
    {13, "set ddns-client WAN1 general h 80 u p d 10 enable disable"},
    {13, "get ddns-client WAN1 general ddns-server"},
    {14, "set ddns-client WAN2 checkip enable checkip.example.net 80"},
    {14, "get ddns-client WAN2 checkip checkip-status"},
    {15, "set ddns-client WAN1 update"}, {15, "get ddns-client WAN2 update"},
    {16, "set ddns-client WAN1 onboot enable"}, {16, "get ddns-client WAN1 onboot"},
    {17, "set pppoe_status WAN1 enable"}, {17, "set pppoe_status WAN2 enable"},
    {17, "get pppoe_status WAN2 status"},
    {18, "set pppoe WAN1 user secret 300 always-connect dynamic NULL NULL enable 1492"},
    {18, "set pppoe WAN2 user secret NULL trigger-on-demand static 10.0.0.2 255.0.0.0 NULL NULL"},
    {18, "get pppoe WAN1 username"},
    {19, "set pppdbk enable user secret 115200 disable NULL 5551234"},
    {19, "set pppdbk disable NULL NULL 115200 disable NULL 5551234"},
    {20, "set pppdbk conf enable user secret 115200 disable NULL 5551234"}, {20, "get pppdbk conf status"},
    {21, "set pppdbk check-url url1 a.example.com"}, {21, "set pppdbk check-url url2 b.example.com"},
    {21, "get pppdbk check-url url2"},
    {22, "set pppdbk initstring AT&F"},
    {23, "set pppdbk modem-init-strings ATZ NULL NULL NULL NULL"},
    {23, "get pppdbk modem-init-strings initstring1"},
    {24, "set pppdbk demand enable 300"}, {24, "get pppdbk demand idle-timeout"},
    {25, "set pppdbk pppcheck enable 30 3"}, {25, "get pppdbk pppcheck status"},
    {26, "set pppdbk sim-initstring AT+CPIN=1234"}, {26, "get pppdbk sim-initstring"},
    {27, "set pppdbk signal_strength_cmd AT+CSQ"}, {27, "get pppdbk signal_strength_cmd"},
    {28, "set pppdbk sim_number +15551234"}, {28, "get pppdbk sim_number"},
    {29, "set pppdbk peer-wins enable"}, {29, "get pppdbk peer-wins"},
    {30, "set pptp status enable"}, {30, "get pptp status"},
    {31, "set pptp debug enable"}, {31, "get pptp debug"},
    {32, "set pptp remote-address office"}, {32, "get pptp remote-address localip"},
    {33, "set pptp auth alice secret 192.168.5.20"}, {33, "set pptp auth bob secret"},
    {33, "del pptp auth alice:192.168.5.20"},
    {34, "set pptp radauth-stat enable"}, {34, "get pptp radauth-stat"},
    {35, "set pptp radius-auth 10.0.0.5 shared"}, {35, "get pptp radius-auth ipaddress"},
    {36, "set dhcpclient_status WAN1 enable"}, {36, "set dhcpclient_status WAN2 disable"},
    {36, "get dhcpclient_status WAN1 status"},
    {37, "set dhcpcd WAN1 enable"}, {37, "set dhcpcd WAN2 disable"}, {37, "get dhcpcd WAN2 lease-expiry"},
    {38, "set dns-proxy status enable"}, {38, "get dns-proxy status"},
    {39, "set dns-proxy_wlan status disable"}, {39, "get dns-proxy_wlan status"},
    {40, "set allowed-network 10.0.0.0 255.255.255.0"}, {40, "set allowed-network 10.0.0.0 255.255.0.0"},
    {40, "del allowed-network 10.0.0.0 255.255.255.0"},
    {41, "set network office 10.1.0.0 255.255.255.0"}, {41, "set network office 10.1.0.0 255.255.0.0"},
    {41, "del network office 10.1.0.0 255.255.255.0"},
    {41, "edit network office 10.1.0.0 255.255.255.0 office 10.2.0.0 255.255.255.0"},
    {42, "set service web tcp 1024:65535 80"}, {42, "set service web tcp 1024:65535 443"},
    {42, "del service web tcp 1024:65535 80"},
    {43, "set icmp forward x enable"}, {43, "get icmp forward"},
    {44, "get icmp on_lan"},
    {45, "get icmp on_wlan"},
    {46, "get icmp on_wan"},
    {47, "get icmp on_dmz"},
    {48, "set icmp on_lan_wan_dmz x enable disable enable"},
    {49, "set icmp on_wlan_en x enable"},
    {50, "set firewall default_policy enable"}, {50, "get firewall default_policy"},
    {51, "set firewall wlan_default_policy disable"}, {51, "get firewall wlan_default_policy"},
    {52, "set packetfilter LAN DNS Any ACCEPT"}, {52, "set packetfilter LAN DNS Any DROP"},
    {52, "del packetfilter LAN DNS Any ACCEPT 1"},
    {52, "move packetfilter LAN DNS SRV DROP LAN DNS SRV DROP 2 1"},
    {53, "set pktfilt_rulearr 1"},
    {54, "set firewall-log enable enable disable disable enable"}, {54, "get firewall-log permitted_inbound"},
    {55, "set firewall-option h323 enable"}, {55, "set firewall-option pptp disable"},
    {55, "get firewall-option tcp_strict"},
    {56, "set adv_packetfilter 00:11:22:33:44:55 LAN HTTP DROP"},
    {56, "set adv_packetfilter 00:11:22:33:44:55 LAN HTTP ACCEPT"},
    {56, "del adv_packetfilter 00:11:22:33:44:55 LAN HTTP DROP"},
    {57, "set ping 10.0.0.1 4 56 2"},
    {58, "set traceroute 10.0.0.1"},
    {59, "set reset-modem x"},
    {60, "get implicit_save_period"}, {60, "set implicit_save_period 24"},
    {61, "set implicit-save status enable"}, {61, "get implicit-save status"},
    {62, "get sms inbox"}, {62, "get sms sent"},
    {63, "get sms-count inbox"},
    {64, "set sms-user alice secret Sender"}, {64, "del sms-user alice"}, {64, "get sms-user"},
    {65, "set interface LAN 192.168.1.1 255.255.255.0 NULL"},
    {65, "set interface WAN1 10.0.0.2 255.0.0.0 10.0.0.1"},
    {65, "get interface WAN1 ipaddress"}, {65, "get interface default_gw LAN"},
    {66, "set localhost hostname gateway"}, {66, "get localhost hostname"},
    {67, "set nameserver zone WAN1 10.0.0.53 NULL"}, {67, "set nameserver zone LAN 10.0.0.53 10.0.0.54"},
    {67, "get nameserver zone LAN pri_dns"},
    {68, "set wins server 10.0.0.9"}, {68, "set wins server 10.0.0.8"}, {68, "del wins server 10.0.0.9"},
    {69, "set ip-alias device eth1 10.9.0.1 255.255.255.0"},
    {69, "set ip-alias device eth1 10.9.0.1 255.255.0.0"},
    {69, "del ip-alias device eth1 10.9.0.1 255.255.255.0"},
    {70, "set default_ip x 192.168.1.1 255.255.255.0"}, {70, "get default_ip x 192.168.1.1 255.255.255.0"},
    {71, "set interface_ip LAN 192.168.1.1 255.255.255.0"},
    {72, "set route static office 10.0.0.254"}, {72, "set route static office 10.0.0.253"},
    {72, "del route static office 10.0.0.254"},
    {73, "set masquerade LAN eth0"}, {73, "set masquerade LAN eth2"}, {73, "del masquerade LAN eth0"},
    {74, "set dnat Any WAN1Interface HTTP web HTTP"}, {74, "set dnat Any WAN1Interface HTTP web SSH"},
    {74, "del dnat Any WAN1Interface HTTP web HTTP"},
    {75, "set snat LAN HTTP Any WAN1Interface 0"}, {75, "set snat LAN HTTP Any WAN2Interface 0"},
    {75, "del snat LAN HTTP Any WAN1Interface 1"},
    {76, "set snat_failover 2 1"},
    {77, "get version"},
    {78, "set save-reboot x"},
    {79, "set save x"},
    {80, "set reboot x"},
    {81, "set factory-reset x"},
    {82, "set factory-reset-sms x"},
    {83, "set telnet port 2323"}, {83, "get telnet port"},
    {84, "set http port 8080"}, {84, "get http port"},
    {85, "set http redirect 10.0.0.1 80 index.html"},
    {86, "set telnet-dialout port 2000"}, {86, "get telnet-dialout port"},
    {87, "set telnet-dialout flow-control rts-cts"}, {87, "get telnet-dialout flow-control"},
    {88, "set admin dialout-auth enable"}, {88, "get admin dialout-auth"},
    {89, "set admin http-timeout 30"}, {89, "get admin http-timeout"},
    {90, "set admin http-tmp-timeout 5"},
    {91, "set admin from-email admin@example.com"}, {91, "get admin from-email"},
    {92, "set admin network LAN"}, {92, "set admin network DMZ"}, {92, "del admin network LAN"},
    {93, "set admin password NULL secret"},
    {94, "set admin email ops@example.com"}, {94, "set admin email noc@example.com"},
    {94, "del admin email ops@example.com"},
    {95, "set admin smtp-server mail.example.com 25"}, {95, "get admin smtp-server host"},
    {96, "set admin smtp-auth enable user secret"}, {96, "get admin smtp-auth username"},
    {97, "set admin notify Log_File_Full"}, {97, "set admin notify Wan_Link_Down"},
    {97, "del admin notify Log_File_Full"},
    {98, "set admin logo enable"}, {98, "get admin logo"},
    {99, "get wan2 visibility"}, {99, "get wan2 visibility ppp_dbk"},
    {100, "set pppdbk baudrate 57600"},
    {101, "set redundancy status enable"},
    {102, "set ppptrace pppoe enable"}, {102, "set ppptrace pptp disable"},
    {103, "set remote-syslog status enable"}, {103, "get remote-syslog status"},
    {104, "set remote-syslog hostip 10.0.0.7"}, {104, "get remote-syslog hostip"},
    {105, "set wan-lb weight 3 1"}, {105, "get wan-lb weight WAN1"},
    {106, "set wan-lb url a.example.com b.example.com"}, {106, "get wan-lb url URL2"},
    {107, "set wan-lb spoofing enable"}, {107, "get wan-lb spoofing"},
    {108, "set wan-lb ping 3 2"}, {108, "get wan-lb ping ping-count"},
    {109, "set system-log pktfilters disable"}, {109, "set system-log pppoe_wan1 enable"},
    {109, "get system-log ipsec x"},
    {110, "set system-log restart x"},
    {111, "set wifi basic-conf home disable 802.11g NULL 6"}, {111, "get wifi basic-conf SSID"},
    {112, "set wifi independent-sub enable 10.5.0.1 255.255.255.0"},
    {112, "get wifi independent-sub wifi-ipaddr"},
    {113, "set wifi security WPA2PSK AES passphrase 10"}, {113, "get wifi security ap-security"},
    {114, "set wifi acl-config enable Allow"}, {114, "get wifi acl-config aclstatus"},
    {115, "set wifi acl-list laptop 00:11:22:33:44:55"},
    {115, "edit wifi acl-list laptop 00:11:22:33:44:55 tablet 00:11:22:33:44:66"},
    {115, "set wifi apply-acllist"},
    {116, "set auto-reboot 24"}, {116, "get auto-reboot"},
    {117, "set mii speed eth0 100baseTx-FD"}, {117, "set mii speed br0 auto"},
    {118, "set ether-mtu eth0 1500"}, {118, "set ether-mtu eth2 1400"},
    {119, "set recv-api status enable"}, {119, "get recv-api status"},
    {120, "set recv-api hostname sms.example.com"}, {120, "get recv-api hostname"},
    {121, "set recv-api port 8080"}, {121, "get recv-api port"},
    {122, "set recv-api info default-page ]NULL["}, {122, "get recv-api info default-page"},
    {123, "set recv-api info protocol 1"}, {123, "get recv-api info protocol"},
    {124, "set recv-api info authentication enable user secret"},
    {124, "get recv-api info authentication"}, {124, "get recv-api info authentication x username"},
    {125, "get recv-api info timeout"},
    {126, "set send-api tcp-port 2040"}, {126, "get send-api tcp-port port"},
    {127, "set send-api tcp status enable"}, {127, "get send-api tcp status"},
    {128, "set send-api api-port 81"}, {128, "get send-api api-port port"},
    {129, "set send-api http status enable"}, {129, "get send-api http status"},
    {130, "get lb-conf-get master"},
    {131, "set lb-conf-set master enable"}, {131, "set lb-conf-set slave1 enable u p 10.0.0.7 2040"},
    {132, "set sms-settings ascii status enable"}, {132, "get sms-settings ascii status"},
    {133, "set clean outbox user alice"},
    {134, "set clean inbox x"},
    {135, "get upgrade-status"},
    {136, "get user-id"},
};

// Journal lines that handlers build and record themselves, with their key length; a replay must
// bring each back to its own entry.
struct built_line {
    // The key length counts words from the start of the line, verb included: 3 for "set
    // pppoe_status WAN2 disable" gives the key "set pppoe_status WAN2". An entry of -1 marks a
    // line without a table entry and must not be used as an index.
    int entry;
    const char* line;
    int key_length;
};
const built_line handler_built_lines[] = {
    {17, "set pppoe_status LAN disable", 3},
    {17, "set pppoe_status WAN2 disable", 3},
    {36, "set dhcpclient_status WAN1 disable", 3},
    {20, "set pppdbk conf enable user secret 115200 disable NULL 5551234", 3},
    {23, "set pppdbk modem-init-strings ATZ AT&F NULL NULL NULL", 3},
    {67, "set nameserver zone WAN1 10.0.0.53 NULL", 4},
    {131, "set lb-conf-set master enable", 3},
    {131, "set lb-conf-set slave2 enable u p 10.0.0.8 2040", 3},
};

// Journal lines of the DHCP-server and IPsec families, which have no line in the file.
const built_line unbound_family_lines[] = {
    {-1, "set dhcp range 192.168.1.0 255.255.255.0 192.168.1.100 192.168.1.200", 7},
    {-1, "set dhcp subnet 192.168.1.0 255.255.255.0 1 0 0 192.168.1.1 NULL", 5},
    {-1, "set dhcp_wlan subnet 10.5.0.0 255.255.255.0 NULL NULL NULL 10.5.0.1 NULL", 3},
    {-1, "set ipsec conn status vpn1 enable", 5},
};

// A set and the del that removes it, for the tables of rows and the lists of items, which are
// journaled whole.
const std::pair<const char*, const char*> row_set_del_pairs[] = {
    {"set http-proxy network LAN", "del http-proxy network LAN"},
    {"set http-proxy url-list news", "del http-proxy url-list news"},
    {"set http-proxy url-entry news a.example.com", "del http-proxy url-entry news a.example.com"},
    {"set allowed-network 10.0.0.0 255.255.255.0", "del allowed-network 10.0.0.0 255.255.255.0"},
    {"set network office 10.1.0.0 255.255.255.0", "del network office 10.1.0.0 255.255.255.0"},
    {"set service web tcp 1024:65535 80", "del service web tcp 1024:65535 80"},
    {"set packetfilter LAN DNS Any ACCEPT", "del packetfilter LAN DNS Any ACCEPT 1"},
    {"set adv_packetfilter 00:11:22:33:44:55 LAN HTTP DROP", "del adv_packetfilter 00:11:22:33:44:55 LAN HTTP DROP"},
    {"set wins server 10.0.0.9", "del wins server 10.0.0.9"},
    {"set ip-alias device eth1 10.9.0.1 255.255.255.0", "del ip-alias device eth1 10.9.0.1 255.255.255.0"},
    {"set route static office 10.0.0.254", "del route static office 10.0.0.254"},
    {"set masquerade LAN eth0", "del masquerade LAN eth0"},
    {"set dnat Any WAN1Interface HTTP web HTTP", "del dnat Any WAN1Interface HTTP web HTTP"},
    {"set snat LAN HTTP Any WAN1Interface 0", "del snat LAN HTTP Any WAN1Interface 1"},
    {"set admin network LAN", "del admin network LAN"},
    {"set admin email ops@example.com", "del admin email ops@example.com"},
    {"set admin notify Log_File_Full", "del admin notify Log_File_Full"},
};

// Extraction skips runs of blanks, so no word is empty and callers may look at its first
// character. Empty text gives an empty vector.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A count beyond the number of words simply takes them all, so a key length longer than the
// request yields the whole line as key.
std::string join(const std::vector<std::string>& words, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) text += (i ? " " : "") + words[i];
    return text;
}

// The request with another verb.
std::string with_verb(const std::string& request, const std::string& verb) {
    // The request needs at least one blank: for a lone verb, find returns npos and substr throws.
    // The samples all have a second word.
    return verb + request.substr(request.find(' '));
}

// A request built from a line's own pattern: "set" for the verb group, each placeholder by its
// name, each prefix word by its name.
std::string request_from_pattern(const std::string& pattern) {
    // Literal words stay as they are, so the result is the shortest request that follows the
    // pattern word for word.
    std::vector<std::string> words = words_of(pattern);
    for (std::string& word : words) {
        if (word.front() == '(') {
            word = "set";
        } else if (word.front() == '<' || word.front() == '[') {
            // Dropping the first and last character turns "<name>" into "name". This relies on the
            // closing bracket being the last character of the same word.
            word = word.substr(1, word.size() - 2);
        }
    }
    return join(words, words.size());
}

// A journal line and the key it is kept under.
struct journal_entry {
    // The line is the full text as the journal would hold it, and the key is its first words. The
    // origin serves only to name the culprit in a failure message.
    std::string origin;
    std::string line;
    std::string key;
};

// The request must not be empty, because its first word is overwritten unchecked. Callers pass key
// lengths of 2 or more; a negative one would turn into a huge count and make the whole line the
// key.
journal_entry journal_entry_of(const std::string& origin, const std::string& request, int key_length) {
    std::vector<std::string> words = words_of(request);
    // Lines are kept in their "set" form whatever verb was sent, which is what lets the key of a
    // del meet the line of its set.
    words[0] = "set";
    return {origin, join(words, words.size()), join(words, std::size_t(key_length))};
}

// The journal's own test: the line begins with the key followed by a blank or its end.
bool key_takes_line(const std::string& key, const std::string& line) {
    // The check for a blank keeps whole words apart: "set admin network LAN" does not take "set
    // admin network LAN2". Testing for equal length first keeps the index inside the line.
    return line.starts_with(key) && (line.size() == key.size() || line[key.size()] == ' ');
}

// Loads the real semantics file anew for each test and binds it to the real handler table. The
// tests then look at the result from two sides: match sends a request through the tree, and
// line_of gives the loaded line whose node that request should reach.
class ProjectSemanticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second path lies in the scratch directory, so the outcome does not depend on an
        // lb_conf of the machine that runs the tests.
        result = load_command_semantics_from(SMSROUTER_SOURCE_DIR "/cfgmgrd/cmsemantics.conf",
                                             dir.path("lb_conf").c_str(), handler_table);
        // These are ASSERTs because a fatal failure in SetUp skips the test body. The bodies index
        // the lines by table entry without a check and rely on the count compared here.
        ASSERT_TRUE(result.opened);
        ASSERT_FALSE(result.fatal) << "line " << result.fatal_line << ": " << result.fatal_reason;
        ASSERT_EQ(result.lines.size(), std::size_t(handler_table_size));
    }
    // The tree is reached through a global function and outlives the fixture, so it is freed after
    // each test, including one whose SetUp failed. Node pointers held in the result are not to be
    // used after this.
    void TearDown() override { free_command_tree(); }

    const command_tree_node* match(const std::string& request) {
        // Splitting needs a writable buffer and leaves the words pointing into it, so it works on
        // a copy that lives until the match is done.
        std::string text = request;
        // Twelve is exactly enough for the longest samples, such as "set pppoe WAN1 user secret
        // 300 always-connect dynamic NULL NULL enable 1492". A longer sample needs a larger array.
        std::array<char*, 12> words{};
        int count = split_command_words(text.data(), words);
        // The search starts at the first verb, whose siblings are the other verbs. A null result
        // means that no entry answers the request.
        return match_command(command_tree_root()->first_child, words.data(), count);
    }

    // The index is not checked. Valid entries run from 0 to one below the table size, which SetUp
    // has compared with the number of lines.
    const semantics_line& line_of(int entry) const { return result.lines[std::size_t(entry)]; }

    scratch_dir dir;
    semantics_load_result result;
};

TEST_F(ProjectSemanticsTest, OneLinePerTableEntryInTableOrder) {
    // The count checked in SetUp cannot reveal this alone: if loading stopped early after the
    // right number of lines, anything below that point would be ignored unnoticed.
    EXPECT_TRUE(result.reached_end) << "an empty or comma-less line stopped loading";
    EXPECT_FALSE(result.saw_cr);
    EXPECT_FALSE(result.saw_cut_piece) << "a line is longer than 255 bytes with its newline";
    std::set<const command_tree_node*> nodes;
    for (int i = 0; i < handler_table_size; ++i) {
        // Lines and table entries belong together by position, so the name in the line's free
        // field is the evidence that neither side has slipped by one.
        EXPECT_EQ(line_of(i).free_field, handler_table[i].name) << "line " << line_of(i).line_number;
        EXPECT_EQ(line_of(i).node->handler, handler_table[i].handler) << "entry " << i << " was rebound";
        // Comparing handlers is not enough to find two lines that end at the same node, because
        // some entries share a handler, as 83 and 86 do. Inserting the node pointer into a set
        // finds them regardless.
        EXPECT_TRUE(nodes.insert(line_of(i).node).second) << "entry " << i << " shares a node";
    }
}

TEST_F(ProjectSemanticsTest, EveryVerbSharesOneTreeAndNoVerbIsBound) {
    // A result of 0 from rfind with start position 0 means that the pattern begins with this text.
    // The first line is the one that names all five verbs.
    EXPECT_EQ(line_of(0).pattern.rfind("(set/get/del/edit/move) ", 0), 0u);
    std::vector<std::string> verbs;
    const command_tree_node* first = command_tree_root()->first_child;
    for (const command_tree_node* verb = first; verb != nullptr; verb = verb->next_sibling) {
        verbs.push_back(verb->name);
        EXPECT_EQ(verb->handler, nullptr) << verb->name << " answers requests it cannot know";
        // The pointers themselves are compared: all verbs must lead to one and the same subtree,
        // not to equal copies. A path is then reachable under each verb, and telling verbs apart
        // is left to the handlers.
        EXPECT_EQ(verb->first_child, first->first_child) << verb->name;
    }
    EXPECT_EQ(verbs, (std::vector<std::string>{"set", "get", "del", "edit", "move"}));
}

TEST_F(ProjectSemanticsTest, SamplesReachTheNodeOfTheirEntryUnderEveryVerb) {
    std::set<int> covered;
    for (const sample& s : routing_samples) {
        covered.insert(s.entry);
        // Each sample is sent under all five verbs, even where the result makes no sense as a
        // command, such as "move version". Routing must not depend on the verb.
        for (const char* verb : {"set", "get", "del", "edit", "move"}) {
            std::string request = with_verb(s.request, verb);
            EXPECT_EQ(match(request), line_of(s.entry).node) << "entry " << s.entry << ": " << request;
        }
    }
    // These lines are matched exactly as written, since a replay sends them back in that form.
    for (const built_line& built : handler_built_lines) {
        EXPECT_EQ(match(built.line), line_of(built.entry).node) << built.line;
    }
    // A later line whose words shadow an earlier one would take the earlier line's own request.
    for (int i = 0; i < handler_table_size; ++i) {
        // A table entry added without a sample fails here, which keeps the sample list complete as
        // the table grows.
        EXPECT_TRUE(covered.contains(i)) << "entry " << i << " has no sample";
        // Samples carry realistic values, while this request carries the placeholder names.
        // Between them they show both that the values are accepted and that no literal word of
        // another line catches the pattern's own request.
        std::string request = request_from_pattern(line_of(i).pattern);
        EXPECT_EQ(match(request), line_of(i).node) << "entry " << i << ": " << request;
    }
}

TEST_F(ProjectSemanticsTest, UnknownCommandsAndUnboundFamiliesReachNothing) {
    for (const built_line& family : unbound_family_lines) {
        EXPECT_EQ(match(family.line), nullptr) << family.line;
    }
    // Several of these stop partway along a known path, such as "set http-proxy filter", and must
    // not land on a neighbouring entry. "set ddns-client LAN general h" has the same five places
    // as "get ddns-client WAN1 general ddns-server", so it is the interface word that makes it
    // fail.
    for (const char* request : {"", "set", "get nosuch", "set nosuch x", "del ipsec conn status vpn1",
                                "set dhcp_wlan range 10.5.0.0 255.255.255.0 10.5.0.10 10.5.0.20",
                                "set icmp", "set http-proxy filter", "set ddns-client LAN general h",
                                "get send-api", "set admin"}) {
        EXPECT_EQ(match(request), nullptr) << request;
    }
}

// Replaying an action would reboot, reset or clear the appliance during an upgrade; a login
// password must never stand in the journal; lines that their handler journals itself would be
// recorded twice under the wrong key.
TEST_F(ProjectSemanticsTest, ActionsQueriesPasswordsAndSelfJournalingEntriesAreNeverJournaled) {
    // These are positions in the table, so the list has to be renumbered along with the samples
    // when an entry is inserted or removed.
    const int never_journaled[] = {
        9, 10, 15, 53, 57, 58, 59, 71, 78, 79, 80, 81, 82, 85, 110, 133, 134, 135,  // actions
        44, 45, 46, 47, 62, 63, 77, 99, 125, 130, 136,                              // get only
        64, 93,                                                                     // login passwords
        19, 22, 131,                                                                // journal themselves
    };
    for (int entry : never_journaled) {
        // A length of 2 is the least that marks a journaled entry. A key of one word would be just
        // "set" and would take each line of the journal.
        EXPECT_LT(line_of(entry).key_length, 2) << "entry " << entry << ": " << line_of(entry).pattern;
    }
}

// Journal keys are compared as text: a key that is a prefix of another setting's line would
// replace or delete that line too, and a key too short for its rows would keep one line for
// several of them. Each set sample of the table names a setting of its own.
TEST_F(ProjectSemanticsTest, NoJournalKeyTakesTheLineOfAnotherSetting) {
    std::vector<journal_entry> journal;
    std::map<std::string, std::string> sample_keys;
    for (const sample& s : routing_samples) {
        int key_length = line_of(s.entry).key_length;
        // Only set requests leave a line to compare. Get and del samples would repeat the keys of
        // their sets and be reported as clashes.
        if (key_length >= 2 && std::string_view(s.request).starts_with("set ")) {
            journal.push_back(journal_entry_of("entry " + std::to_string(s.entry), s.request, key_length));
            auto [kept, added] = sample_keys.emplace(journal.back().key, s.request);
            EXPECT_TRUE(added) << "\"" << s.request << "\" and \"" << kept->second << "\" share one line";
        }
    }
    for (const built_line& built : handler_built_lines) {
        // Handler-built lines skip the duplicate check above, because they may rightly repeat the
        // setting of a sample, as "set pppoe_status WAN2" does with another state.
        journal.push_back(journal_entry_of("handler-built", built.line, built.key_length));
    }
    for (const built_line& family : unbound_family_lines) {
        // No entry supplies a key length for these families, so the lengths come from the list
        // itself. Their lines still share the journal and can be hit by a key that is too general.
        journal.push_back(journal_entry_of("unbound family", family.line, family.key_length));
    }
    for (const journal_entry& a : journal) {
        for (const journal_entry& b : journal) {
            // Equal keys mean the same setting, or an entry compared with itself, and replacing
            // that line is intended.
            if (a.key == b.key) continue;
            // A plain prefix test is stricter than the journal's own: a key "set dhcp" would be
            // reported for "set dhcp_wlan subnet ..." although no blank follows it. Both loops run
            // over the whole list, so each pair is tested in both directions.
            EXPECT_FALSE(b.line.starts_with(a.key))
                << a.origin << " key \"" << a.key << "\" takes " << b.origin << " line \"" << b.line << "\"";
        }
    }
}

// A del of a row or list item removes the line that its set left in the journal.
TEST_F(ProjectSemanticsTest, DelOfARowRemovesTheLineOfItsSet) {
    for (const auto& [set, del] : row_set_del_pairs) {
        const command_tree_node* node = match(set);
        // These two must be ASSERTs, since the node is dereferenced below and a del that ends at
        // another node would bring a different key length.
        ASSERT_NE(node, nullptr) << set;
        ASSERT_EQ(match(del), node) << del;
        ASSERT_GE(node->key_length, 2) << set;
        journal_entry added = journal_entry_of("set", set, node->key_length);
        journal_entry removed = journal_entry_of("del", del, node->key_length);
        // The key must stop before words that differ between the two requests. "set snat LAN HTTP
        // Any WAN1Interface 0" and its del ending in 1 agree in six words; a key of seven would
        // end in 1 and leave the line in place. "del packetfilter LAN DNS Any ACCEPT 1" likewise
        // has one word more than its set.
        EXPECT_TRUE(key_takes_line(removed.key, added.line)) << del << " leaves " << added.line;
    }
}

// A setting other than a row or list item keeps one line whatever its value: its key stops
// before the value.
TEST_F(ProjectSemanticsTest, ANewValueReplacesTheLineOfItsSetting) {
    std::set<const command_tree_node*> row_nodes;
    // Rows are recognised by their node, so one pair is enough to exempt all samples of that
    // entry. A new table of rows needs a pair in the list, or its samples are held to the rule for
    // single settings below.
    for (const auto& pair : row_set_del_pairs) row_nodes.insert(match(pair.first));
    for (const sample& s : routing_samples) {
        const command_tree_node* node = line_of(s.entry).node;
        // Left out are entries that are not journaled, rows, whose whole text is the key, and
        // requests that set nothing.
        if (node->key_length < 2 || row_nodes.contains(node) || !std::string_view(s.request).starts_with("set ")) {
            continue;
        }
        // At least one word must remain outside the key. For "set http port 8080" the key may have
        // three words at most; with four, each new port would add a line and the old one would be
        // replayed as well.
        EXPECT_LT(std::size_t(node->key_length), words_of(s.request).size()) << s.request;
    }
}

// Looks at the table alone, without loading the semantics file, so a hole in the table is reported
// even when the file cannot be read.
TEST(HandlerTable, EveryEntryHasAHandler) {
    std::set<config_handler> distinct;
    for (const handler_table_entry& entry : handler_table) {
        ASSERT_NE(entry.handler, nullptr) << entry.name;
        distinct.insert(entry.handler);
    }
    // The number is lower than the number of entries because some share a handler. It has to be
    // adjusted when a handler is added or two are merged, and it catches an entry bound by mistake
    // to a handler already in use.
    EXPECT_EQ(distinct.size(), 117u);
    // The telnet and telnet-dialout port entries are meant to share one handler, so this pair is
    // pinned by name.
    EXPECT_EQ(handler_table[83].handler, handler_table[86].handler);
    EXPECT_EQ(handler_table[83].handler, &apps_modifyportnumber);
}

}  // namespace

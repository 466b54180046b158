// The IPsec and PPTP page generators, in process inside a sandbox: the connection files as the
// IPsec store writes them, the stand-in IPsec and PPTP tools' output from sandbox settings, and
// one run of /bin/pagefill on an IPsec edit page.
#include "support/generator_page.h"
#include "tests/support/file_text.h"

#include "common/runner.h"

#include <sys/stat.h>

namespace {

using file_text::exists;
using file_text::read_file;
using file_text::write_file;

using VpnPages = GeneratorPage;

void set_tool_output(const std::string& setting, const std::string& text) {
    write_file("/var/standin/settings/" + setting, text);
}

// Checks which connections are listed on each kind of unit and how the gateway device becomes a
// zone name. The comment line and the record "short", which has too few fields, never make a row.
TEST_F(VpnPages, ConnectionTableByZone) {
    write_file("/var/run/user_id", "id=7\n");
    write_file("/var/config/ipsec.connections",
               "# name:status:keying:netbios:gateway:local:remote:remote subnet:failover:next hop\n"
               "tun1:e:i:d:eth1:LAN:remote1:none:d:0.0.0.0\n"
               "tun2:d:m:d:eth0:office:Any:far<net>:d:0.0.0.0\n"
               "tunw:d:i:d:ra0:WLAN:peer:none:d:0.0.0.0\n"
               "tun3:d:m:d:eth2:LAN:WAN2Interface:none:d:0.0.0.0\n"
               "short:e:i:d:eth1:LAN:x\n");
    // Ties eth1 to LAN and ra0 to WLAN. eth0 and eth2 are not in the file and are shown as WAN1
    // and WAN2.
    write_file("/var/config/interface_mapping", "LAN=eth1\nWLAN=ra0\n");
    // The unit has one WAN port and no WLAN, so tunw and tun3 are left out. Status e ticks the box
    // and d does not; keying i links to the IKE edit page and m to the manual one. Cell ids are
    // row then column, so td16 is the edit link of the second row.
    EXPECT_EQ(show("webscript ipsec"),
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td id='td00' class=\"normal\"> <input type=\"checkbox\" name=\"statecheck[0]\" checked "
              "onclick=\"changeConnStatus(this,'tun1')\"></td>\n"
              "<td id='td01' class=\"normal\"> tun1</td>\n"
              "<td id='td02' class=\"normal\"> LAN</td>\n"
              "<td id='td03' class=\"normal\"> LAN</td>\n"
              "<td id='td04' class=\"normal\"> remote1</td>\n"
              "<td id='td05' class=\"normal\"> none</td>\n"
              "<td id='td06' class=\"normal\"> <a href=\"vpnIkeEdit.html?7&amp;tun1\">Edit</a></td>\n"
              "<td id='td07' class=\"normal\"> <a href=\"#\" onclick=\"deleteConnection('tun1'); "
              "return false;\">Delete</a></td>\n"
              "</tr>\n"
              "<tr bgcolor=\"#EEEEEE\">\n"
              "<td id='td10' class=\"normal\"> <input type=\"checkbox\" name=\"statecheck[1]\" "
              "onclick=\"changeConnStatus(this,'tun2')\"></td>\n"
              "<td id='td11' class=\"normal\"> tun2</td>\n"
              "<td id='td12' class=\"normal\"> WAN1</td>\n"
              "<td id='td13' class=\"normal\"> office</td>\n"
              "<td id='td14' class=\"normal\"> Any</td>\n"
              "<td id='td15' class=\"normal\"> far&lt;net&gt;</td>\n"
              "<td id='td16' class=\"normal\"> <a href=\"vpnManualEdit.html?7&amp;tun2\">Edit</a></td>\n"
              "<td id='td17' class=\"normal\"> <a href=\"#\" onclick=\"deleteConnection('tun2'); "
              "return false;\">Delete</a></td>\n"
              "</tr>\n");

    // Two WAN ports and a WLAN with its own subnet bring in tunw as row 2 and tun3 as row 3,
    // counting from 0, which gives the ids td21 and td32.
    use_unit(wlan_subnet_unit);
    std::string text = show("webscript ipsec");
    EXPECT_EQ(occurrences(text, "<tr "), 4u);
    EXPECT_NE(text.find("<td id='td21' class=\"normal\"> tunw</td>\n<td id='td22' class=\"normal\"> WLAN</td>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<td id='td32' class=\"normal\"> WAN2</td>"), std::string::npos) << text;

    // A bridged WLAN: the LAN device of the rows is read as br0.
    write_file("/var/config/interface_mapping", "LAN=br0\nWLAN=ra0\n");
    // One WAN port leaves out tun3, and a WLAN without its own subnet leaves out tunw. tun1 still
    // names eth1 in its record and must be shown as LAN although the mapping now says br0.
    use_unit(wlan_bridged_unit);
    text = show("webscript ipsec");
    EXPECT_EQ(occurrences(text, "<tr "), 2u);
    EXPECT_NE(text.find("<td id='td02' class=\"normal\"> LAN</td>"), std::string::npos) << text;
}

// tun1 is keyed by IKE, so its counts are found through the ids in the status output. tun2 is
// keyed manually, so its id comes from the spi line of its section in ipsec.conf and is looked up
// with the left and right addresses.
TEST_F(VpnPages, TrafficStatisticsOfIkeAndManualConnections) {
    mkdir("/var/run/ipsecfiles", 0755);
    write_file("/var/run/ipsecfiles/ipsec.liveconn", "tun1:t:a:b:c\ntun2:t:a:b:c\n");
    write_file("/var/run/ipsecfiles/ipsec.connections",
               "tun1:e:i:d:eth0:LAN:peer:none:d:0.0.0.0\ntun2:e:m:d:eth0:LAN:peer:none:d:0.0.0.0\n");
    write_file("/var/run/ipsecfiles/ipsec.conf",
               "config setup\n\tplutodebug=none\n\nconn tun2\n\tleft=10.0.0.2\n\tright=10.9.9.9\n\tspi=0x200\n\n");
    // An id written esp.aa01@ here appears as esp0xaa01@ in the spi output. Entries 2 and 5 each
    // name a pair of esp ids and a tun id, and their counts are added. Entries 6 and 7 have no tun
    // id and add nothing.
    const std::string status =
        "000 \"tun1\": 192.168.1.0/24===10.0.0.2...10.9.9.1\n"
        "000 #2: \"tun1\" esp.aa01@10.9.9.1 esp.bb01@10.0.0.2 tun.1002@10.9.9.1\n"
        "000 #5: \"tun1\" esp.aa02@10.9.9.1 esp.bb02@10.0.0.2 tun.1003@10.9.9.1\n"
        "000 #6: \"tun1\" esp.cc03@10.9.9.1\n"
        "000 #7: \"tun1\" esp.dd04@10.9.9.1 esp.ee04@10.0.0.2\n";
    set_tool_output("ipsec_auto_status", status);
    // The last line has no byte count, which must be taken as 0 while its 60 packets still count.
    set_tool_output("ipsec_spi",
                    "esp0xaa01@10.9.9.1 ESP_3DES_HMAC_MD5: dir=in life(c,s,h)=bytes(1000,0,0) packets(10,0,0)\n"
                    "esp0xbb01@10.0.0.2 ESP_3DES_HMAC_MD5: dir=out life(c,s,h)=bytes(2000,0,0) packets(20,0,0)\n"
                    "esp0xaa02@10.9.9.1 ESP_3DES_HMAC_MD5: dir=in life(c,s,h)=bytes(300,0,0) packets(3,0,0)\n"
                    "esp0xbb02@10.0.0.2 ESP_3DES_HMAC_MD5: dir=out life(c,s,h)=bytes(400,0,0) packets(4,0,0)\n"
                    "esp0xdd04@10.9.9.1 ESP_3DES_HMAC_MD5: dir=in life(c,s,h)=bytes(7,0,0) packets(7,0,0)\n"
                    "esp0x200@10.0.0.2 ESP_3DES: dir=out life(c,s,h)=bytes(5000,0,0) packets(50,0,0)\n"
                    "esp0x200@10.9.9.9 ESP_3DES: dir=in packets(60,0,0)\n");
    // An old line of the connection is replaced, other connections' lines are kept.
    write_file("/var/run/ipsec_stats", "tun1:999:999:999:999\ngone:1:2:3:4\n");

    // Packets are 10 + 3 = 13 and 20 + 4 = 24, bytes 1000 + 300 = 1300 and 2000 + 400 = 2400. The
    // 7 packets of dd04 are not included; with them the first figure would be 20.
    const std::string printed =
        "<tr bgcolor=\"#FFFFFF\">\n"
        "<td id='td00' class=\"normal\"> tun1</td>\n<td id='td01' class=\"normal\"> 13</td>\n"
        "<td id='td02' class=\"normal\"> 24</td>\n<td id='td03' class=\"normal\"> 1300</td>\n"
        "<td id='td04' class=\"normal\"> 2400</td>\n</tr>\n";
    // The second view gathers afresh: the counts are not added to the first view's.
    for (int view = 0; view < 2; ++view) {
        std::string text = show("webscript ipsec_conn_stats");
        EXPECT_TRUE(text.starts_with(printed)) << text;
        // The table shows every line of the statistics file, so "gone" has a row between tun1 and
        // tun2 although it is not a live connection. That is why tun2's cells start at td20.
        EXPECT_EQ(occurrences(text, "<tr "), 3u);
        EXPECT_NE(text.find("<td id='td20' class=\"normal\"> tun2</td>\n<td id='td21' class=\"normal\"> 50</td>\n"
                            "<td id='td22' class=\"normal\"> 60</td>\n<td id='td23' class=\"normal\"> 5000</td>\n"
                            "<td id='td24' class=\"normal\"> 0</td>\n"),
                  std::string::npos)
            << text;
        // The file pairs packets with bytes (13:1300, then 24:2400), while the table prints both
        // packet counts before the byte counts. tun1 is replaced in its place and tun2, which had
        // no line, is added at the end.
        EXPECT_EQ(read_file("/var/run/ipsec_stats"), "tun1:13:1300:24:2400\ngone:1:2:3:4\ntun2:50:5000:60:0\n");
    }
    // The raw output of both tools stays in /var/tmp after the page is shown.
    EXPECT_EQ(read_file("/var/tmp/ipsec_stat1"), status);
    EXPECT_NE(read_file("/var/tmp/ipsec_stat3").find("esp0x200@10.9.9.9"), std::string::npos);
    // Each tool ran once a view.
    EXPECT_EQ(read_file("/var/standin/ipsec.calls"), "auto --status\nspi\nauto --status\nspi\n");
}

// No tool output, no ipsec.conf and no earlier statistics file: the live connection still gets a
// line of zeros and a row in the table.
TEST_F(VpnPages, StatisticsFileCreatedWhenMissingAndZeroWithoutToolOutput) {
    mkdir("/var/run/ipsecfiles", 0755);
    write_file("/var/run/ipsecfiles/ipsec.liveconn", "tun2:t:a:b:c\n");
    write_file("/var/run/ipsecfiles/ipsec.connections", "tun2:e:m:d:eth0:LAN:peer:none:d:0.0.0.0\n");
    std::string text = show("webscript ipsec_conn_stats");
    // Read after show(), since showing the page is what creates the file.
    EXPECT_EQ(read_file("/var/run/ipsec_stats"), "tun2:0:0:0:0\n");
    EXPECT_EQ(occurrences(text, "<tr "), 1u);
}

// The state "Connecting" is replaced by the notice about SNTP, while other text, such as "Dec 27",
// is printed as it stands. The line with too few fields is skipped without using up a row colour,
// so the second connection gets the second colour.
TEST_F(VpnPages, LiveConnections) {
    mkdir("/var/run/ipsecfiles", 0755);
    write_file("/var/run/ipsecfiles/ipsec.liveconn", "tun1:Connecting:10.0.0.2:10.9.9.1:up\nbad:line\ntun<2>:Dec 27:a:b:c\n");
    EXPECT_EQ(show("webscript ipsec_live_log"),
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td class=\"normal12\"> tun1</td><td class=\"normal12\"> SNTP has not yet obtained a time</td>"
              "<td class=\"normal12\"> 10.0.0.2</td><td class=\"normal12\"> 10.9.9.1</td><td class=\"normal12\"> up</td>"
              "</tr>\n"
              "<tr bgcolor=\"#EEEEEE\">\n"
              "<td class=\"normal12\"> tun&lt;2&gt;</td><td class=\"normal12\"> Dec 27</td>"
              "<td class=\"normal12\"> a</td><td class=\"normal12\"> b</td><td class=\"normal12\"> c</td></tr>\n");
}

// An address of * leaves the name alone, while a fixed address is joined to it with a colon.
// Comparing the whole text proves that neither secret is printed and that the comment line makes
// no option.
TEST_F(VpnPages, PptpUsersWithoutSecrets) {
    write_file("/var/config/chap-secrets.pptp",
               "# user server secret address\nalice\t*\tsecret1\t*\nbob\t*\tsecret2\t192.168.5.10\n");
    std::string text = show("webscript pptpuser");
    EXPECT_EQ(text, "<option value=\"alice\">alice\n<option value=\"bob:192.168.5.10\">bob:192.168.5.10\n");
}

TEST_F(VpnPages, LivePptpCalls) {
    const std::string table_start =
        "<TABLE border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"100%\">\n<tr>\n"
        "<th class=\"normal\">Connect Time</th>\n<th class=\"normal\">Interface Name</th>\n"
        "<th class=\"normal\">User Name</th>\n<th class=\"normal\">Local IP Address</th>\n"
        "<th class=\"normal\">Remote IP Address</th>\n<th class=\"normal\">Bytes Recieved</th>\n"
        "<th class=\"normal\">Bytes Sent</th>\n</tr>\n";
    // No file of live calls exists yet, which gives the heading row and a notice rather than an
    // empty page.
    EXPECT_EQ(show("webscript pptpliveconn"),
              table_start + "<tr><td colspan=\"7\" class=\"normal\">No Entries Found</td></tr>\n</TABLE>\n");

    write_file("/var/run/pptpliveconn", "ppp0 alice 12:00 192.168.5.1 192.168.5.10\nppp1 bob 12:05 192.168.5.1\n"
                                        "ppp2 carol 12:07 192.168.5.1 192.168.5.12\n");
    // Only ppp0 has statistics. ppp2 is still listed, with its two byte cells blank.
    set_tool_output("pptpstats_ppp0", "1234 5678");
    // The file gives interface, user and time, but the table starts with the time. ppp1 lacks the
    // remote address and is left out. Both rows have the same colour, unlike the alternating rows
    // of the IPsec tables.
    EXPECT_EQ(show("webscript pptpliveconn"),
              table_start +
                  "<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal\"> 12:00</td>\n<td class=\"normal\"> ppp0</td>\n"
                  "<td class=\"normal\"> alice</td>\n<td class=\"normal\"> 192.168.5.1</td>\n"
                  "<td class=\"normal\"> 192.168.5.10</td>\n<td class=\"normal\"> 1234</td>\n"
                  "<td class=\"normal\"> 5678</td>\n</tr>\n"
                  "<tr bgcolor=\"#EEEEEE\">\n<td class=\"normal\"> 12:07</td>\n<td class=\"normal\"> ppp2</td>\n"
                  "<td class=\"normal\"> carol</td>\n<td class=\"normal\"> 192.168.5.1</td>\n"
                  "<td class=\"normal\"> 192.168.5.12</td>\n<td class=\"normal\"> </td>\n"
                  "<td class=\"normal\"> </td>\n</tr>\n</TABLE>\n");
    // The tool ran for the listed calls only, so the incomplete ppp1 line was dropped before its
    // statistics were asked for.
    EXPECT_EQ(read_file("/var/standin/pptpstats.calls"), "ppp0\nppp2\n");
    // No statistics file may be left behind once the page is shown.
    EXPECT_FALSE(exists("/var/run/pptplivestats"));
}

TEST_F(VpnPages, PptpHistoryByDate) {
    // Asked before the history file exists, which gives a plain notice in place of the date list.
    EXPECT_EQ(show("webscript pptphistdate"), "No History Of Calls");
    mkdir("/var/pptpd", 0755);
    // Makes one history line; start is a date, a slash and a time. The end time is the start with
    // an "x" added, so that swapped start and end cells would be noticed.
    auto call = [](const std::string& user, const std::string& start) {
        return "ppp0 " + user + " " + start + " 10.0.0.9 192.168.5.10 " + start + "x 100 200\n";
    };
    write_file("/var/pptpd/pptphistory", call("alice", "2026-12-01/10:00") + call("bob", "2026-12-01/11:00") +
                                             call("carol", "2026-12-02/09:00") + call("dave", "2026-12-01/12:00"));
    // Only neighbouring calls of the same date share an option. alice and bob give one, carol the
    // next, and dave, who comes after her, makes 2026-12-01 appear a second time.
    EXPECT_EQ(show("webscript pptphistdate"),
              "<select name=\"SDate\" id=\"SDate\">\n<option value=\"2026-12-01\">2026-12-01\n"
              "<option value=\"2026-12-02\">2026-12-02\n<option value=\"2026-12-01\">2026-12-01\n</select>\n"
              "<input type=\"button\" value=\"Show\" onclick=\"getHistCall()\">\n");

    // Selecting a date goes through the whole file: alice, bob and dave are found although carol's
    // call of another day lies between them. Counting "<tr bgcolor" leaves out the heading row.
    std::string calls = show("webscript pptphistcall 2026-12-01 ");
    EXPECT_EQ(occurrences(calls, "<tr bgcolor"), 3u);
    EXPECT_NE(calls.find("<th class=\"normal\">User Name</th>\n<th class=\"normal\">IP Address</th>\n"
                         "<th class=\"normal\">Address Assigned</th>\n<th class=\"normal\">Interface</th>\n"
                         "<th class=\"normal\">Start Time</th>\n<th class=\"normal\">End Time</th>\n"
                         "<th class=\"normal\">Bytes Recieved</th>\n<th class=\"normal\">Bytes Sent</th>\n"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find("<td class=\"normal\"> alice</td>\n<td class=\"normal\"> 10.0.0.9</td>\n"
                         "<td class=\"normal\"> 192.168.5.10</td>\n<td class=\"normal\"> ppp0</td>\n"
                         "<td class=\"normal\"> 2026-12-01/10:00</td>\n<td class=\"normal\"> 2026-12-01/10:00x</td>\n"
                         "<td class=\"normal\"> 100</td>\n<td class=\"normal\"> 200</td>\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("carol"), std::string::npos);
    // A date without calls still gives the notice, while a marker without a date prints nothing.
    EXPECT_NE(show("webscript pptphistcall 2026-11-30 ").find("No Entries Found"), std::string::npos);
    EXPECT_EQ(show("webscript pptphistcall"), "");

    // Forty different dates, so no two neighbours merge and only the limit on the list can shorten
    // it.
    std::string many;
    for (int day = 1; day <= 40; ++day) many += call("u", "d" + std::to_string(day) + "/09:00");
    write_file("/var/pptpd/pptphistory", many);
    std::string dates = show("webscript pptphistdate");
    // The list stops at 31 options and keeps the first ones in file order: d31 is the last shown
    // and d32 is dropped.
    EXPECT_EQ(occurrences(dates, "<option "), 31u);
    EXPECT_NE(dates.find("\"d31\""), std::string::npos);
    EXPECT_EQ(dates.find("\"d32\""), std::string::npos);
}

// Runs the real program on the real page, since one name has to be escaped in two ways: for a
// script string and for HTML text.
TEST_F(VpnPages, EditPageShowsTheConnectionNameEscapedWhereItStands) {
    mkdir("/var/xscale", 0755);
    // The page is copied into the sandbox first, because the program is given its path there.
    write_file("/var/xscale/vpnIkeEdit.html", read_file(std::string(SMSROUTER_PAGES_DIR) + "/vpnIkeEdit.html"));
    run_options options;
    options.stdout_path = "/var/tmp/page";
    // Fatal on a non-zero exit status, as the output file would then prove nothing about the
    // escaping.
    ASSERT_EQ(run_command({"/bin/pagefill", "/var/xscale/vpnIkeEdit.html", "a<b'c"}, options), 0);
    // In the script the < becomes \x3c and the quote gets a backslash; in the paragraph the same
    // characters become &lt; and &#39;. Either form in the other place would show the wrong name
    // or break the string.
    EXPECT_EQ(read_file("/var/tmp/page"),
              "<html><body>\n<script language=\"JavaScript\">var conn = \"a\\x3cb\\'c\";</script>\n"
              "<p>Connection a&lt;b&#39;c</p>\n</body></html>\n");
}

}  // namespace

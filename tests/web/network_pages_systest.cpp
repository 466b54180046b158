// The network and firewall page generators, in process inside a sandbox: settings files as the
// handlers write them under /var/config, the printed rows, options and script arrays.
#include "support/generator_page.h"
#include "tests/support/file_text.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using file_text::write_file;

// The rows that a unit has before any object is added. Tests append their own objects after them,
// and which of these rows a page shows depends on the unit's WAN ports and WLAN.
const std::string builtin_networks =
    "LAN 192.168.1.0 255.255.255.0\n"
    "LANInterface 192.168.1.1 255.255.255.255\n"
    "WAN1 10.0.0.0 255.0.0.0\n"
    "WAN1Interface 10.0.0.2 255.255.255.255\n"
    "WAN2 172.16.0.0 255.255.0.0\n"
    "WAN2Interface 172.16.0.2 255.255.255.255\n"
    "Any 0.0.0.0 0.0.0.0\n"
    "WLAN 192.168.2.0 255.255.255.0\n"
    "WLANInterface 192.168.2.1 255.255.255.255\n";

using NetworkPages = GeneratorPage;

TEST_F(NetworkPages, NetworkTableShowsTheUnitsZonesAndItsBuiltInRows) {
    // A comment line gives no row. "office" comes last in the file, so in each case it has to be
    // the last row shown.
    write_file("/var/config/networks", "# objects\n" + builtin_networks + "office 10.1.0.0 255.255.0.0\n");
    struct row {
        unit_kind unit;
        std::size_t shown;
        std::size_t builtin;
    };
    // Nine built-in rows are in the file. Dropping the WAN2 pair and the WLAN pair leaves 5,
    // dropping only the WLAN pair leaves 7, and "office" adds one to the rows shown but not to the
    // Static ones.
    const row rows[] = {
        {one_wan, 6, 5},            // WAN2 and WLAN rows hidden
        {two_wan, 8, 7},            // WLAN rows hidden
        {wlan_bridged_unit, 6, 5},  // a bridged WLAN has no objects of its own
        {wlan_subnet_unit, 10, 9},
    };
    for (const row& r : rows) {
        use_unit(r.unit);
        std::string text = show("webscript network");
        EXPECT_EQ(occurrences(text, "<tr "), r.shown) << r.unit.wan_ports << r.unit.wlan_subnet;
        EXPECT_EQ(occurrences(text, "> Static</td>"), r.builtin) << text;
        // Ids number the rows shown, not the lines of the file. On a one-WAN unit "office" is the
        // sixth row, so its id is td5 and its first cell td50, though four lines before it were
        // hidden.
        const std::string last = "td" + std::to_string(r.shown - 1);
        EXPECT_NE(text.find("<td id='" + last + "0' class=\"normal\"> office</td>\n"), std::string::npos) << text;
        EXPECT_NE(text.find("editNetworkConfig('" + last + "')"), std::string::npos) << text;
        EXPECT_NE(text.find("deleteNetworkConfig('" + last + "')"), std::string::npos) << text;
    }
}

TEST_F(NetworkPages, NetworkRowFormat) {
    // Cutting before "WAN1 " keeps just the two LAN rows. The blank in the search text stops it
    // from matching "WAN1Interface". The line "short" has no mask and prints no row.
    write_file("/var/config/networks", builtin_networks.substr(0, builtin_networks.find("WAN1 ")) +
                                           "a<b> 10.9.0.0 255.255.0.0\nshort 1.2.3.4\n");
    EXPECT_EQ(show("webscript network"),
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td id='td00' class=\"normal\"> LAN</td>\n"
              "<td id='td01' class=\"normal\"> 192.168.1.0</td>\n"
              "<td id='td02' class=\"normal\"> 255.255.255.0</td>\n"
              "<td colspan=\"2\" class=\"normal\"> Static</td>\n"
              "</tr>\n"
              "<tr bgcolor=\"#EEEEEE\">\n"
              "<td id='td10' class=\"normal\"> LANInterface</td>\n"
              "<td id='td11' class=\"normal\"> 192.168.1.1</td>\n"
              "<td id='td12' class=\"normal\"> 255.255.255.255</td>\n"
              "<td colspan=\"2\" class=\"normal\"> Static</td>\n"
              "</tr>\n"
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td id='td20' class=\"normal\"> a&lt;b&gt;</td>\n"
              "<td id='td21' class=\"normal\"> 10.9.0.0</td>\n"
              "<td id='td22' class=\"normal\"> 255.255.0.0</td>\n"
              "<td colspan=\"2\" class=\"normal\"> Static</td>\n"
              "</tr>\n");
}

TEST_F(NetworkPages, NetworkOptionLists) {
    // The live copy is read when present, the stored one otherwise.
    write_file("/var/config/networks", builtin_networks + "stored 10.7.0.0 255.255.0.0\n");
    // The two files differ in their added objects, so the names in a list show which copy was
    // read.
    write_file("/var/run/networks", builtin_networks + "server 10.1.1.1 255.255.255.255\nnet\"x 10.2.0.0 255.255.0.0\n");
    // Puts the same text in the value and the label without escaping it, so a name has to be given
    // in its escaped form, as in net&quot;x.
    auto options = [](std::initializer_list<const char*> names) {
        std::string text;
        for (const char* n : names) text += std::string("<option value=\"") + n + "\">" + n + "\n";
        return text;
    };
    struct row {
        unit_kind unit;
        const char* marker;
        std::string printed;
    };
    // "host" keeps LANInterface and server, both with a full mask, but not the WAN and WLAN
    // interface rows whose masks are just as full. The last list takes "stored" from the file
    // under /var/config although a live copy exists, and leaves out the built-in names.
    const row rows[] = {
        {one_wan, "webscript networklist",
         options({"LAN", "LANInterface", "WAN1", "WAN1Interface", "Any", "server", "net&quot;x"})},
        {wlan_subnet_unit, "webscript networklist no_any",
         options({"LAN", "LANInterface", "WAN1", "WAN1Interface", "WAN2", "WAN2Interface", "WLAN", "WLANInterface",
                  "server", "net&quot;x"})},
        {wlan_subnet_unit, "webscript networklist host", options({"LANInterface", "server"})},
        {wlan_subnet_unit, "webscript networklist_wointerface", options({"stored"})},
    };
    for (const row& r : rows) {
        use_unit(r.unit);
        EXPECT_EQ(show(r.marker), r.printed) << r.marker;
    }
}

TEST_F(NetworkPages, ServiceTablesAndArrays) {
    std::string services = "# name type sport dport\nesp-any esp 0 0\nah-any ah 0 0\nmine esp 0x100 0\n";
    // Adds 23 TCP services with the destination ports 1 to 23, so that "web" comes after them as
    // row 23, counted from zero.
    for (int i = 0; i < 23; ++i) services += "svc" + std::to_string(i) + " tcp 1:65535 " + std::to_string(i + 1) + "\n";
    services += "web tcp/udp 1:65535 8080\nping icmp 8 0\nredirect ICMP 5 0\n";
    write_file("/var/config/services", services);

    // Only the esp and ah services belong to this table. The two "any" entries are Static, while
    // "mine" has links, and its third field is printed as written, in hexadecimal.
    std::string vpn = show("webscript service vpn");
    EXPECT_EQ(occurrences(vpn, "<tr "), 3u);
    EXPECT_EQ(occurrences(vpn, "> Static</td>"), 2u);
    EXPECT_NE(vpn.find("<td id='table3td22' class=\"normal\"> 0x100</td>\n"
                       "<td id='table3td23' class=\"normal\"> <a href=\"#\" onclick=\"editSpi('mine','esp','0x100'); "
                       "return false;\">Edit</a></td>\n"
                       "<td id='table3td24' class=\"normal\"> <a href=\"#\" onclick=\"delSpi('mine','esp','0x100'); "
                       "return false;\">Delete</a></td>\n"),
              std::string::npos)
        << vpn;

    // The 23 generated services and "web" make 24 rows, and "web" is the one with links. Its type
    // tcp/udp belongs to this table as well.
    std::string ports = show("webscript service tcpudp");
    EXPECT_EQ(occurrences(ports, "<tr "), 24u);
    EXPECT_EQ(occurrences(ports, "> Static</td>"), 23u);
    EXPECT_NE(ports.find("editSport('web','tcp/udp','1:65535','8080')"), std::string::npos) << ports;
    // The id is made of the table, row 23 and column 3, so it can occur only once.
    EXPECT_EQ(occurrences(ports, "<td id='table1td233'"), 1u);

    // The type is matched without regard to case, so "ICMP" counts as well. The two arrays run in
    // parallel in file order, with the third field of each line as the code.
    EXPECT_EQ(show("webscript service icmp"),
              "\ticmpNameArr = new Array(\"ping\",\"redirect\");\n\ticmpCodeArr = new Array(\"8\",\"5\");\n");
    // With a page argument the page is not the services page.
    EXPECT_EQ(show("webscript service icmp 1"), "");
    EXPECT_NE(show("webscript servicelist").find("<option value=\"mine\">mine\n<option value=\"svc0\">svc0\n"),
              std::string::npos);
    // The array has one entry for each service in file order, with the type spelled as in the
    // file. The empty string at the end lets every real entry be followed by a comma.
    std::string types = show("webscript service_type_array");
    EXPECT_TRUE(types.starts_with("var prtocolArr = new Array(\n\"esp\",\n\"ah\",\n\"esp\",\n\"tcp\",\n")) << types;
    EXPECT_TRUE(types.ends_with("\"tcp/udp\",\n\"icmp\",\n\"ICMP\",\n\"\");\n")) << types;
}

TEST_F(NetworkPages, IcmpArraysByFile) {
    struct row {
        const char* file;  // nullptr: no services file
        const char* printed;
    };
    // A missing file and an empty one print nothing, while a file with services but none of type
    // icmp still declares both arrays, empty. A name is escaped for a script string here, so '<'
    // becomes \x3c and not an entity.
    const row rows[] = {
        {nullptr, ""},
        {"", ""},
        {"web tcp 1:65535 80\n", "\ticmpNameArr = new Array();\n\ticmpCodeArr = new Array();\n"},
        {"e<1 icmp 8 0\n", "\ticmpNameArr = new Array(\"e\\x3c1\");\n\ticmpCodeArr = new Array(\"8\");\n"},
    };
    for (const row& r : rows) {
        // Removing the file first keeps the row without a file from reading what an earlier row
        // wrote.
        unlink("/var/config/services");
        if (r.file != nullptr) write_file("/var/config/services", r.file);
        EXPECT_EQ(show("webscript service icmp"), r.printed) << (r.file ? r.file : "none");
    }
}

TEST_F(NetworkPages, PacketFilterRowsAndMoveLinks) {
    write_file("/var/config/packetfilt", "LAN web WAN1 ACCEPT\n");
    // A single rule has nowhere to go, so the row has no Move link. The visible number starts at 1
    // and the id at 0.
    EXPECT_EQ(show("webscript packetfilter"),
              "<tr bgcolor=\"#FFFFFF\">\n"
              "<td id='td00' class=\"normal\"> 1</td>\n"
              "<td id='td01' class=\"normal\"> LAN</td>\n"
              "<td id='td02' class=\"normal\"> web</td>\n"
              "<td id='td03' class=\"normal\"> WAN1</td>\n"
              "<td id='td04' class=\"normal\"> ACCEPT</td>\n"
              "<td id='td05' class=\"normal\"> <a href=\"#\" onclick=\"callShowEdit('td0'); return false;\">Edit</a></td>\n"
              "<td id='td06' class=\"normal\"> <a href=\"#\" onclick=\"frameDelete('td0'); return false;\">Delete</a></td>\n"
              "</tr>\n");

    // The second rule needs WAN2 and the third a WLAN with its own subnet, so units differ in what
    // they show. The fourth names neither and is the last row on each unit.
    write_file("/var/config/packetfilt", "LAN web WAN1 ACCEPT\nWAN2 any LAN DROP\nLAN any WLAN DROP\nAny ssh LAN REJECT\n");
    struct row {
        unit_kind unit;
        const char* move;  // the Move call of the last row shown
        std::size_t shown;
    };
    // On the one-WAN unit the fourth rule of the file is the second row and its Move call gets
    // 'td1' and '2'. Both the id and the number therefore count the rows shown.
    const row rows[] = {
        {one_wan, "frameMove('td1','2')", 2},
        {two_wan, "frameMove('td2','3')", 3},
        {wlan_subnet_unit, "frameMove('td3','4')", 4},
    };
    for (const row& r : rows) {
        use_unit(r.unit);
        std::string text = show("webscript packetfilter");
        EXPECT_EQ(occurrences(text, "frameMove("), r.shown) << text;
        EXPECT_NE(text.find(r.move), std::string::npos) << text;
        // Looks for the number cell directly followed by the source cell "Any", which ties the
        // number to the fourth rule and not just to any row.
        EXPECT_NE(text.find("> " + std::to_string(r.shown) + "</td>\n<td id='td" + std::to_string(r.shown - 1) +
                            "1' class=\"normal\"> Any</td>"),
                  std::string::npos)
            << text;
    }
}

TEST_F(NetworkPages, NatRowsFollowTheModel) {
    // The last line has no fifth field. It must still give a row, with its checkbox left
    // unchecked.
    write_file("/var/config/snat", "WLAN any Any WAN1Interface 0\nLAN web Any WAN1Interface 1\nLAN any WAN2 WAN2Interface\n");
    use_unit(two_wan);
    std::string text = show("webscript snat");
    EXPECT_EQ(occurrences(text, "<tr "), 2u);
    // The rule number counts the rows of the file, hidden ones too.
    EXPECT_NE(text.find("<td id='td00' class=\"normal\"> <input type=\"checkbox\" name=\"statecheck[0]\" checked "
                        "onclick=\"changeFailoverStatus('td0','2',this)\"></td>\n"
                        "<td id='td01' class=\"normal\"> LAN</td>\n"),
              std::string::npos)
        << text;
    // The second value follows the fifth field of the line: 1 for the web rule and 0 for the rule
    // that has none.
    EXPECT_NE(text.find("editSnat('td0,1')"), std::string::npos);
    EXPECT_NE(text.find("deleteSnat('td1','0')"), std::string::npos);
    EXPECT_NE(text.find("name=\"statecheck[1]\" onclick=\"changeFailoverStatus('td1','3',this)\""), std::string::npos)
        << text;

    // With one WAN port there is nothing to fail over to, so the checkbox goes, and the WAN2 rule
    // is hidden along with the WLAN one. The column ids stay the same, with WAN1Interface still in
    // column 4.
    use_unit(one_wan);
    text = show("webscript snat");
    EXPECT_EQ(occurrences(text, "<tr "), 1u);
    EXPECT_EQ(text.find("checkbox"), std::string::npos);
    EXPECT_NE(text.find("<td id='td04' class=\"normal\"> WAN1Interface</td>"), std::string::npos) << text;

    // The unit still has one WAN port from above, so the rule for WAN2Interface is hidden. The
    // cells follow the order of the file, after a leading number.
    write_file("/var/config/dnat", "Any WAN1Interface web server web8080\nAny WAN2Interface web server web\n");
    text = show("webscript dnat");
    EXPECT_EQ(occurrences(text, "<tr "), 1u);
    EXPECT_NE(text.find("<td id='td00' class=\"normal\"> 1</td>\n<td id='td01' class=\"normal\"> Any</td>\n"
                        "<td id='td02' class=\"normal\"> WAN1Interface</td>\n<td id='td03' class=\"normal\"> web</td>\n"
                        "<td id='td04' class=\"normal\"> server</td>\n<td id='td05' class=\"normal\"> web8080</td>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("editDnat('td0')"), std::string::npos);
    EXPECT_NE(text.find("deleteDnat('td0')"), std::string::npos);

    // The WLAN rule is hidden on this unit. Unlike the dnat table this one has no number column,
    // so cell 0 is the hardware address.
    write_file("/var/config/macfilter", "00:11:22:33:44:55 LAN web ACCEPT\n00:11:22:33:44:66 WLAN any DROP\n");
    text = show("webscript adv_packetfilter");
    EXPECT_EQ(occurrences(text, "<tr "), 1u);
    EXPECT_NE(text.find("<td id='td00' class=\"normal\"> 00:11:22:33:44:55</td>"), std::string::npos);
    EXPECT_NE(text.find("deleteAdvnPacketFlt('td0')"), std::string::npos);
}

TEST_F(NetworkPages, MasqueradeAndRoutesByZone) {
    // The first word of a line can be any network, while the device decides whether the row is
    // shown: eth2 needs a second WAN port and ra0 a WLAN with its own subnet.
    write_file("/var/config/masq", "LAN eth0\nnet'1 eth2\nLAN ra0\nLAN br0\n");
    write_file("/var/config/routes",
               "static WAN2 172.16.0.1\nstatic office 10.0.0.1\ninterface LAN eth1\ninterface lab eth2\n");
    struct row {
        unit_kind unit;
        const char* marker;
        std::vector<std::string> cells;  // the second cell of each row shown
        std::vector<std::string> calls;
    };
    // For masquerade and interface routes the second cell is the zone of the device: eth0 is WAN1,
    // eth2 is WAN2, ra0 is WLAN, and br0 or eth1 is LAN. The delete calls keep the device name
    // itself. For static routes the second cell is the gateway, and the row is hidden by its
    // network, as with WAN2 on a one-WAN unit.
    const row rows[] = {
        {one_wan, "webscript masquerade", {"WAN1", "LAN"}, {"delMasquerade('LAN','eth0')", "delMasquerade('LAN','br0')"}},
        {wlan_subnet_unit, "webscript masquerade", {"WAN1", "WAN2", "WLAN", "LAN"},
         {"delMasquerade('net\\&#39;1','eth2')", "delMasquerade('LAN','ra0')"}},
        {two_wan, "webscript route static", {"172.16.0.1", "10.0.0.1"},
         {"delStaticRoute('WAN2','172.16.0.1')", "delStaticRoute('office','10.0.0.1')"}},
        {one_wan, "webscript route static", {"10.0.0.1"}, {"delStaticRoute('office','10.0.0.1')"}},
        {two_wan, "webscript route interface", {"LAN", "WAN2"}, {"delInterfaceRoute('lab','eth2')"}},
        {one_wan, "webscript route interface", {"LAN"}, {"delInterfaceRoute('LAN','eth1')"}},
    };
    for (const row& r : rows) {
        use_unit(r.unit);
        std::string text = show(r.marker);
        // The number of cells listed doubles as the number of rows expected, so a row that should
        // be hidden fails here even if the cells below are found.
        EXPECT_EQ(occurrences(text, "<tr "), r.cells.size()) << r.marker << "\n" << text;
        for (std::size_t i = 0; i < r.cells.size(); ++i)
            EXPECT_NE(text.find("<td id='td" + std::to_string(i) + "1' class=\"normal\"> " + r.cells[i] + "</td>"),
                      std::string::npos)
                << r.marker << "\n" << text;
        for (const std::string& call : r.calls) EXPECT_NE(text.find(call), std::string::npos) << call << "\n" << text;
    }
    // Without a kind of route the page prints nothing, although the file has routes of both kinds.
    EXPECT_EQ(show("webscript route"), "");
}

TEST_F(NetworkPages, InterfaceOptions) {
    // The last line has no newline at its end and must be listed all the same.
    write_file("/var/config/resolv.conf", "nameserver 10.0.0.53\nnameserver 10.0.0.54");
    write_file("/var/config/wins", "10.0.0.60\n");
    // Each alias is stored with number 0, so the numbers in the lists below come from counting and
    // not from the file. The line "bad:row" has too few fields and is skipped.
    write_file("/var/config/if-aliases",
               "eth0:0:10.0.0.5:255.0.0.0\nbr0:0:192.168.1.5:255.255.255.0\neth1:0:192.168.1.6:255.255.255.0\n"
               "eth2:0:172.16.0.5:255.255.0.0\nra0:0:192.168.2.5:255.255.255.0\neth0:0:10.0.0.6:255.0.0.0\nbad:row\n");
    EXPECT_EQ(show("webscript interface ext_name_server"),
              "<option value=\"10.0.0.53\"> 10.0.0.53 \n<option value=\"10.0.0.54\"> 10.0.0.54 \n");
    EXPECT_EQ(show("webscript interface wins_name_server"), "<option value=\"10.0.0.60\">10.0.0.60 \n");

    use_unit(wlan_bridged_unit);
    // On a bridged unit the eth1 alias belongs to br0 and becomes its number 1, after the br0 line
    // before it. The second eth0 alias likewise becomes 1. The eth2 and ra0 aliases are left out,
    // as this unit has no WAN2 and no WLAN zone.
    EXPECT_EQ(show("webscript interface alias"),
              "<option value=\"eth0:0:10.0.0.5:255.0.0.0\"> eth0 : 0 : 10.0.0.5 : 255.0.0.0\n"
              "<option value=\"br0:0:192.168.1.5:255.255.255.0\"> br0 : 0 : 192.168.1.5 : 255.255.255.0\n"
              "<option value=\"br0:1:192.168.1.6:255.255.255.0\"> br0 : 1 : 192.168.1.6 : 255.255.255.0\n"
              "<option value=\"eth0:1:10.0.0.6:255.0.0.0\"> eth0 : 1 : 10.0.0.6 : 255.0.0.0\n");
    use_unit(wlan_subnet_unit);
    std::string text = show("webscript interface alias");
    EXPECT_NE(text.find("\"eth1:1:192.168.1.6:255.255.255.0\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"eth2:0:172.16.0.5:255.255.0.0\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"ra0:0:192.168.2.5:255.255.255.0\""), std::string::npos) << text;

    struct row {
        unit_kind unit;
        const char* printed;
    };
    // The LAN's device is eth1, or br0 when the WLAN is bridged into it. WLAN is listed only when
    // it has its own subnet, and then comes before the WAN ports.
    const row rows[] = {
        {one_wan, "<option value=\"eth1\">LAN\n<option value=\"eth0\">WAN1\n"},
        {two_wan, "<option value=\"eth1\">LAN\n<option value=\"eth0\">WAN1\n<option value=\"eth2\">WAN2\n"},
        {wlan_bridged_unit, "<option value=\"br0\">LAN\n<option value=\"eth0\">WAN1\n"},
        {wlan_subnet_unit,
         "<option value=\"eth1\">LAN\n<option value=\"ra0\">WLAN\n<option value=\"eth0\">WAN1\n"
         "<option value=\"eth2\">WAN2\n"},
    };
    for (const row& r : rows) {
        use_unit(r.unit);
        EXPECT_EQ(show("webscript interfacelist"), r.printed);
    }
}

TEST_F(NetworkPages, HttpProxyPages) {
    // The id from this file goes into the edit links below, as the 7 in "proxyURLEdit.html?7".
    write_file("/var/run/user_id", "id=7\n");
    write_file("/var/config/url.conf", "news\nmy list\n");
    // The domains of a list are in a file named after it, "url_" followed by the list's name. "my
    // list" has no such file and must still be offered as a list.
    write_file("/var/config/url_news", "a.example\n<b>\"c\".example\n");
    write_file("/var/config/urlaccess.conf", "LAN news deny\nWAN2 news allow\n");
    write_file("/var/config/http_proxy_hosts", "LAN\n");
    write_file("/var/run/networks", builtin_networks + "office 10.1.0.0 255.255.0.0\n");

    EXPECT_EQ(show("webscript http_proxy_url_dropdown"),
              "<option value=\"news\">news\n<option value=\"my list\">my list\n");
    std::string lists = show("webscript http_proxy_url_list");
    EXPECT_EQ(occurrences(lists, "<tr bgcolor=\"#EEEEEE\">"), 2u);
    // The separator is written as &amp; because the address is inside an attribute; the browser
    // turns it back into a plain '&' when the link is followed.
    EXPECT_NE(lists.find("<td id='td02' class=\"normal\"> <a href=\"proxyURLEdit.html?7&amp;news\">Edit</a></td>\n"
                         "<td id='td03' class=\"normal\"> <a href=\"#\" onclick=\"delUrlListName('news'); "
                         "return false;\">Delete</a></td>\n"),
              std::string::npos)
        << lists;
    // A blank in a list's name is percent-encoded in the address.
    EXPECT_NE(lists.find("<a href=\"proxyURLEdit.html?7&amp;my%20list\">"), std::string::npos) << lists;

    EXPECT_EQ(show("webscript http_proxy_domain_list news "),
              "<option value=\"a.example\">a.example\n"
              "<option value=\"&lt;b&gt;&quot;c&quot;.example\">&lt;b&gt;&quot;c&quot;.example\n");
    // A name with a path in it gives no options, the same as a list that has no file.
    EXPECT_EQ(show("webscript http_proxy_domain_list ../url_news "), "");
    EXPECT_EQ(show("webscript http_proxy_domain_list missing "), "");
    // The name is echoed from the page's argument in escaped form, and no list file is needed for
    // it.
    EXPECT_EQ(show("webscript http_proxy_url_list_name a<b "), "a&lt;b");

    // LAN is missing because http_proxy_hosts already has it. The WAN2 and WLAN rows are missing
    // because the fixture's unit, which this test does not change, has neither zone.
    EXPECT_EQ(show("webscript http_proxy_available_hosts"),
              "<option value=\"LANInterface\">LANInterface\n<option value=\"WAN1\">WAN1\n"
              "<option value=\"WAN1Interface\">WAN1Interface\n<option value=\"Any\">Any\n"
              "<option value=\"office\">office\n");

    // The WAN2 rule is hidden for the same reason. The number cell has no id, so the column count
    // in the ids starts at the source.
    std::string rules = show("webscript http_proxy_filter_table");
    EXPECT_EQ(rules,
              "<tr bgcolor=\"#EEEEEE\">\n"
              "<td class=\"normal\"> 1</td>\n"
              "<td id='rules00' class=\"normal\"> LAN</td>\n"
              "<td id='rules01' class=\"normal\"> news</td>\n"
              "<td id='rules02' class=\"normal\"> deny</td>\n"
              "<td id='rules03' class=\"normal\"> <a href=\"#\" onclick=\"editAccessRules('rules0'); "
              "return false;\">Edit</a></td>\n"
              "<td id='rules04' class=\"normal\"> <a href=\"#\" onclick=\"delAccessRules('LAN','news','deny'); "
              "return false;\">Delete</a></td>\n"
              "</tr>\n");
}

TEST_F(NetworkPages, DialBackupOptions) {
    // The whole line serves as both value and label, so a string with nothing after '=' is still
    // offered. The ampersand is escaped in both places.
    write_file("/var/config/mdm_initstrings", "initstring1=AT&F\ninitstring2=\n");
    EXPECT_EQ(show("webscript pppdbk_initstring"),
              "<option value=\"initstring1=AT&amp;F\"> initstring1=AT&amp;F \n"
              "<option value=\"initstring2=\"> initstring2= \n");

    struct row {
        const char* model;  // the boot loader's model; nullptr: none stored
        bool fast;
    };
    // The faster rates depend on the -L part of the model, with or without a further suffix.
    // Another letter or no stored model leaves the page empty.
    const row rows[] = {{"QX474-L", true}, {"QX474-L-JQ", true}, {"QX474-J", false}, {nullptr, false}};
    for (const row& r : rows) {
        // The old model has to go first, or the row without one would read the value of the row
        // before.
        unlink("/var/standin/settings/bootloader_model_number");
        if (r.model != nullptr) write_file("/var/standin/settings/bootloader_model_number", std::string(r.model) + "\n");
        EXPECT_EQ(show("webscript pppdbk_greater_baud"),
                  r.fast ? "<option value=\"460800\">460800</option>\n<option value=\"921600\">921600</option>\n" : "")
            << (r.model ? r.model : "none");
    }
}

TEST_F(NetworkPages, WlanAccessList) {
    // Only lines between the two #WLAN markers are entries, so the line after the end marker is
    // ignored although it has the right form. "odd" has no address and is skipped without using up
    // a row number, which makes the next entry td1.
    write_file("/var/config/wifi_ot_acl_config",
               "SSID=net one\naclaction=Allow\n#WLAN ACL Config\nlaptop 00:11:22:33:44:55\nodd\n"
               "ph<o>ne 00:11:22:33:44:66\n#WLAN EOF\nafter 00:00:00:00:00:01\n");
    std::string text = show("webscript wlanacl");
    EXPECT_EQ(occurrences(text, "<tr "), 2u);
    EXPECT_NE(text.find("<td id='td00' class=\"normal\"> 1</td>\n<td id='td01' class=\"normal\"> laptop</td>\n"
                        "<td id='td02' class=\"normal\"> 00:11:22:33:44:55</td>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<td id='td11' class=\"normal\"> ph&lt;o&gt;ne</td>"), std::string::npos) << text;
    EXPECT_NE(text.find("frameDelete('td1')"), std::string::npos);
    EXPECT_NE(text.find("callShowEdit('td1')"), std::string::npos);
}

TEST_F(NetworkPages, MissingFilesPrintNothing) {
    const char* markers[] = {"webscript network",        "webscript networklist",       "webscript servicelist",
                             "webscript service vpn",    "webscript service_type_array", "webscript packetfilter",
                             "webscript snat",           "webscript dnat",              "webscript masquerade",
                             "webscript route static",   "webscript interface alias",   "webscript wlanacl",
                             "webscript http_proxy_url_list", "webscript http_proxy_filter_table",
                             "webscript pppdbk_initstring"};
    for (const char* factory : {"/var/config/networks", "/var/config/if-aliases"}) unlink(factory);
    for (const char* marker : markers) EXPECT_EQ(show(marker), "") << marker;
}

}  // namespace
